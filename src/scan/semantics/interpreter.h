#pragma once

#include <concepts>
#include <cstdint>

#include "decode/decoder.h"
#include "scan/semantics/alu.h"
#include "scan/semantics/bits.h"
#include "scan/semantics/flags.h"

// What every instruction does, written once: which operands it reads and
// writes (from its opcode row), what it computes of them and how it leaves the
// flags. It runs on a state that says how values are held and what its domain
// makes of values that are not all known: the tracer's symbolic values and the
// calibration machine's known bits are two such states. Known values are
// computed here, by the one arithmetic (alu.h); a state adds only what it
// makes of the rest.
//
// Where a path goes after a call or a return is the runner's: the tracer
// summarises a callee, the argument analysis and the machine follow it. The
// runners that follow one push and pop the return address with call() and
// ret() below.
namespace ostrak::scan {

// The analysis's own choices where the instruction set leaves room.
struct SemanticOptions {
  // A carry set by CLC or STC is known. An analysis that runs shared routines
  // from many callers may take it as unknown: a caller sets it to pick a mode,
  // and both ways must stay open.
  bool carry_from_code = true;
};

// A state the instructions run on. `Value` is what the domain holds in a
// register word or byte; `known` says which of its bits are known.
template <class S>
concept SemanticState = requires(S& s, const S& cs, const typename S::Value& v, const Operand& op,
                                 std::uint8_t reg, int width, Operation operation) {
  { cs.constant(std::uint32_t{}, width) } -> std::same_as<typename S::Value>;
  { cs.unknown() } -> std::same_as<typename S::Value>;
  // A value not known that was computed from `v` (the high part of a product,
  // a shifted value): for most domains just unknown.
  { cs.unknown_like(v) } -> std::same_as<typename S::Value>;
  { cs.known(v, width) } -> std::same_as<Bits>;
  // What the domain makes of an operation on values not all known: the
  // result's low `width` bytes (the interpreter writes any high part unknown).
  { s.combine(operation, v, v, width) } -> std::same_as<typename S::Value>;
  // The value of a result the arithmetic computed from known operands `a`
  // and `b` (for most domains, the constant).
  { cs.known_result(operation, std::uint32_t{}, width, v, v) } -> std::same_as<typename S::Value>;
  { s.read_register(reg, width) } -> std::same_as<typename S::Value>;
  {s.write_register(reg, width, v)};
  // An indirect or indexed operand: the value at the address it names, and
  // a store there. The interpreter advances an auto-increment pointer after.
  { s.load(op, width) } -> std::same_as<typename S::Value>;
  {s.store(op, width, v)};
  // A word at an address held as a value: the stack.
  { s.load_at(v, width) } -> std::same_as<typename S::Value>;
  {s.store_at(v, width, v)};
  // The value a push stores, read from `op`.
  { cs.pushed(v, op) } -> std::same_as<typename S::Value>;
  { s.flags() } -> std::same_as<Flags&>;
  {s.select_window(int{})};
  // What the state is told of, to see the code's patterns; it may ignore them.
  // A compare of register `reg` (the first value) with `op` (the second).
  {s.observe_compare(v, v, reg, op, width)};
  {s.observe_multiply(v, v, width, bool{})};
  // The stack pointer, or the alternate stack's (0 where there is none).
  { cs.stack_register(bool{}) } -> std::same_as<std::uint8_t>;
};

namespace semantics_detail {

template <class S>
using ValueOf = typename S::Value;

// Every bit known: the value.
template <class S>
bool known_value(const S& s, const ValueOf<S>& value, int width, std::uint32_t& out) {
  const Bits bits = s.known(value, width);
  if (!bits.full(width)) return false;
  out = bits.value;
  return true;
}

// The operand's value: a register, an immediate or memory.
template <class S>
ValueOf<S> read(S& s, const Operand& op, int width) {
  switch (op.kind) {
    case OPERAND_REGISTER:
      return s.read_register(op.reg, width);
    case OPERAND_IMMEDIATE:
      return s.constant(op.value, width);
    case OPERAND_INDIRECT:
    case OPERAND_INDEXED: {
      ValueOf<S> value = s.load(op, width);
      if (op.kind == OPERAND_INDIRECT && op.auto_increment) {
        const ValueOf<S> pointer = s.read_register(op.reg, 2);
        std::uint32_t known = 0;
        s.write_register(
            op.reg, 2,
            known_value(s, pointer, 2, known)
                ? s.constant(known + static_cast<std::uint32_t>(width), 2)
                : s.combine(OP_ADD, pointer, s.constant(static_cast<std::uint32_t>(width), 2), 2));
      }
      return value;
    }
    default:
      return s.constant(0, width);
  }
}

template <class S>
void write(S& s, const Operand& op, int width, const ValueOf<S>& value) {
  if (op.kind == OPERAND_REGISTER) {
    s.write_register(op.reg, width, value);
    return;
  }
  if (op.kind != OPERAND_INDIRECT && op.kind != OPERAND_INDEXED) return;
  s.store(op, width, value);
  if (op.kind == OPERAND_INDIRECT && op.auto_increment) {
    const ValueOf<S> pointer = s.read_register(op.reg, 2);
    std::uint32_t known = 0;
    s.write_register(
        op.reg, 2,
        known_value(s, pointer, 2, known)
            ? s.constant(known + static_cast<std::uint32_t>(width), 2)
            : s.combine(OP_ADD, pointer, s.constant(static_cast<std::uint32_t>(width), 2), 2));
  }
}

// A value of up to four bytes from registers read a word at a time.
template <class S>
bool known_long(S& s, std::uint8_t reg, int width, std::uint32_t& out) {
  if (width <= 2) return known_value(s, s.read_register(reg, width), width, out);
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (!known_value(s, s.read_register(reg, 2), 2, low)) return false;
  if (!known_value(s, s.read_register(static_cast<std::uint8_t>(reg + 2), 2), 2, high))
    return false;
  out = low | high << 16;
  return true;
}

// Writes a known result of `width` bytes, computed from `a` and `b`, a word
// at a time.
template <class S>
void write_known(S& s, Operation operation, std::uint8_t reg, int width, std::uint32_t value,
                 const ValueOf<S>& a, const ValueOf<S>& b) {
  if (width <= 2) {
    s.write_register(reg, width, s.known_result(operation, value, width, a, b));
    return;
  }
  s.write_register(reg, 2, s.known_result(operation, value & 0xFFFFu, 2, a, b));
  s.write_register(static_cast<std::uint8_t>(reg + 2), 2,
                   s.known_result(operation, value >> 16, 2, a, b));
}

// Writes `width` bytes of registers from `reg` on with values not known,
// computed from `from`.
template <class S>
void write_unknown(S& s, std::uint8_t reg, int width, const ValueOf<S>& from) {
  for (int done = 0; done < width; done += 2) {
    const int part = width - done >= 2 ? 2 : 1;
    const auto at = static_cast<std::uint8_t>(reg + done);
    s.write_register(at, part, s.unknown_like(from));
  }
}

// The flags an operation leaves when its result is not known: those it sets
// become unknown, except what a result known in full (an AND with zero) tells.
template <class S>
void unknown_result_flags(S& s, FlagEffect effect, const ValueOf<S>& result, int width) {
  Flags& flags = s.flags();
  switch (effect) {
    case FLAGS_LOGICAL: {
      std::uint32_t value = 0;
      if (known_value(s, result, width, value)) {
        flags = compute(OP_AND, value, value, width, flags).flags;
      } else {
        flags.forget(Flags::ARITHMETIC);
      }
      return;
    }
    case FLAGS_ARITHMETIC:
    case FLAGS_SHIFT:
      flags.forget(Flags::ARITHMETIC | Flags::ST);
      if (!flags.test(Flags::VT)) flags.forget(Flags::VT);
      return;
    case FLAGS_UNDEFINED:
      flags.forget(Flags::ALL);
      return;
    default:
      return;
  }
}

// An operation of one or two operands whose result goes to `dest`.
template <class S>
void operate(S& s, const OpcodeEntry& row, Operation operation, const ValueOf<S>& a,
             const ValueOf<S>& b, std::uint8_t dest, bool write_result) {
  const int width = row.width;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  if (known_value(s, a, width, x) && known_value(s, b, width, y)) {
    const Computed computed = compute(operation, x, y, width, s.flags());
    if (computed.defined) {
      s.flags() = computed.flags;
      if (write_result)
        s.write_register(dest, width, s.known_result(operation, computed.value, width, a, b));
      return;
    }
  }
  const ValueOf<S> result = s.combine(operation, a, b, width);
  unknown_result_flags(s, row.flag_effect, result, width);
  if (write_result) s.write_register(dest, width, result);
}

template <class S>
void multiply(S& s, const DecodedInstruction& in) {
  const OpcodeEntry& row = *in.row;
  const int width = row.width;
  const Operand* ops = in.operands.data();
  const std::uint8_t dest = ops[0].reg;
  const ValueOf<S> b = read(s, ops[in.operand_count - 1], width);
  const ValueOf<S> a = s.read_register(in.operand_count == 3 ? ops[1].reg : dest, width);
  const bool is_signed = in.prefixed && row.signed_with_prefix();
  s.observe_multiply(a, b, width, is_signed);
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  s.flags().forget(Flags::ALL);
  if (known_value(s, a, width, x) && known_value(s, b, width, y)) {
    write_known(s, OP_MULTIPLY, dest, 2 * width,
                compute(OP_MULTIPLY, x, y, width, s.flags(), is_signed).value, a, b);
    return;
  }
  const ValueOf<S> product = s.combine(OP_MULTIPLY, a, b, width);
  s.write_register(dest, 2, product);
  if (width == 2) write_unknown(s, static_cast<std::uint8_t>(dest + 2), 2, product);
}

template <class S>
void divide(S& s, const DecodedInstruction& in) {
  const OpcodeEntry& row = *in.row;
  const int width = row.width;
  const std::uint8_t dest = in.operands[0].reg;
  const ValueOf<S> divisor = read(s, in.operands[1], width);
  const bool is_signed = in.prefixed && row.signed_with_prefix();
  s.flags().forget(Flags::ALL);
  std::uint32_t dividend = 0;
  std::uint32_t by = 0;
  if (known_long(s, dest, 2 * width, dividend) && known_value(s, divisor, width, by)) {
    const Computed computed = compute(OP_DIVIDE, dividend, by, width, s.flags(), is_signed);
    if (computed.defined) {
      write_known(s, OP_DIVIDE, dest, 2 * width, computed.value, s.read_register(dest, 2), divisor);
      return;
    }
  }
  write_unknown(s, dest, 2 * width, s.combine(OP_DIVIDE, s.read_register(dest, 2), divisor, width));
}

template <class S>
void shift(S& s, const DecodedInstruction& in) {
  const OpcodeEntry& row = *in.row;
  const int width = row.width;
  const Operand* ops = in.operands.data();
  const std::uint8_t dest = ops[0].reg;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
  const bool known_count = ops[1].kind == OPERAND_IMMEDIATE
                               ? (count = ops[1].value, true)
                               : known_value(s, s.read_register(ops[1].reg, 1), 1, count);
  if (known_count && known_long(s, dest, width, value)) {
    const Computed computed = compute(row.operation, value, count, width, s.flags());
    s.flags() = computed.flags;
    write_known(s, row.operation, dest, width, computed.value, s.read_register(dest, 2),
                s.constant(count, 1));
    return;
  }
  unknown_result_flags(s, FLAGS_SHIFT, s.constant(0, 1), 1);
  // What the domain makes of the shift, word by word.
  const ValueOf<S> by = known_count ? s.constant(count, 1) : s.read_register(ops[1].reg, 1);
  for (int done = 0; done < width; done += 2) {
    const int part = width - done >= 2 ? 2 : 1;
    const auto at = static_cast<std::uint8_t>(dest + done);
    s.write_register(at, part, s.combine(row.operation, s.read_register(at, part), by, part));
  }
}

template <class S>
void sign_extend(S& s, const OpcodeEntry& row, std::uint8_t dest) {
  const int width = row.width;
  const ValueOf<S> value = s.read_register(dest, width);
  std::uint32_t known = 0;
  if (known_value(s, value, width, known)) {
    const Computed computed = compute(OP_SIGN_EXTEND, known, 0, width, s.flags());
    s.flags() = computed.flags;
    write_known(s, OP_SIGN_EXTEND, dest, 2 * width, computed.value, value, value);
    return;
  }
  // The high part copies the sign bit: the domain says what it knows of it.
  const ValueOf<S> high = s.combine(OP_SIGN_EXTEND, value, value, width);
  s.write_register(static_cast<std::uint8_t>(dest + width), width, high);
  s.flags().forget(Flags::ARITHMETIC);
}

template <class S>
void normalize(S& s, const DecodedInstruction& in) {
  const std::uint8_t dest = in.operands[0].reg;
  const std::uint8_t count = in.operands[1].reg;
  std::uint32_t value = 0;
  if (known_long(s, dest, 4, value)) {
    const Computed computed = compute(OP_NORMALIZE, value, 0, 4, s.flags());
    s.flags() = computed.flags;
    const ValueOf<S> low = s.read_register(dest, 2);
    write_known(s, OP_NORMALIZE, dest, 4, computed.value, low, low);
    s.write_register(count, 1, s.constant(computed.shifts, 1));
    return;
  }
  s.flags().forget(Flags::ALL);
  const ValueOf<S> low = s.read_register(dest, 2);
  write_unknown(s, dest, 4, low);
  write_unknown(s, count, 1, low);
}

template <class S>
void push(S& s, bool alternate, const ValueOf<S>& value) {
  const std::uint8_t pointer_register = s.stack_register(alternate);
  if (pointer_register == 0) return;
  const ValueOf<S> pointer = s.read_register(pointer_register, 2);
  std::uint32_t known = 0;
  const ValueOf<S> moved = known_value(s, pointer, 2, known)
                               ? s.constant(known - 2u, 2)
                               : s.combine(OP_SUBTRACT, pointer, s.constant(2, 2), 2);
  s.write_register(pointer_register, 2, moved);
  s.store_at(s.read_register(pointer_register, 2), 2, value);
}

template <class S>
ValueOf<S> pop(S& s, bool alternate) {
  const std::uint8_t pointer_register = s.stack_register(alternate);
  if (pointer_register == 0) return s.unknown();
  const ValueOf<S> pointer = s.read_register(pointer_register, 2);
  const ValueOf<S> value = s.load_at(pointer, 2);
  std::uint32_t known = 0;
  s.write_register(pointer_register, 2,
                   known_value(s, pointer, 2, known)
                       ? s.constant(known + 2u, 2)
                       : s.combine(OP_ADD, pointer, s.constant(2, 2), 2));
  return value;
}

template <class S>
void general(S& s, const DecodedInstruction& in, const SemanticOptions& options) {
  const OpcodeEntry& row = *in.row;
  const int width = row.width;
  const Operand* ops = in.operands.data();
  const Operand& shaped = ops[in.operand_count > 0 ? in.operand_count - 1 : 0];
  const std::uint8_t dest = ops[0].reg;
  const bool alternate = in.prefixed && row.alternate_with_prefix();
  switch (row.operation) {
    case OP_CLEAR:
      s.flags() = compute(OP_CLEAR, 0, 0, width, s.flags()).flags;
      s.write_register(dest, width, s.constant(0, width));
      return;
    case OP_INCREMENT:
    case OP_DECREMENT:
    case OP_NEGATE:
    case OP_COMPLEMENT: {
      const ValueOf<S> old = s.read_register(dest, width);
      operate(s, row, row.operation, old, s.constant(1, width), dest, true);
      return;
    }
    case OP_SIGN_EXTEND:
      sign_extend(s, row, dest);
      return;
    case OP_NORMALIZE:
      normalize(s, in);
      return;
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW: {
      // The shaped operand is read first: its pointer may advance.
      const ValueOf<S> b = read(s, shaped, width);
      const ValueOf<S> a = s.read_register(in.operand_count == 3 ? ops[1].reg : dest, width);
      operate(s, row, row.operation, a, b, dest, true);
      return;
    }
    case OP_COMPARE: {
      const ValueOf<S> b = read(s, shaped, width);
      const ValueOf<S> a = s.read_register(dest, width);
      s.observe_compare(a, b, dest, shaped, width);
      operate(s, row, OP_COMPARE, a, b, dest, false);
      return;
    }
    case OP_MULTIPLY:
      multiply(s, in);
      return;
    case OP_DIVIDE:
      divide(s, in);
      return;
    case OP_LOAD:
      s.write_register(dest, width, read(s, shaped, width));
      return;
    case OP_LOAD_ZERO_EXTEND:
    case OP_LOAD_SIGN_EXTEND: {
      const ValueOf<S> byte = read(s, shaped, 1);
      std::uint32_t known = 0;
      s.write_register(
          dest, 2,
          known_value(s, byte, 1, known)
              ? s.known_result(row.operation, compute(row.operation, known, 0, 1, s.flags()).value,
                               2, byte, byte)
              : s.combine(row.operation, byte, byte, 1));
      return;
    }
    case OP_STORE:
      write(s, shaped, width, s.read_register(dest, width));
      return;
    case OP_PUSH:
      push(s, alternate, s.pushed(read(s, shaped, 2), shaped));
      return;
    case OP_POP:
      write(s, shaped, 2, pop(s, alternate));
      return;
    case OP_PUSH_FLAGS:
      push(s, alternate, s.unknown());
      return;
    case OP_POP_FLAGS:
      pop(s, alternate);
      s.flags().forget(Flags::ALL);
      return;
    case OP_CLEAR_CARRY:
    case OP_SET_CARRY:
      if (options.carry_from_code) {
        s.flags().set(Flags::C, row.operation == OP_SET_CARRY);
      } else {
        s.flags().forget(Flags::C);
      }
      return;
    case OP_CLEAR_TRAP:
      s.flags().set(Flags::VT, false);
      return;
    default:
      return;
  }
}

}  // namespace semantics_detail

// Runs one instruction on the state. For a conditional jump, the way it goes
// (UNKNOWN where the state cannot tell); for any other instruction NOT_TAKEN.
template <SemanticState S>
Branch execute(const DecodedInstruction& in, S& s, const SemanticOptions& options = {}) {
  namespace d = semantics_detail;
  const OpcodeEntry& row = *in.row;
  if (row.window != NO_WINDOW) s.select_window(row.window);
  switch (row.shape) {
    case SHAPE_GENERAL:
    case SHAPE_NONE:
      d::general(s, in, options);
      break;
    case SHAPE_SHIFT:
      d::shift(s, in);
      break;
    case SHAPE_BIT_REL8: {
      const Bits byte = s.known(s.read_register(in.operands[0].reg, 1), 1);
      const auto bit = static_cast<std::uint16_t>(1u << in.operands[1].value);
      if ((byte.known & bit) == 0) return Branch::UNKNOWN;
      return branch_if(((byte.value & bit) != 0) == (row.condition == COND_BIT_SET));
    }
    case SHAPE_REG_REL8: {
      // DJNZ: the counter goes down by one, and the jump is taken while it is not zero.
      const std::uint8_t counter = in.operands[0].reg;
      const typename S::Value old = s.read_register(counter, 1);
      std::uint32_t value = 0;
      if (!d::known_value(s, old, 1, value)) {
        s.write_register(counter, 1, s.combine(OP_SUBTRACT, old, s.constant(1, 1), 1));
        return Branch::UNKNOWN;
      }
      const std::uint32_t left = (value - 1u) & 0xFFu;
      s.write_register(counter, 1, s.constant(left, 1));
      return branch_if(left != 0);
    }
    case SHAPE_REL8:
      return flag_branch(row.condition, s.flags());
    default:
      break;
  }
  // A routine that selects another register window selects its own again
  // before it leaves.
  if (row.flow == FLOW_JUMP || row.flow == FLOW_RETURN) s.select_window(0);
  return Branch::NOT_TAKEN;
}

// A call a runner follows into its callee: the return address pushed.
template <SemanticState S>
void call(const DecodedInstruction& in, S& s) {
  semantics_detail::push(s, in.prefixed && in.row->alternate_with_prefix(),
                         s.constant(in.next() & 0xFFFFu, 2));
}

// A return a runner follows: the address popped.
template <SemanticState S>
typename S::Value ret(const DecodedInstruction& in, S& s) {
  return semantics_detail::pop(s, in.prefixed && in.row->alternate_with_prefix());
}

}  // namespace ostrak::scan
