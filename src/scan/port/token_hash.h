#pragma once

#include <cstdint>

namespace ostrak::scan {

// Folds a value into a hash: tokens of instructions and hashes of routines
// are compared, never read, so only their spread matters.
constexpr std::uint64_t mix_token(std::uint64_t hash, std::uint64_t value) {
  std::uint64_t x = hash ^ (value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2));
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace ostrak::scan
