#include "scan/calibration/machine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "scan/model/cpu_model.h"

namespace ostrak::scan {

namespace {

constexpr std::uint8_t FLAG_Z = 1, FLAG_N = 2, FLAG_C = 4, FLAG_V = 8;

std::uint16_t mask_of(int width) {
  return width == 1 ? 0x00FF : 0xFFFF;
}

Bits known_value(std::uint32_t value, int width) {
  return {static_cast<std::uint16_t>(value & mask_of(width)), mask_of(width)};
}

std::int32_t signed_of(std::uint32_t value, int width) {
  return width == 1 ? static_cast<std::int8_t>(value) : static_cast<std::int16_t>(value);
}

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

using Test = Machine::Test;

const std::array<Machine::OpcodeFacts, 256>& opcode_facts() {
  static const std::array<Machine::OpcodeFacts, 256> table = [] {
    constexpr std::pair<std::string_view, Test> TESTS[] = {
        {"JC", Test::C},     {"JNC", Test::NC},   {"JE", Test::E},   {"JNE", Test::NE},
        {"JGT", Test::GT},   {"JLE", Test::LE},   {"JGE", Test::GE}, {"JLT", Test::LT},
        {"JGTU", Test::GTU}, {"JLEU", Test::LEU}, {"JV", Test::V},   {"JNV", Test::NV}};
    std::array<Machine::OpcodeFacts, 256> facts{};
    for (std::size_t opcode = 0; opcode < facts.size(); ++opcode) {
      const std::string_view name = OPCODE_TABLE[opcode].mnemonic;
      Machine::OpcodeFacts& f = facts[opcode];
      for (const auto& [test_name, test] : TESTS) {
        if (name == test_name) f.test = test;
      }
      f.signed_test = name == "JGT" || name == "JLE" || name == "JGE" || name == "JLT";
      f.unsigned_test = name == "JC" || name == "JNC" || name == "JGTU" || name == "JLEU";
      f.jump_if_set = name == "JB";
      f.selects_window = name.substr(0, 4) == "BANK";
      f.other_window = f.selects_window && name != "BANK0";
    }
    return facts;
  }();
  return table;
}

// A known base plus a value with a hint: the base moves the hint's start;
// a value without a list is just somewhere past the base.
std::uint32_t based_hint(std::uint32_t hint, std::uint16_t base) {
  if ((hint >> 16) == 0) return base;
  return (hint & 0xFFFF0000) | ((base + hint) & 0xFFFF);
}

}  // namespace

Machine::Machine(const MachineConfig& config)
    : config_(config),
      stack_register_(cpu_model(config.cpu).stack_register),
      facts_(opcode_facts()),
      decoded_(DECODED_SLOTS) {
  reset();
}

void Machine::reset() {
  window_ = false;
  // Only the pages written since the last reset are cleared.
  for (std::uint32_t left = dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    std::fill_n(known_.begin() + from, PAGE_SIZE, 0);
    std::fill_n(value_.begin() + from, PAGE_SIZE, 0);
    std::fill_n(bank_.begin() + from, PAGE_SIZE, -1);
  }
  dirty_ = 0;
  hint_.fill(0);
  // The zero register.
  known_[0] = known_[1] = 0xFF;
  write(stack_register(), 2, known_value(STACK_TOP, 2));
  flags_ = {};
  next_bank_ = -1;
  rom_bank_ = -1;
  clear_observations();
}

void Machine::save(Snapshot& snapshot) const {
  snapshot.dirty = dirty_;
  snapshot.pages.clear();
  for (std::uint32_t left = dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    const std::size_t at = snapshot.pages.size();
    snapshot.pages.resize(at + 3 * PAGE_SIZE);
    std::uint8_t* to = snapshot.pages.data() + at;
    std::memcpy(to, value_.data() + from, PAGE_SIZE);
    std::memcpy(to + PAGE_SIZE, known_.data() + from, PAGE_SIZE);
    std::memcpy(to + 2 * PAGE_SIZE, bank_.data() + from, PAGE_SIZE);
  }
  snapshot.hint = hint_;
  snapshot.flags = flags_;
  snapshot.next_bank = next_bank_;
  snapshot.window = window_;
  snapshot.rom_bank = rom_bank_;
  snapshot.reads = reads_;
  snapshot.evidence = evidence_;
  snapshot.factor = factor_;
  snapshot.divided = divided_;
  snapshot.multiplied = multiplied_;
  snapshot.signed_arithmetic = signed_arithmetic_;
}

void Machine::restore(const Snapshot& snapshot) {
  auto saved = snapshot.pages.begin();
  for (std::uint32_t left = snapshot.dirty | dirty_; left != 0; left &= left - 1) {
    const auto page = static_cast<std::uint32_t>(std::countr_zero(left));
    const std::uint32_t bit = 1u << page;
    const auto from = static_cast<std::ptrdiff_t>(page * PAGE_SIZE);
    if ((snapshot.dirty & bit) != 0) {
      std::copy_n(saved, PAGE_SIZE, value_.begin() + from);
      std::copy_n(saved + PAGE_SIZE, PAGE_SIZE, known_.begin() + from);
      // The banks were saved as bytes of the same representation.
      std::memcpy(bank_.data() + from, &*(saved + 2 * PAGE_SIZE), PAGE_SIZE);
      saved += 3 * PAGE_SIZE;
    } else if ((dirty_ & bit) != 0) {
      std::fill_n(known_.begin() + from, PAGE_SIZE, 0);
      std::fill_n(value_.begin() + from, PAGE_SIZE, 0);
      std::fill_n(bank_.begin() + from, PAGE_SIZE, -1);
    }
  }
  dirty_ = snapshot.dirty;
  hint_ = snapshot.hint;
  flags_ = snapshot.flags;
  next_bank_ = snapshot.next_bank;
  window_ = snapshot.window;
  rom_bank_ = snapshot.rom_bank;
  reads_ = snapshot.reads;
  evidence_ = snapshot.evidence;
  factor_ = snapshot.factor;
  divided_ = snapshot.divided;
  multiplied_ = snapshot.multiplied;
  signed_arithmetic_ = snapshot.signed_arithmetic;
}

void Machine::clear_observations() {
  reads_.clear();
  evidence_.clear();
  factor_ = 0;
  divided_ = multiplied_ = signed_arithmetic_ = false;
}

std::uint32_t Machine::data_bank(std::uint32_t pc) const {
  if (rom_bank_ >= 0) return bank_base(rom_bank_);
  if (config_.data_bank >= 0) return bank_base(config_.data_bank);
  return pc & BANK_BITS;
}

bool Machine::rom_known(std::uint32_t address) const {
  const std::vector<LoadedRange>& loaded = *config_.loaded;
  // Most reads fall in the range the last one did.
  if (last_range_ < loaded.size() && address >= loaded[last_range_].first &&
      address + 1 <= loaded[last_range_].last)
    return true;
  for (std::size_t k = 0; k < loaded.size(); ++k) {
    if (address >= loaded[k].first && address + 1 <= loaded[k].last) {
      last_range_ = k;
      return true;
    }
  }
  return false;
}

Bits Machine::read_rom(std::uint16_t address, int width, std::uint32_t bank) const {
  const std::uint32_t at = bank | address;
  if (!rom_known(at)) return {};
  const std::uint8_t* bytes = config_.memory->at(at);
  return known_value(width == 1 ? bytes[0] : little_endian_word(bytes), width);
}

void Machine::set(std::uint8_t reg, int width, Bits value, std::uint32_t hint) {
  write(reg, width, value);
  if (width == 2 && (reg & 1) == 0) hint_[reg / 2] = value.full(2) ? 0 : hint;
}

void Machine::push(Bits value, int bank) {
  const Bits pointer = read(stack_register(), 2, 0);
  if (!pointer.full(2)) return;
  const auto at = static_cast<std::uint16_t>(pointer.value - 2);
  write(at, 2, value);
  if (at < RAM_SIZE) bank_[at] = static_cast<std::int8_t>(bank);
  write(stack_register(), 2, known_value(at, 2));
}

Bits Machine::pop(int* bank) {
  const Bits pointer = read(stack_register(), 2, 0);
  if (!pointer.full(2)) return {};
  const Bits value = read(pointer.value, 2, 0);
  if (bank != nullptr && pointer.value < RAM_SIZE) *bank = bank_[pointer.value];
  write(stack_register(), 2, known_value(pointer.value + 2u, 2));
  return value;
}

std::uint16_t Machine::address_of(const Operand& op, Bits pointer, bool& known,
                                  std::uint32_t& hint) const {
  const std::uint32_t offset = op.kind == OPERAND_INDIRECT ? 0
                               : op.size == 1
                                   ? static_cast<std::uint32_t>(static_cast<std::int8_t>(op.value))
                                   : op.value;
  known = pointer.full(2);
  hint = known ? 0 : hint_[op.reg / 2];
  return static_cast<std::uint16_t>(pointer.value + offset);
}

Bits Machine::operand(const Operand& op, int width, std::uint32_t bank, std::uint32_t pc) {
  switch (op.kind) {
    case OPERAND_REGISTER:
      return read(op.reg, width, 0);
    case OPERAND_IMMEDIATE:
      return known_value(op.value, width);
    case OPERAND_INDIRECT:
    case OPERAND_INDEXED: {
      bool known = false;
      std::uint32_t hint = 0;
      const Bits pointer = read(op.reg, 2, 0);
      const std::uint16_t address = address_of(op, pointer, known, hint);
      DataRead read_at;
      read_at.instruction = pc;
      read_at.known = known;
      read_at.width = static_cast<std::uint8_t>(width);
      read_at.reg = op.reg;
      read_at.factor = factor_;
      read_at.divided = divided_;
      read_at.address = bank | address;
      read_at.start = bank | pointer.value;
      read_at.hint = (hint & 0xFFFF) != 0 ? bank | (hint & 0xFFFF) : 0;
      if (op.kind == OPERAND_INDEXED && op.size == 2 && op.value >= BANK_WINDOW_START) {
        if (!known || op.reg == 0) {
          read_at.absolute = true;
          read_at.address = bank | op.value;
        }
        read_at.start = bank | op.value;
      } else if (op.kind == OPERAND_INDEXED && (op.size == 2 || op.value >= 0x80)) {
        read_at.start = read_at.address;
      }
      // What the unknown part of the pointer is (see DataRead).
      read_at.how = static_cast<std::uint16_t>(hint >> 16);
      reads_.push_back(read_at);
      const Bits value = known ? read(address, width, bank) : Bits{};
      if (op.kind == OPERAND_INDIRECT && op.auto_increment) {
        const std::uint32_t kept = hint_[op.reg / 2];
        if (pointer.full(2)) {
          set(op.reg, 2, known_value(pointer.value + static_cast<std::uint32_t>(width), 2));
        } else {
          set(op.reg, 2, {}, kept);
        }
      }
      return value;
    }
    default:
      return {};
  }
}

std::uint16_t Machine::list_of(const Operand& op) const {
  if (op.kind == OPERAND_INDIRECT) {
    const std::uint32_t hint = hint_[op.reg / 2];
    return hint >= BANK_WINDOW_START && hint <= 0xFFFF && !read(op.reg, 2, 0).full(2)
               ? static_cast<std::uint16_t>(hint)
               : 0;
  }
  if (op.kind == OPERAND_INDEXED && op.size == 2 && op.value >= BANK_WINDOW_START && op.reg != 0 &&
      !read(op.reg, 2, 0).full(2))
    return static_cast<std::uint16_t>(op.value);
  return 0;
}

std::uint32_t Machine::list_hint(std::uint16_t list, std::uint32_t bank) const {
  if (list == 0) return 0;
  const Bits first = read_rom(list, 2, bank);
  if (!first.full(2)) return 0;
  return static_cast<std::uint32_t>(list) << 16 | first.value;
}

void Machine::set_flags_arith(std::uint32_t result, bool known, int width, bool carry,
                              bool overflow) {
  flags_.known = known;
  if (!known) return;
  const std::uint32_t mask = mask_of(width);
  flags_.z = (result & mask) == 0;
  flags_.n = signed_of(result, width) < 0;
  flags_.c = carry;
  flags_.v = overflow;
}

bool Machine::condition(const DecodedInstruction& instruction, bool& known) const {
  known = flags_.known;
  switch (facts_[instruction.opcode].test) {
    case Test::C:
      return flags_.c;
    case Test::NC:
      return !flags_.c;
    case Test::E:
      return flags_.z;
    case Test::NE:
      return !flags_.z;
    case Test::GT:
      return !flags_.n && !flags_.z;
    case Test::LE:
      return flags_.n || flags_.z;
    case Test::GE:
      return !flags_.n;
    case Test::LT:
      return flags_.n;
    case Test::GTU:
      return flags_.c && !flags_.z;
    case Test::LEU:
      return !flags_.c || flags_.z;
    case Test::V:
      return flags_.v;
    case Test::NV:
      return !flags_.v;
    case Test::NONE:
      break;
  }
  known = false;
  return false;
}

const DecodedInstruction* Machine::decode(std::uint32_t pc) {
  Decoded& slot = decoded_[pc % DECODED_SLOTS];
  const int bank = next_bank_;
  if (slot.pc == pc + 1 && slot.bank == bank) return &slot.instruction;
  if (!rom_known(pc)) return nullptr;
  slot.pc = pc + 1;
  slot.bank = bank;
  slot.instruction = decode_instruction(config_.memory->at(pc), pc, bank);
  return &slot.instruction;
}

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
  const Operand* ops = in.operands.data();
  const int count = in.operand_count;
  const int width = row.width;
  const bool is_signed = in.prefixed && (row.flags & OPF_SIGNED) != 0;

  switch (row.flow) {
    case FLOW_JUMP:
      window_ = false;
      out.next = in.target;
      return out;
    case FLOW_CALL:
      // The bank to return to goes beside the stack: a call may change banks.
      push(known_value(in.next(), 2), static_cast<int>(bank_of(pc)));
      out.next = in.target;
      out.called = true;
      return out;
    case FLOW_RETURN: {
      int back = -1;
      const Bits to = pop(&back);
      if (!to.full(2)) {
        out.ok = false;
        return out;
      }
      out.next = (back >= 0 ? bank_base(back) : pc & BANK_BITS) | to.value;
      return out;
    }
    case FLOW_BRANCH: {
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
      return out;
    }
    case FLOW_STOP:
      out.ok = false;
      return out;
    default:
      break;
  }

  if (row.shape == SHAPE_SHIFT) {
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
      return out;
    }
    std::uint64_t value = low.value;
    if (width == 4) value |= static_cast<std::uint64_t>(high.value) << 16;
    const unsigned by = amount.value & 31u;
    const int bits = width * 8;
    const std::uint64_t all = (std::uint64_t{1} << bits) - 1;
    if (row.operation == OP_SHIFT_LEFT) value = (value << by) & all;
    if (row.operation == OP_SHIFT_RIGHT) value >>= by;
    if (row.operation == OP_SHIFT_ARITH) {
      const std::int64_t sign_extended =
          static_cast<std::int64_t>(value << (64 - bits)) >> (64 - bits);
      value = static_cast<std::uint64_t>(sign_extended >> by) & all;
    }
    set(dest, bytes, known_value(static_cast<std::uint32_t>(value), bytes));
    if (width == 4)
      set(static_cast<std::uint8_t>(dest + 2), 2,
          known_value(static_cast<std::uint32_t>(value >> 16), 2));
    set_flags_arith(static_cast<std::uint32_t>(value), true, bytes, false, false);
    return out;
  }
  if (row.shape != SHAPE_GENERAL && row.shape != SHAPE_NONE) return out;
  const std::uint32_t bank = data_bank(pc);
  if (const OpcodeFacts& facts = facts_[in.opcode]; facts.selects_window)
    window_ = facts.other_window;

  const Operand& shaped = ops[count > 0 ? count - 1 : 0];
  const std::uint8_t dest = ops[0].reg;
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
    case OP_COMPLEMENT: {
      const Bits old = read(dest, width, 0);
      const std::uint32_t hint = width == 2 ? hint_[dest / 2] : 0;
      if (!old.full(width)) {
        set(dest, width, {},
            row.operation == OP_INCREMENT || row.operation == OP_DECREMENT ? hint : 0);
        flags_ = {};
        break;
      }
      std::uint32_t result = old.value;
      if (row.operation == OP_INCREMENT) result += 1;
      if (row.operation == OP_DECREMENT) result -= 1;
      if (row.operation == OP_NEGATE) result = 0u - result;
      if (row.operation == OP_COMPLEMENT) result = ~result;
      set(dest, width, known_value(result, width));
      set_flags_arith(result, true, width, false, false);
      break;
    }
    case OP_SIGN_EXTEND: {
      const Bits old = read(dest, width, 0);
      const bool negative = (old.value & (width == 1 ? 0x80u : 0x8000u)) != 0;
      const bool known = (old.known & (width == 1 ? 0x80u : 0x8000u)) != 0;
      const std::uint8_t high = static_cast<std::uint8_t>(dest + width);
      set(high, width, known ? known_value(negative ? 0xFFFFu : 0u, width) : Bits{});
      break;
    }
    case OP_NORMALIZE:
      set(dest, 2, {});
      set(static_cast<std::uint8_t>(dest + 2), 2, {});
      set(ops[1].reg, 1, {});
      flags_ = {};
      break;
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_ADD:
    case OP_SUBTRACT:
    case OP_ADD_CARRY:
    case OP_SUBTRACT_BORROW:
    case OP_COMPARE: {
      const std::uint8_t first_reg = count == 3 ? ops[1].reg : dest;
      const std::uint32_t first_hint = width == 2 ? hint_[first_reg / 2] : 0;
      const Bits source = operand(shaped, width, bank, pc);
      const Bits first = read(first_reg, width, 0);
      if (row.operation == OP_AND || row.operation == OP_OR || row.operation == OP_XOR) {
        const Bits result = bitwise(row.operation, first, source);
        set(dest, width, result);
        set_flags_arith(result.value, result.full(width), width, false, false);
        break;
      }
      const bool with_carry = row.operation == OP_ADD_CARRY || row.operation == OP_SUBTRACT_BORROW;
      const bool known = first.full(width) && source.full(width) && (!with_carry || flags_.known);
      const bool adding = row.operation == OP_ADD || row.operation == OP_ADD_CARRY;
      std::uint32_t result = 0;
      bool carry = false, overflow = false;
      if (known) {
        const std::uint32_t mask = mask_of(width);
        if (adding) {
          const std::uint32_t extra = with_carry && flags_.c ? 1u : 0u;
          result = first.value + source.value + extra;
          carry = result > mask;
        } else {
          const std::uint32_t borrow = with_carry && !flags_.c ? 1u : 0u;
          result = first.value - source.value - borrow;
          carry = first.value >= source.value + borrow;  // no borrow
        }
        const std::int32_t wide =
            adding ? signed_of(first.value, width) + signed_of(source.value, width)
                   : signed_of(first.value, width) - signed_of(source.value, width);
        overflow = wide != signed_of(result, width);
        set_flags_arith(result, true, width, carry, overflow);
        // The true sign, so that signed tests compare right past an overflow.
        flags_.n = wide < 0;
        flags_.z = (result & mask) == 0;
      } else {
        set_flags_arith(0, false, width, false, false);
      }
      if (row.operation == OP_COMPARE) break;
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
      break;
    }
    case OP_MULTIPLY:
    case OP_DIVIDE: {
      const Bits source = operand(shaped, width, bank, pc);
      if (is_signed) signed_arithmetic_ = true;
      flags_ = {};
      if (row.operation == OP_MULTIPLY) {
        multiplied_ = true;
        const Bits first = read(count == 3 ? ops[1].reg : dest, width, 0);
        if (first.full(width) != source.full(width))
          factor_ = first.full(width) ? first.value : source.value;
        const int result_width = width * 2;
        if (first.full(width) && source.full(width)) {
          const std::int64_t product =
              is_signed ? static_cast<std::int64_t>(signed_of(first.value, width)) *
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
        break;
      }
      divided_ = true;
      const Bits low = read(dest, 2, 0);
      const Bits high = width == 2 ? read(static_cast<std::uint8_t>(dest + 2), 2, 0) : Bits{};
      const bool known = source.full(width) && source.value != 0 && low.full(2) &&
                         (width == 1 || high.full(2)) && !is_signed;
      if (width == 1) {
        set(dest, 2,
            known ? known_value(
                        ((low.value % source.value) << 8) | ((low.value / source.value) & 0xFF), 2)
                  : Bits{});
      } else {
        const std::uint32_t dividend = low.value | (static_cast<std::uint32_t>(high.value) << 16);
        set(dest, 2, known ? known_value(dividend / source.value, 2) : Bits{});
        set(static_cast<std::uint8_t>(dest + 2), 2,
            known ? known_value(dividend % source.value, 2) : Bits{});
      }
      break;
    }
    case OP_LOAD: {
      std::uint32_t hint =
          width == 2 && shaped.kind == OPERAND_REGISTER ? hint_[shaped.reg / 2] : 0;
      const Bits value = operand(shaped, width, bank, pc);
      if (width == 2 && (shaped.kind == OPERAND_INDIRECT || shaped.kind == OPERAND_INDEXED))
        hint = list_hint(list_of(shaped), bank);
      set(dest, width, value, hint);
      break;
    }
    case OP_LOAD_ZERO_EXTEND:
    case OP_LOAD_SIGN_EXTEND: {
      const Bits source = operand(shaped, 1, bank, pc);
      Bits result{static_cast<std::uint16_t>(source.value & 0xFF),
                  static_cast<std::uint16_t>(source.known & 0xFF)};
      if (row.operation == OP_LOAD_SIGN_EXTEND) {
        if (shaped.kind != OPERAND_IMMEDIATE) signed_arithmetic_ = true;
        if ((source.known & 0x80) != 0) {
          result.known |= 0xFF00;
          if ((source.value & 0x80) != 0) result.value |= 0xFF00;
        }
      } else {
        result.known |= 0xFF00;
      }
      set(dest, 2, result);
      break;
    }
    case OP_STORE: {
      const Bits value = read(dest, width, 0);
      if (shaped.kind == OPERAND_REGISTER) {
        set(shaped.reg, width, value);
      } else {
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
      break;
    }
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

}  // namespace ostrak::scan
