#include "scan/model/zeroed_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace ostrak::scan {
namespace {

// Small blocks, blocks just under and over half a large page (which are
// rounded to whole large pages and aligned by trimming a wider mapping), and
// several large pages: all zero, all writable to the last byte, given back.
TEST(ZeroedPages, BlocksOfEverySizeAreZeroAndWritableToTheirEnd) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{4097}, (std::size_t{1} << 20) - 1,
                                  std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
    auto* block = static_cast<std::uint8_t*>(map_zeroed(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    for (std::size_t at = 0; at < bytes; at += 4096) EXPECT_EQ(block[at], 0) << bytes << " " << at;
    EXPECT_EQ(block[bytes - 1], 0) << bytes;
    block[0] = 1;
    block[bytes - 1] = 2;
    EXPECT_EQ(block[bytes - 1], 2);
    unmap_zeroed(block, bytes);
  }
  EXPECT_EQ(map_zeroed(0), nullptr);
  unmap_zeroed(nullptr, 0);
}

}  // namespace
}  // namespace ostrak::scan
