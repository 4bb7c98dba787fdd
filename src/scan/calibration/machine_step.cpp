#include "scan/calibration/machine.h"

// What one instruction does to the machine: step() finds the instruction and
// hands it to the handler of its kind.
namespace ostrak::scan {

namespace {

Bits bitwise(Operation operation, Bits a, Bits b) {
  const auto both = static_cast<std::uint16_t>(a.known & b.known);
  switch (operation) {
    case OP_AND:
      return {static_cast<std::uint16_t>(a.value & b.value),
              static_cast<std::uint16_t>(both | (a.known & ~a.value) | (b.known & ~b.value))};
    case OP_OR:
      return {static_cast<std::uint16_t>(a.value | b.value),
              static_cast<std::uint16_t>(both | (a.known & a.value) | (b.known & b.value))};
    default:
      return {static_cast<std::uint16_t>(a.value ^ b.value), both};
  }
}

// A known base plus a value with a hint: the base moves the hint's start;
// a value without a list is just somewhere past the base.
std::uint32_t based_hint(std::uint32_t hint, std::uint16_t base) {
  if ((hint >> 16) == 0) return base;
  return (hint & 0xFFFF0000) | ((base + hint) & 0xFFFF);
}

// The operand the addressing mode shapes: the last one.
const Operand& shaped_operand(const DecodedInstruction& in) {
  return in.operands[in.operand_count > 0 ? in.operand_count - 1u : 0u];
}

}  // namespace

Machine::Outcome Machine::step(std::uint32_t pc) {
  Outcome out;
  // An address decoded before is loaded: the ranges are looked at once.
  if (pc >= MEMORY_SIZE) {
    out.ok = false;
    return out;
  }
  // A ROMBNK selects the bank of the very next instruction's jump and data.
  const DecodedInstruction* decoded = decode(pc);
  if (decoded == nullptr) {
    out.ok = false;
    return out;
  }
  rom_bank_ = next_bank_;
  const DecodedInstruction& in = *decoded;
  next_bank_ = in.bank;
  out.next = in.next();
  const OpcodeEntry& row = *in.row;
  if (row.invalid()) {
    out.ok = false;
    return out;
  }
  if (row.flow != FLOW_NEXT) {
    flow(in, pc, out);
    return out;
  }
  if (row.shape == SHAPE_SHIFT) {
    shift(in);
    return out;
  }
  if (row.shape != SHAPE_GENERAL && row.shape != SHAPE_NONE) return out;
  const std::uint32_t bank = data_bank(pc);
  if (const OpcodeFacts& facts = facts_[in.opcode]; facts.selects_window)
    window_ = facts.other_window;

  const Operand& shaped = shaped_operand(in);
  const std::uint8_t dest = in.operands[0].reg;
  const int width = row.width;
  switch (row.operation) {
    case OP_CLEAR:
      set(dest, width, known_value(0, width));
      break;
    case OP_CLEAR_CARRY:
    case OP_SET_CARRY:
      // A carry set by the caller picks a way through a shared routine (a
      // mode, not a comparison of data): taken as unknown, both ways stay open.
      flags_ = {};
      break;
    case OP_INCREMENT:
    case OP_DECREMENT:
    case OP_NEGATE:
    case OP_COMPLEMENT:
      unary(in);
      break;
    case OP_SIGN_EXTEND: {
      const Bits old = read(dest, width, 0);
      const std::uint16_t sign = width == 1 ? 0x80u : 0x8000u;
      const bool known = (old.known & sign) != 0;
      const auto high = static_cast<std::uint8_t>(dest + width);
      set(high, width, known ? known_value((old.value & sign) != 0 ? 0xFFFFu : 0u, width) : Bits{});
      break;
    }
    case OP_NORMALIZE:
      set(dest, 2, {});
      set(static_cast<std::uint8_t>(dest + 2), 2, {});
      set(in.operands[1].reg, 1, {});
      flags_ = {};
      break;
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
    case OP_COMPARE:
      arithmetic(in, bank, pc);
      break;
    case OP_MULTIPLY:
    case OP_DIVIDE:
      multiply_divide(in, bank, pc);
      break;
    case OP_LOAD:
    case OP_LOAD_ZERO_EXTEND:
    case OP_LOAD_SIGN_EXTEND:
      load(in, bank, pc);
      break;
    case OP_STORE:
      store(in);
      break;
    case OP_PUSH:
      push(operand(shaped, 2, bank, pc));
      break;
    case OP_POP: {
      const Bits value = pop();
      if (shaped.kind == OPERAND_REGISTER) set(shaped.reg, 2, value);
      break;
    }
    case OP_PUSH_FLAGS:
      push({});
      break;
    case OP_POP_FLAGS:
      pop();
      flags_ = {};
      break;
    default:
      break;
  }
  return out;
}

void Machine::flow(const DecodedInstruction& in, std::uint32_t pc, Outcome& out) {
  switch (in.row->flow) {
    case FLOW_JUMP:
      window_ = false;
      out.next = in.target;
      return;
    case FLOW_CALL:
      // The bank to return to goes beside the stack: a call may change banks.
      push(known_value(in.next(), 2), static_cast<int>(bank_of(pc)));
      out.next = in.target;
      out.called = true;
      return;
    case FLOW_RETURN: {
      int back = -1;
      const Bits to = pop(&back);
      if (!to.full(2)) {
        out.ok = false;
        return;
      }
      out.next = (back >= 0 ? bank_base(back) : pc & BANK_BITS) | to.value;
      return;
    }
    case FLOW_BRANCH:
      branch(in, pc, out);
      return;
    case FLOW_STOP:
      out.ok = false;
      return;
    case FLOW_NEXT:
      return;
  }
}

void Machine::branch(const DecodedInstruction& in, std::uint32_t pc, Outcome& out) {
  const OpcodeEntry& row = *in.row;
  const Operand* ops = in.operands.data();
  bool known = false;
  bool taken = false;
  if (row.shape == SHAPE_BIT_REL8) {
    const Bits byte = read(ops[0].reg, 1, 0);
    const auto bit = static_cast<std::uint16_t>(1u << ops[1].value);
    const bool jump_if_set = facts_[in.opcode].jump_if_set;
    // A flag nobody set is taken for clear: lookup routines clear their
    // mode flags before they return.
    const bool set_bit = (byte.known & bit) != 0 && (byte.value & bit) != 0;
    known = (byte.known & bit) != 0;
    taken = jump_if_set == set_bit;
  } else if (row.shape == SHAPE_REG_REL8) {
    const Bits counter = read(ops[0].reg, 1, 0);
    const Bits left = counter.full(1) ? known_value(counter.value - 1u, 1) : Bits{};
    set(ops[0].reg, 1, left);
    known = left.full(1);
    taken = known && left.value != 0;
  } else {
    taken = condition(in, known);
    if (!known) {
      const OpcodeFacts& facts = facts_[in.opcode];
      if (facts.signed_test) evidence_.push_back(Evidence::SIGNED_BRANCH);
      if (facts.unsigned_test) evidence_.push_back(Evidence::UNSIGNED_BRANCH);
      // An unknown test: leave a loop that runs backwards, else jump.
      taken = in.target > pc;
    }
  }
  out.unknown_branch = !known;
  out.other = taken ? in.next() : in.target;
  if (taken) out.next = in.target;
}

void Machine::shift(const DecodedInstruction& in) {
  const Operand* ops = in.operands.data();
  const int width = in.row->width;
  const std::uint8_t dest = ops[0].reg;
  const Bits amount =
      ops[1].kind == OPERAND_IMMEDIATE ? known_value(ops[1].value, 1) : read(ops[1].reg, 1, 0);
  const int bytes = width == 4 ? 2 : width;
  Bits low = read(dest, bytes, 0);
  Bits high = width == 4 ? read(static_cast<std::uint8_t>(dest + 2), 2, 0) : Bits{};
  const bool known = amount.full(1) && low.full(bytes) && (width != 4 || high.full(2));
  if (!known) {
    set(dest, bytes, {});
    if (width == 4) set(static_cast<std::uint8_t>(dest + 2), 2, {});
    flags_ = {};
    return;
  }
  std::uint64_t value = low.value;
  if (width == 4) value |= static_cast<std::uint64_t>(high.value) << 16;
  const unsigned by = amount.value & 31u;
  const int bits = width * 8;
  const std::uint64_t all = (std::uint64_t{1} << bits) - 1;
  const Operation operation = in.row->operation;
  if (operation == OP_SHIFT_LEFT) value = (value << by) & all;
  if (operation == OP_SHIFT_RIGHT) value >>= by;
  if (operation == OP_SHIFT_ARITH) {
    const std::int64_t sign_extended =
        static_cast<std::int64_t>(value << (64 - bits)) >> (64 - bits);
    value = static_cast<std::uint64_t>(sign_extended >> by) & all;
  }
  set(dest, bytes, known_value(static_cast<std::uint32_t>(value), bytes));
  if (width == 4)
    set(static_cast<std::uint8_t>(dest + 2), 2,
        known_value(static_cast<std::uint32_t>(value >> 16), 2));
  set_flags_arith(static_cast<std::uint32_t>(value), true, bytes, false, false);
}

void Machine::unary(const DecodedInstruction& in) {
  const Operation operation = in.row->operation;
  const int width = in.row->width;
  const std::uint8_t dest = in.operands[0].reg;
  const Bits old = read(dest, width, 0);
  const std::uint32_t hint = width == 2 ? hint_[dest / 2] : 0;
  if (!old.full(width)) {
    set(dest, width, {}, operation == OP_INCREMENT || operation == OP_DECREMENT ? hint : 0);
    flags_ = {};
    return;
  }
  std::uint32_t result = old.value;
  if (operation == OP_INCREMENT) result += 1;
  if (operation == OP_DECREMENT) result -= 1;
  if (operation == OP_NEGATE) result = 0u - result;
  if (operation == OP_COMPLEMENT) result = ~result;
  set(dest, width, known_value(result, width));
  set_flags_arith(result, true, width, false, false);
}

// AND, OR, XOR, ADD, SUB with or without carry, and CMP: two or three operands.
void Machine::arithmetic(const DecodedInstruction& in, std::uint32_t bank, std::uint32_t pc) {
  const Operation operation = in.row->operation;
  const int width = in.row->width;
  const Operand& shaped = shaped_operand(in);
  const std::uint8_t dest = in.operands[0].reg;
  const std::uint8_t first_reg = in.operand_count == 3 ? in.operands[1].reg : dest;
  const std::uint32_t first_hint = width == 2 ? hint_[first_reg / 2] : 0;
  const Bits source = operand(shaped, width, bank, pc);
  const Bits first = read(first_reg, width, 0);
  if (operation == OP_AND || operation == OP_OR || operation == OP_XOR) {
    const Bits result = bitwise(operation, first, source);
    set(dest, width, result);
    set_flags_arith(result.value, result.full(width), width, false, false);
    return;
  }
  const bool with_carry = operation == OP_ADD_CARRY || operation == OP_SUBTRACT_BORROW;
  const bool known = first.full(width) && source.full(width) && (!with_carry || flags_.known);
  const bool adding = operation == OP_ADD || operation == OP_ADD_CARRY;
  std::uint32_t result = 0;
  if (known) {
    const std::uint32_t mask = mask_of(width);
    bool carry = false;
    if (adding) {
      const std::uint32_t extra = with_carry && flags_.c ? 1u : 0u;
      result = first.value + source.value + extra;
      carry = result > mask;
    } else {
      const std::uint32_t borrow = with_carry && !flags_.c ? 1u : 0u;
      result = first.value - source.value - borrow;
      carry = first.value >= source.value + borrow;  // no borrow
    }
    const std::int32_t wide = adding
                                  ? signed_of(first.value, width) + signed_of(source.value, width)
                                  : signed_of(first.value, width) - signed_of(source.value, width);
    const bool overflow = wide != signed_of(result, width);
    set_flags_arith(result, true, width, carry, overflow);
    // The true sign, so that signed tests compare right past an overflow.
    flags_.n = wide < 0;
    flags_.z = (result & mask) == 0;
  } else {
    set_flags_arith(0, false, width, false, false);
  }
  if (operation == OP_COMPARE) return;
  std::uint32_t hint = 0;
  if (!known && adding && width == 2) {
    const std::uint32_t source_hint = shaped.kind == OPERAND_REGISTER ? hint_[shaped.reg / 2]
                                      : shaped.kind == OPERAND_IMMEDIATE
                                          ? 0
                                          : list_hint(list_of(shaped), bank);
    if (first.full(2) && first.value >= BANK_WINDOW_START)
      hint = based_hint(source_hint, first.value);
    if (source.full(2) && source.value >= BANK_WINDOW_START)
      hint = based_hint(first_hint, source.value);
    if (hint == 0) hint = first_hint;
  }
  set(dest, width, known ? known_value(result, width) : Bits{}, hint);
}

// MUL and DIV, of bytes or words: the product or the quotient and remainder
// in the destination's double width.
void Machine::multiply_divide(const DecodedInstruction& in, std::uint32_t bank, std::uint32_t pc) {
  const int width = in.row->width;
  const std::uint8_t dest = in.operands[0].reg;
  const Bits source = operand(shaped_operand(in), width, bank, pc);
  const bool is_signed = in.prefixed && (in.row->flags & OPF_SIGNED) != 0;
  if (is_signed) signed_arithmetic_ = true;
  flags_ = {};
  if (in.row->operation == OP_MULTIPLY) {
    multiplied_ = true;
    const Bits first = read(in.operand_count == 3 ? in.operands[1].reg : dest, width, 0);
    if (first.full(width) != source.full(width))
      factor_ = first.full(width) ? first.value : source.value;
    const int result_width = width * 2;
    if (first.full(width) && source.full(width)) {
      const std::int64_t product = is_signed
                                       ? static_cast<std::int64_t>(signed_of(first.value, width)) *
                                             signed_of(source.value, width)
                                       : static_cast<std::int64_t>(first.value) * source.value;
      const auto bits = static_cast<std::uint32_t>(product);
      set(dest, 2, known_value(bits, 2));
      if (result_width == 4)
        set(static_cast<std::uint8_t>(dest + 2), 2, known_value(bits >> 16, 2));
    } else {
      // An unknown index times a known number: a step through an array.
      const std::uint16_t by = first.full(width) ? first.value : source.value;
      const bool stride =
          first.full(width) != source.full(width) && by != 0 && by < BANK_WINDOW_START;
      set(dest, 2, {}, stride ? std::uint32_t{by} << 16 : 0);
      if (result_width == 4) set(static_cast<std::uint8_t>(dest + 2), 2, {});
    }
    return;
  }
  divided_ = true;
  const Bits low = read(dest, 2, 0);
  const Bits high = width == 2 ? read(static_cast<std::uint8_t>(dest + 2), 2, 0) : Bits{};
  const bool known = source.full(width) && source.value != 0 && low.full(2) &&
                     (width == 1 || high.full(2)) && !is_signed;
  if (width == 1) {
    set(dest, 2,
        known ? known_value(((low.value % source.value) << 8) | ((low.value / source.value) & 0xFF),
                            2)
              : Bits{});
    return;
  }
  const std::uint32_t dividend = low.value | (static_cast<std::uint32_t>(high.value) << 16);
  set(dest, 2, known ? known_value(dividend / source.value, 2) : Bits{});
  set(static_cast<std::uint8_t>(dest + 2), 2,
      known ? known_value(dividend % source.value, 2) : Bits{});
}

void Machine::load(const DecodedInstruction& in, std::uint32_t bank, std::uint32_t pc) {
  const Operation operation = in.row->operation;
  const int width = in.row->width;
  const Operand& shaped = shaped_operand(in);
  const std::uint8_t dest = in.operands[0].reg;
  if (operation == OP_LOAD) {
    std::uint32_t hint = width == 2 && shaped.kind == OPERAND_REGISTER ? hint_[shaped.reg / 2] : 0;
    const Bits value = operand(shaped, width, bank, pc);
    if (width == 2 && (shaped.kind == OPERAND_INDIRECT || shaped.kind == OPERAND_INDEXED))
      hint = list_hint(list_of(shaped), bank);
    set(dest, width, value, hint);
    return;
  }
  // A byte made a word, with zeros or with copies of its sign bit.
  const Bits source = operand(shaped, 1, bank, pc);
  Bits result{static_cast<std::uint16_t>(source.value & 0xFF),
              static_cast<std::uint16_t>(source.known & 0xFF)};
  if (operation == OP_LOAD_SIGN_EXTEND) {
    if (shaped.kind != OPERAND_IMMEDIATE) signed_arithmetic_ = true;
    if ((source.known & 0x80) != 0) {
      result.known |= 0xFF00;
      if ((source.value & 0x80) != 0) result.value |= 0xFF00;
    }
  } else {
    result.known |= 0xFF00;
  }
  set(dest, 2, result);
}

void Machine::store(const DecodedInstruction& in) {
  const int width = in.row->width;
  const Operand& shaped = shaped_operand(in);
  const Bits value = read(in.operands[0].reg, width, 0);
  if (shaped.kind == OPERAND_REGISTER) {
    set(shaped.reg, width, value);
    return;
  }
  bool known = false;
  std::uint32_t hint = 0;
  const std::uint16_t address = address_of(shaped, read(shaped.reg, 2, 0), known, hint);
  if (known) write(address, width, value);
  if (shaped.kind == OPERAND_INDIRECT && shaped.auto_increment) {
    const Bits pointer = read(shaped.reg, 2, 0);
    set(shaped.reg, 2,
        pointer.full(2) ? known_value(pointer.value + static_cast<std::uint32_t>(width), 2)
                        : Bits{});
  }
}

}  // namespace ostrak::scan
