#pragma once

#include <cstdint>

#include "decode/opcode_table.h"
#include "scan/semantics/flags.h"

// What each operation makes of values that are known: the one place where the
// arithmetic of the instruction set is written. Every analysis takes its
// known results from here and adds only what it makes of unknown values.
namespace ostrak::scan {

struct Computed {
  std::uint32_t value = 0;  // the result, as wide as the operation writes
  std::uint8_t shifts = 0;  // NORM: the shifts it took
  Flags flags;              // as the operation leaves them
  // False where the instruction leaves its result undefined (a division by
  // zero or one whose quotient does not fit), or needs a carry not known.
  bool defined = true;
};

// `a` and `b` as the operation reads them (see the rows' operand uses): for a
// divide `a` is the double-width dividend; for a shift `b` is the count; for
// a one-operand operation `b` is not read. `before` are the flags before it.
Computed compute(Operation operation, std::uint32_t a, std::uint32_t b, int width,
                 const Flags& before, bool is_signed = false);

// The bytes of a width, as a mask.
constexpr std::uint32_t width_mask(int width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1u;
}

// The value read at a width as a signed number.
constexpr std::int64_t as_signed(std::uint32_t value, int width) {
  const std::uint32_t sign = 1u << (8 * width - 1);
  const std::uint32_t masked = value & width_mask(width);
  return (masked & sign) != 0 ? static_cast<std::int64_t>(masked) - (std::int64_t{1} << (8 * width))
                              : static_cast<std::int64_t>(masked);
}

}  // namespace ostrak::scan
