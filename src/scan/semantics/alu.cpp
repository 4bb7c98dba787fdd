/*
 * Computes the value and flags of one operation on known operands. A single dispatcher maps each
 * operation to a helper for sums, logic, shifts, products, quotients or normalizing, and each
 * helper starts from the flags that held before. Flags can be unknown as well as set or clear: a
 * helper forgets those it cannot derive, and marks the whole result undefined when an input it
 * needs is unknown or the division has no usable quotient. Widths are in bytes, and operands are
 * cut to their width before use.
 */
#include "scan/semantics/alu.h"

namespace ostrak::scan {

namespace {

// Z and N from a result of `width` bytes; N is the sign of `wide`, the result
// before it was cut to the width, so that a signed test compares right past
// an overflow.
void zero_and_sign(Flags& flags, std::uint32_t result, std::int64_t wide, int width) {
  flags.set(Flags::Z, (result & width_mask(width)) == 0);
  flags.set(Flags::N, wide < 0);
}

// V follows the latest result, while VT is sticky: it is set along with V but not cleared here.
void overflow(Flags& flags, bool v) {
  flags.set(Flags::V, v);
  if (v) flags.set(Flags::VT, true);
}

// Works out each sum twice: unsigned for the value and the carry, and signed without a width limit
// for N and V. For the bytes 80 - 01 the value is 7F, but the signed result is -129, so both N and
// V are set.
Computed add_or_subtract(Operation operation, std::uint32_t a, std::uint32_t b, int width,
                         const Flags& before) {
  Computed out;
  out.flags = before;
  const bool with_carry = operation == OP_ADD_CARRY || operation == OP_SUBTRACT_BORROW;
  // Without a known carry the value could be either of two, so nothing is computed and the flags
  // stay as they were.
  if (with_carry && !before.knows(Flags::C)) {
    out.defined = false;
    return out;
  }
  const bool adding = operation == OP_ADD || operation == OP_ADD_CARRY || operation == OP_INCREMENT;
  const std::uint32_t mask = width_mask(width);
  const std::uint64_t ua = a & mask;
  const std::uint64_t ub = b & mask;
  std::uint64_t extra = 0;
  if (operation == OP_ADD_CARRY) extra = before.test(Flags::C) ? 1 : 0;
  // C means "no borrow" after a subtraction, so a clear C takes one more away.
  if (operation == OP_SUBTRACT_BORROW) extra = before.test(Flags::C) ? 0 : 1;
  std::int64_t wide = 0;
  if (adding) {
    const std::uint64_t sum = ua + ub + extra;
    out.value = static_cast<std::uint32_t>(sum & mask);
    out.flags.set(Flags::C, sum > mask);
    wide = as_signed(a, width) + as_signed(b, width) + static_cast<std::int64_t>(extra);
  } else {
    out.value = static_cast<std::uint32_t>((ua - ub - extra) & mask);
    // For the bytes 10 - 20 this is false: the value wraps to F0 and C is clear, which a following
    // subtract with borrow picks up.
    out.flags.set(Flags::C, ua >= ub + extra);  // no borrow
    wide = as_signed(a, width) - as_signed(b, width) - static_cast<std::int64_t>(extra);
  }
  const bool was_zero = before.knows(Flags::Z) && before.test(Flags::Z);
  zero_and_sign(out.flags, out.value, wide, width);
  // With carry, Z only ever clears: a chain of words is zero when every word is.
  if (with_carry && out.value == 0) {
    // A zero word leaves Z as the lower word set it, and unknown if it was unknown. A word that is
    // not zero has already cleared Z above, whatever it was before.
    if (before.knows(Flags::Z)) {
      out.flags.set(Flags::Z, was_zero);
    } else {
      out.flags.forget(Flags::Z);
    }
  }
  // The signed result and the value read back at the operand width differ exactly when the result
  // did not fit.
  overflow(out.flags, wide != as_signed(out.value, width));
  return out;
}

// The result needs no carry or overflow, so C and V end up known and clear even if they were
// unknown before; VT is left alone.
Computed logical(std::uint32_t result, int width, const Flags& before) {
  Computed out;
  out.flags = before;
  out.value = result & width_mask(width);
  zero_and_sign(out.flags, out.value, as_signed(out.value, width), width);
  out.flags.set(Flags::C, false);
  out.flags.set(Flags::V, false);
  return out;
}

// Carry takes the last bit shifted out. The byte 81 shifted left by 1 gives 02 with C set; shifted
// right arithmetically by 1 it gives C0, also with C set.
Computed shift(Operation operation, std::uint32_t a, std::uint32_t count, int width,
               const Flags& before) {
  Computed out;
  out.flags = before;
  const int bits = 8 * width;
  const std::uint64_t mask = width_mask(width);
  const std::uint64_t value = a & mask;
  // Only the low five bits of the count are used, so 32 acts as 0: the value stays and C is
  // cleared.
  const unsigned by = count & 31u;
  std::uint64_t result = value;
  bool carry = false;
  if (by != 0) {
    if (operation == OP_SHIFT_LEFT) {
      // The width test comes first because a count beyond the width would make the inner shift
      // negative; no bit of the operand is then the last one out.
      carry = by <= static_cast<unsigned>(bits) && ((value >> (bits - static_cast<int>(by))) & 1u);
      result = by < 64 ? (value << by) & mask : 0;
    } else {
      // Held in 64 bits, so counts beyond the operand width still bring in zeros, or copies of the
      // sign for the arithmetic shift.
      std::int64_t extended = static_cast<std::int64_t>(value);
      if (operation == OP_SHIFT_ARITH)
        extended = as_signed(static_cast<std::uint32_t>(value), width);
      carry = ((extended >> (by - 1)) & 1) != 0;
      result = static_cast<std::uint64_t>(extended >> by) & mask;
    }
  }
  out.value = static_cast<std::uint32_t>(result);
  zero_and_sign(out.flags, out.value, as_signed(out.value, width), width);
  out.flags.set(Flags::C, carry);
  // Overflow and the sticky bit depend on every bit shifted: not modelled.
  out.flags.forget(Flags::V | Flags::ST);
  // A VT that is set stays set whatever the shift did; one that is not set may have become set, so
  // it is no longer known.
  if (!out.flags.test(Flags::VT)) out.flags.forget(Flags::VT);
  return out;
}

// The product is twice as wide as the operands. The bytes FF and 02 give 01FE unsigned and FFFE
// signed. No flag is known afterwards.
Computed multiply(std::uint32_t a, std::uint32_t b, int width, const Flags& before,
                  bool is_signed) {
  Computed out;
  out.flags = before;
  out.flags.forget(Flags::ALL);
  const std::int64_t product = is_signed ? as_signed(a, width) * as_signed(b, width)
                                         : static_cast<std::int64_t>(a & width_mask(width)) *
                                               static_cast<std::int64_t>(b & width_mask(width));
  out.value =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) & width_mask(2 * width));
  return out;
}

// A double-width dividend by a divisor of `width` bytes: the quotient in the
// low half, the remainder in the high half.
Computed divide(std::uint32_t a, std::uint32_t b, int width, const Flags& before, bool is_signed) {
  Computed out;
  out.flags = before;
  out.flags.forget(Flags::ALL);
  const std::int64_t divisor =
      is_signed ? as_signed(b, width) : static_cast<std::int64_t>(b & width_mask(width));
  const std::int64_t dividend =
      is_signed ? as_signed(a, 2 * width) : static_cast<std::int64_t>(a & width_mask(2 * width));
  if (divisor == 0) {
    out.defined = false;
    return out;
  }
  const std::int64_t quotient = dividend / divisor;
  const std::int64_t remainder = dividend % divisor;
  // A quotient that does not fit the lower half makes the result undefined: 1000 / 02 in bytes
  // would be 800.
  const bool fits = is_signed
                        ? quotient == as_signed(static_cast<std::uint32_t>(quotient), width)
                        : quotient >= 0 && quotient <= static_cast<std::int64_t>(width_mask(width));
  if (!fits) {
    out.defined = false;
    return out;
  }
  const std::uint32_t mask = width_mask(width);
  // With a byte divisor, 0107 / 10 gives quotient 10 and remainder 7, packed as 0710. In signed
  // division the remainder takes the sign of the dividend.
  out.value = (static_cast<std::uint32_t>(quotient) & mask) |
              (static_cast<std::uint32_t>(remainder) & mask) << (8 * width);
  return out;
}

// Shifts left until the top bit is set: the result and the shifts it took.
Computed normalize(std::uint32_t a, const Flags& before) {
  Computed out;
  out.flags = before;
  std::uint32_t value = a;
  std::uint8_t shifts = 0;
  // Zero has no top bit to find and stops at once with 0 shifts and Z set. 00012345 takes 15
  // shifts and becomes 91A28000.
  while (value != 0 && (value & 0x80000000u) == 0 && shifts < 31) {
    value <<= 1;
    ++shifts;
  }
  out.value = value;
  out.shifts = shifts;
  out.flags.forget(Flags::ALL);
  out.flags.set(Flags::Z, value == 0);
  return out;
}

}  // namespace

Computed compute(Operation operation, std::uint32_t a, std::uint32_t b, int width,
                 const Flags& before, bool is_signed) {
  switch (operation) {
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_COMPARE:
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
      return add_or_subtract(operation, a, b, width, before);
    // Increment, decrement and negate go through the same sum as the others, with a fixed operand
    // in place of b, so they set C, V and VT too.
    case OP_INCREMENT:
      return add_or_subtract(OP_INCREMENT, a, 1, width, before);
    case OP_DECREMENT:
      return add_or_subtract(OP_SUBTRACT, a, 1, width, before);
    case OP_NEGATE:
      return add_or_subtract(OP_SUBTRACT, 0, a, width, before);
    case OP_AND:
      return logical(a & b, width, before);
    case OP_OR:
      return logical(a | b, width, before);
    case OP_XOR:
      return logical(a ^ b, width, before);
    case OP_COMPLEMENT:
      return logical(~a, width, before);
    case OP_CLEAR:
      return logical(0, width, before);
    // The flags are taken at the doubled width: the byte 80 becomes FF80, with N set and Z clear.
    case OP_SIGN_EXTEND: {
      const auto extended = static_cast<std::uint32_t>(as_signed(a, width));
      Computed out = logical(extended, 2 * width, before);
      return out;
    }
    // Both extending loads read a byte whatever the width says, and pass the flags through
    // unchanged, unlike the sign extension above.
    case OP_LOAD_ZERO_EXTEND:
      return {a & 0xFFu, 0, before, true};
    case OP_LOAD_SIGN_EXTEND:
      return {static_cast<std::uint32_t>(as_signed(a, 1)) & 0xFFFFu, 0, before, true};
    case OP_SHIFT_LEFT:
    case OP_SHIFT_RIGHT:
    case OP_SHIFT_ARITH:
      return shift(operation, a, b, width, before);
    case OP_MULTIPLY:
      return multiply(a, b, width, before, is_signed);
    case OP_DIVIDE:
      return divide(a, b, width, before, is_signed);
    case OP_NORMALIZE:
      return normalize(a, before);
    // Any other operation hands on a with the flags untouched and counts as defined, so a new
    // operation with its own arithmetic needs a case here.
    default:
      return {a, 0, before, true};
  }
}

}  // namespace ostrak::scan
