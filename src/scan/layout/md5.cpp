/*
 * Computes an MD5 digest in one call over bytes already in memory. Whole 64-byte blocks are hashed
 * straight from the input, then a padded tail of one or two blocks is built and hashed the same
 * way. Each block updates the four state words, so blocks must go in input order and the hex text
 * may be taken only after the last one.
 */
#include "scan/layout/md5.h"

#include <array>
#include <cstring>

namespace ostrak::scan {

namespace {

constexpr std::array<std::uint32_t, 64> SINES = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Four rotations per round, used in turn: step 21 is in round 1 at place 1 and takes SHIFTS[1 * 4
// + 1], which is 9.
constexpr std::array<std::uint32_t, 16> SHIFTS = {7, 12, 17, 22, 5, 9,  14, 20,
                                                  4, 11, 16, 23, 6, 10, 15, 21};

std::uint32_t rotate_left(std::uint32_t value, std::uint32_t count) {
  // The count must be 1 to 31, as a shift by 32 is undefined; SHIFTS holds 4 to 23.
  return (value << count) | (value >> (32 - count));
}

class Md5 {
 public:
  // Reads exactly 64 bytes. The words are put together byte by byte, so the result does not depend
  // on the host's byte order or on alignment.
  void block(const std::uint8_t* bytes) {
    std::array<std::uint32_t, 16> words{};
    for (std::size_t k = 0; k < 16; ++k) {
      words[k] = static_cast<std::uint32_t>(bytes[4 * k]) |
                 static_cast<std::uint32_t>(bytes[4 * k + 1]) << 8 |
                 static_cast<std::uint32_t>(bytes[4 * k + 2]) << 16 |
                 static_cast<std::uint32_t>(bytes[4 * k + 3]) << 24;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // One loop per round with its own mixing function: no branch per step.
    const auto step = [&](std::uint32_t i, std::uint32_t mixed, std::uint32_t word) {
      // Taken before the registers move, because it needs the old `a`; `mixed` was likewise
      // computed from the old b, c and d when the call was made.
      const std::uint32_t sum = a + mixed + SINES[i] + words[word];
      a = d;
      d = c;
      c = b;
      b += rotate_left(sum, SHIFTS[(i / 16) * 4 + i % 4]);
    };
    for (std::uint32_t i = 0; i < 16; ++i) step(i, (b & c) | (~b & d), i);
    // From here on each round reads the 16 words in another order: steps 16 and 17 take words 1
    // and 6.
    for (std::uint32_t i = 16; i < 32; ++i) step(i, (d & b) | (~d & c), (5 * i + 1) % 16);
    for (std::uint32_t i = 32; i < 48; ++i) step(i, b ^ c ^ d, (3 * i + 5) % 16);
    for (std::uint32_t i = 48; i < 64; ++i) step(i, c ^ (b | ~d), (7 * i) % 16);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
  }

  std::string hex() const {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const std::uint32_t word : state_) {
      for (int k = 0; k < 4; ++k) {
        // Low byte first, as MD5 defines its output: a state word of 0x67452301 prints as
        // "01234567".
        const auto byte = static_cast<std::uint8_t>(word >> (8 * k));
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 15]);
      }
    }
    return text;
  }

 private:
  // The standard's starting values. Nothing sets them back, so an object serves one message only.
  std::array<std::uint32_t, 4> state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
};

}  // namespace

std::string md5_hex(std::span<const std::uint8_t> bytes) {
  Md5 md5;
  const std::size_t whole = bytes.size() / 64 * 64;
  for (std::size_t k = 0; k < whole; k += 64) md5.block(bytes.data() + k);
  // The tail, the 0x80 marker and the bit count fill one or two last blocks.
  std::array<std::uint8_t, 128> tail{};
  const std::size_t rest = bytes.size() - whole;
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (rest > 0) std::memcpy(tail.data(), bytes.data() + whole, rest);
  tail[rest] = 0x80;
  // The marker takes one byte and the length eight: 55 bytes left over just fill 64, while 56 need
  // a second block. The zeros between come from the tail's initialization.
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  for (std::size_t k = 0; k < 8; ++k) {
    // The length is in bits and little-endian: for a 3-byte input, tail[56] is 0x18 and the seven
    // bytes after it are 0.
    tail[tail_size - 8 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  }
  for (std::size_t k = 0; k < tail_size; k += 64) md5.block(tail.data() + k);
  return md5.hex();
}

}  // namespace ostrak::scan
