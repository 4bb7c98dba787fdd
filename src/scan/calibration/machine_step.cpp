#include "scan/calibration/machine.h"

// The machine as a state the instructions run on: every bit of the registers
// and RAM known or not, a register word's hint beside it, the image's ROM
// known where it is loaded. step() runs one instruction on it.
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
// a value without a list or a stride is just somewhere past the base.
PointerHint based_hint(const PointerHint& hint, std::uint16_t base) {
  if (hint.list == 0 && hint.stride == 0) return {base, 0, 0};
  return {static_cast<std::uint16_t>(base + hint.start), hint.list, hint.stride};
}

}  // namespace

class MachineSemantics {
 public:
  // A register word's bits, and what its unknown part is.
  struct Value {
    Bits bits;
    PointerHint hint;
  };

  MachineSemantics(Machine& machine, std::uint32_t bank, std::uint32_t pc)
      : m_(machine), bank_(bank), pc_(pc) {}

  Value constant(std::uint32_t value, int width) const { return {known_value(value, width), {}}; }
  Value unknown() const { return {}; }
  Value unknown_like(const Value&) const { return {}; }
  Value known_result(Operation, std::uint32_t value, int width, const Value&, const Value&) const {
    return constant(value, width);
  }
  Bits known(const Value& value, int) const { return value.bits; }

  // What the machine makes of values not all known: bits where each bit
  // tells, and a start plus an unknown index where an address is summed.
  Value combine(Operation operation, const Value& a, const Value& b, int width) const {
    switch (operation) {
      case OP_AND:
      case OP_OR:
      case OP_XOR:
        return {bitwise(operation, a.bits, b.bits), {}};
      case OP_ADD:
      case OP_ADD_CARRY:
      case OP_INCREMENT: {
        if (width != 2) return {};
        PointerHint hint;
        if (a.bits.full(2) && a.bits.value >= BANK_WINDOW_START)
          hint = based_hint(b.hint, a.bits.value);
        if (b.bits.full(2) && b.bits.value >= BANK_WINDOW_START)
          hint = based_hint(a.hint, b.bits.value);
        return {{}, hint.empty() ? a.hint : hint};
      }
      case OP_DECREMENT:
        // One below an unknown place in a table is still in the table.
        return {{}, width == 2 ? a.hint : PointerHint{}};
      case OP_SIGN_EXTEND: {
        // The high part: copies of the sign bit, where it is known.
        const auto sign = static_cast<std::uint16_t>(width == 1 ? 0x80u : 0x8000u);
        if ((a.bits.known & sign) == 0) return {};
        return {known_value((a.bits.value & sign) != 0 ? 0xFFFFu : 0u, width), {}};
      }
      case OP_LOAD_ZERO_EXTEND:
      case OP_LOAD_SIGN_EXTEND: {
        Bits result{static_cast<std::uint16_t>(a.bits.value & 0xFF),
                    static_cast<std::uint16_t>(a.bits.known & 0xFF)};
        if (operation == OP_LOAD_ZERO_EXTEND) {
          result.known |= 0xFF00;
        } else if ((a.bits.known & 0x80) != 0) {
          result.known |= 0xFF00;
          if ((a.bits.value & 0x80) != 0) result.value |= 0xFF00;
        }
        return {result, {}};
      }
      case OP_MULTIPLY: {
        // An unknown index times a known number: a step through an array.
        const bool one_known = a.bits.full(width) != b.bits.full(width);
        const std::uint16_t by = a.bits.full(width) ? a.bits.value : b.bits.value;
        const bool stride = one_known && by != 0 && by < BANK_WINDOW_START;
        return {{}, {0, 0, static_cast<std::uint16_t>(stride ? by : 0)}};
      }
      default:
        return {};
    }
  }

  Value read_register(std::uint8_t reg, int width) const {
    if (m_.cpu_.hardware_register(reg)) return {};
    const std::uint32_t address = m_.cpu_.register_address(reg, m_.window_);
    Value value{m_.read(static_cast<std::uint16_t>(address), width, 0), {}};
    if (width == 2 && address < REGISTER_FILE && (address & 1) == 0)
      value.hint = m_.hint_[address / 2];
    return value;
  }
  void write_register(std::uint8_t reg, int width, const Value& value) {
    const std::uint32_t address = m_.cpu_.register_address(reg, m_.window_);
    m_.write(static_cast<std::uint16_t>(address), width, value.bits);
    if (width == 2 && address < REGISTER_FILE && (address & 1) == 0)
      m_.hint_[address / 2] = value.bits.full(2) ? PointerHint{} : value.hint;
  }

  // A read through a pointer or an index register: where, and how wide, goes
  // to the machine's reads (see DataRead).
  Value load(const Operand& op, int width) {
    const Value pointer = read_register(op.reg, 2);
    const bool known = pointer.bits.full(2);
    const PointerHint hint = known ? PointerHint{} : pointer.hint;
    const auto address = static_cast<std::uint16_t>(pointer.bits.value + offset_of(op));
    if (m_.observer_ != nullptr) {
      DataRead read_at;
      read_at.instruction = pc_;
      read_at.known = known;
      read_at.width = static_cast<std::uint8_t>(width);
      read_at.reg = op.reg;
      read_at.address = bank_ | address;
      read_at.start = bank_ | pointer.bits.value;
      read_at.indexed_start = hint.start != 0 ? bank_ | hint.start : 0;
      read_at.list = hint.list;
      read_at.stride = hint.stride;
      if (op.kind == OPERAND_INDEXED && op.size == 2 && op.value >= BANK_WINDOW_START) {
        if (!known || op.reg == 0) {
          read_at.absolute = true;
          read_at.address = bank_ | op.value;
        }
        read_at.start = bank_ | op.value;
      } else if (op.kind == OPERAND_INDEXED && (op.size == 2 || op.value >= 0x80)) {
        read_at.start = read_at.address;
      }
      m_.observer_->read(read_at);
    }
    Value value{known ? memory(address, width) : Bits{}, {}};
    if (width == 2) value.hint = m_.list_hint(m_.list_of(op), bank_);
    return value;
  }
  void store(const Operand& op, int width, const Value& value) {
    const Value pointer = read_register(op.reg, 2);
    if (!pointer.bits.full(2)) return;
    store_memory(static_cast<std::uint16_t>(pointer.bits.value + offset_of(op)), width, value);
  }
  Value load_at(const Value& address, int width) const {
    return {address.bits.full(2) ? memory(address.bits.value, width) : Bits{}, {}};
  }
  void store_at(const Value& address, int width, const Value& value) {
    if (address.bits.full(2)) store_memory(address.bits.value, width, value);
  }
  Value pushed(const Value& value, const Operand&) const { return value; }
  Flags& flags() { return m_.flags_; }
  void select_window(int window) { m_.window_ = window; }
  void observe_compare(const Value& a, const Value& b, std::uint8_t reg, const Operand& op,
                       int width) {
    if (!m_.settle_tests_) return;
    const bool a_known = a.bits.full(width);
    const bool b_known = b.bits.full(width);
    auto compared = [&](std::uint8_t unknown, bool reversed, const Value& bound) {
      if (m_.cpu_.hardware_register(unknown)) return;
      m_.compared_ = {static_cast<std::uint16_t>(m_.cpu_.register_address(unknown, m_.window_)),
                      static_cast<std::uint8_t>(width), reversed, bound.bits.value};
    };
    if (!a_known && b_known) compared(reg, false, b);
    if (a_known && !b_known && op.kind == OPERAND_REGISTER) compared(op.reg, true, a);
  }
  void observe_multiply(const Value& a, const Value& b, int width, bool is_signed) {
    if (m_.observer_ != nullptr) m_.observer_->multiplied(a.bits, b.bits, width, is_signed);
  }
  std::uint8_t stack_register(bool alternate) const {
    return alternate ? m_.cpu_.alternate_stack_register : m_.cpu_.stack_register;
  }

 private:
  static constexpr std::uint32_t REGISTER_FILE = CpuModel::REGISTER_FILE_SIZE;

  // A short offset is signed.
  static std::uint32_t offset_of(const Operand& op) {
    if (op.kind == OPERAND_INDIRECT) return 0;
    return op.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(op.value)) : op.value;
  }
  // Memory as a pointer reaches it: the hardware registers read anew every time.
  Bits memory(std::uint16_t address, int width) const {
    if (m_.cpu_.hardware_register(address)) return {};
    return m_.read(address, width, bank_);
  }
  void store_memory(std::uint16_t address, int width, const Value& value) {
    m_.write(address, width, value.bits);
    if (address < RAM_BANKS) m_.bank_[address] = -1;
  }
  static constexpr std::uint32_t RAM_BANKS = Machine::RAM_SIZE;

  Machine& m_;
  std::uint32_t bank_;  // the bank data reads go to
  std::uint32_t pc_;
};

static_assert(SemanticState<MachineSemantics>);

namespace {

// The stack pointer a call or a return of the instruction uses, unknown
// where the controller has no such stack.
Bits stack_pointer(const MachineSemantics& state, const DecodedInstruction& in) {
  const std::uint8_t reg = state.stack_register(in.prefixed && in.row->alternate_with_prefix());
  return reg == 0 ? Bits{} : state.read_register(reg, 2).bits;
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
  const Compared compared = compared_;
  compared_ = {};
  const DecodedInstruction& in = *decoded;
  next_bank_ = in.bank;
  out.next = in.next();
  const OpcodeEntry& row = *in.row;
  if (row.invalid()) {
    out.ok = false;
    return out;
  }
  if (observer_ != nullptr) observer_->stepping(in, data_bank(pc));
  MachineSemantics state(*this, data_bank(pc), pc);
  switch (row.flow) {
    case FLOW_CALL: {
      call(in, state);
      // The bank to return to goes beside the stack: a call may change banks.
      const Bits pointer = stack_pointer(state, in);
      if (pointer.full(2) && pointer.value < RAM_SIZE)
        bank_[pointer.value] = static_cast<std::int8_t>(bank_of(pc));
      out.next = in.target;
      out.called = true;
      return out;
    }
    case FLOW_RETURN: {
      const Bits pointer = stack_pointer(state, in);
      const int back = pointer.full(2) && pointer.value < RAM_SIZE ? bank_[pointer.value] : -1;
      const Bits to = ret(in, state).bits;
      execute(in, state, config_.options);
      if (!to.full(2)) {
        out.ok = false;
        return out;
      }
      out.next = (back >= 0 ? bank_base(back) : pc & BANK_BITS) | to.value;
      return out;
    }
    case FLOW_BRANCH:
      branch(in, pc, execute(in, state, config_.options), compared, out);
      return out;
    case FLOW_JUMP:
      execute(in, state, config_.options);
      out.next = in.target;
      return out;
    default:
      break;
  }
  execute(in, state, config_.options);
  if (observer_ != nullptr) {
    if (row.operation == OP_DIVIDE) observer_->divided();
    if (row.operation == OP_LOAD_SIGN_EXTEND && in.operands[1].kind != OPERAND_IMMEDIATE)
      observer_->signed_load();
  }
  return out;
}

// Where a branch the values cannot settle goes: a bit nobody set is taken
// for clear (lookup routines clear their mode flags before they return), a
// counter nobody set stops the loop, and an unknown test leaves a loop that
// runs backwards, else jumps.
void Machine::branch(const DecodedInstruction& in, std::uint32_t pc, Branch way,
                     const Compared& compared, Outcome& out) {
  const OpcodeEntry& row = *in.row;
  bool taken = way == Branch::TAKEN;
  if (way == Branch::UNKNOWN) {
    if (row.shape == SHAPE_BIT_REL8) {
      taken = row.condition == COND_BIT_CLEAR;
    } else if (row.shape == SHAPE_REG_REL8) {
      taken = false;
    } else {
      taken = in.target > pc;
    }
  }
  if (observer_ != nullptr && row.shape == SHAPE_REL8)
    observer_->tested(comparison_of(row.condition), way != Branch::UNKNOWN);
  out.unknown_branch = way == Branch::UNKNOWN;
  out.other = taken ? in.next() : in.target;
  if (taken) out.next = in.target;
  if (way == Branch::UNKNOWN && compared.width != 0 && row.shape == SHAPE_REL8)
    settle(compared, taken ? row.condition : opposite(row.condition));
}

void Machine::settle(const Compared& compared, Condition holding) {
  // As a test of the register against the bound: `bound OP x` turned round.
  if (compared.reversed) {
    switch (holding) {
      case COND_CARRY:  // bound >= x
        holding = COND_LESS_EQUAL_UNSIGNED;
        break;
      case COND_GREATER_UNSIGNED:  // bound > x
        holding = COND_NO_CARRY;
        break;
      case COND_EQUAL:
        break;
      default:
        return;
    }
  }
  std::uint16_t value = 0;
  if (holding == COND_EQUAL) {
    value = compared.bound;
  } else if (!(holding == COND_NO_CARRY && compared.bound == 1) &&
             !(holding == COND_LESS_EQUAL_UNSIGNED && compared.bound == 0)) {
    return;
  }
  const Bits now = read(compared.address, compared.width, 0);
  // Bits known otherwise: the way cannot be taken, nothing settles.
  if (((now.value ^ value) & now.known) != 0) return;
  write(compared.address, compared.width, known_value(value, compared.width));
}

}  // namespace ostrak::scan
