#pragma once

#include <cstdint>

// A byte or word of which some bits are known: how an analysis that cannot
// tell a value says what it can tell of it.
namespace ostrak::scan {

struct Bits {
  std::uint16_t value = 0;
  std::uint16_t known = 0;  // mask of the bits whose value is known
  bool full(int width) const { return known == (width == 1 ? 0x00FF : 0xFFFF); }
};

inline std::uint16_t mask_of(int width) {
  return width == 1 ? 0x00FF : 0xFFFF;
}

// Every bit known.
inline Bits known_value(std::uint32_t value, int width) {
  return {static_cast<std::uint16_t>(value & mask_of(width)), mask_of(width)};
}

inline std::int32_t signed_of(std::uint32_t value, int width) {
  return width == 1 ? static_cast<std::int8_t>(value) : static_cast<std::int16_t>(value);
}

}  // namespace ostrak::scan
