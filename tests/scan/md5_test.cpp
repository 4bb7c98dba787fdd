/*
 * Checks md5_hex against fixed lowercase hex digests, for text passed through one helper and for a
 * large block of zero bytes passed directly.
 */
#include "scan/layout/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrak::scan {
namespace {

// Views the string's own bytes without copying them; the length comes from size(), so an empty
// string is a valid input.
std::string md5_of(const std::string& text) {
  return md5_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Md5, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // Padding adds one byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly, while
  // 56 spills into a second.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Around the block size: the length field fits the last block or needs another.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  // The input lengths all differ, so the printed size identifies the failing case without dumping
  // a million letters.
  for (const Case& c : cases) EXPECT_EQ(md5_of(c.input), c.digest) << c.input.size();
}

TEST(Md5, ImageOfZeros) {
  // 262144 is 4096 whole blocks, so the padding takes a block of its own.
  const std::vector<std::uint8_t> image(262144, 0);
  EXPECT_EQ(md5_hex(image), "ec87a838931d4d5d2e94a04644788a55");
}

}  // namespace
}  // namespace ostrak::scan
