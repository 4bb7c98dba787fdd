#include "scan/model/cpu_model.h"
#include "scan/semantics/interpreter.h"
#include "scan/trace/flow_values.h"

namespace ostrak::scan {

// The tracer's values as a state the instructions run on: constants are
// known, everything else is a symbol (a return address, a stack offset, a
// table index) or unknown. Memory is the registers, the tracked stack and
// the image's ROM.
class FlowSemantics {
 public:
  using Value = scan::Value;

  FlowSemantics(FlowState& state, const TraceMap& map, std::uint32_t bank)
      : state_(state), map_(map), bank_(bank) {}

  Value constant(std::uint32_t value, int width) const {
    return Value::constant(value & (width == 1 ? 0xFFu : 0xFFFFu));
  }
  Value unknown() const { return {}; }
  Value unknown_like(const Value&) const { return {}; }
  Value known_result(Operation, std::uint32_t value, int width, const Value&, const Value&) const {
    return constant(value, width);
  }
  Bits known(const Value& value, int width) const {
    return value.is(ValueKind::CONSTANT) ? known_value(value.value, width) : Bits{};
  }
  Value combine(Operation operation, const Value& a, const Value& b, int width) {
    return scan::combine(operation, a, b, width);
  }
  Value read_register(std::uint8_t reg, int width) {
    return width == 1 ? state_.byte(reg) : state_.word(reg);
  }
  void write_register(std::uint8_t reg, int width, const Value& value) {
    state_.set_register(reg, width, value);
  }
  Value load(const Operand& op, int width) {
    accessed_ = state_.address_of(op);
    return state_.read(accessed_, width, map_, bank_);
  }
  void store(const Operand& op, int width, const Value& value) {
    accessed_ = state_.address_of(op);
    state_.write(accessed_, width, value);
  }
  Value load_at(const Value& address, int width) {
    return state_.read(address, width, map_, bank_);
  }
  void store_at(const Value& address, int width, const Value& value) {
    state_.write(address, width, value);
  }
  // An unknown register pushed keeps its name: a return into it may be
  // resolved by the constants the code loads into that register.
  Value pushed(const Value& value, const Operand& source) const {
    Value named = value;
    if (named.is(ValueKind::UNKNOWN) && source.kind == OPERAND_REGISTER) named.reg = source.reg;
    return named;
  }
  Flags& flags() { return state_.flags_; }
  void select_window(int window) { state_.window_ = static_cast<std::int8_t>(window); }
  // A compare with an immediate bounds the register for a table read after it.
  void observe_compare(const Value& compared, const Value& limit, std::uint8_t,
                       const Operand& source, int) {
    if (limit.is(ValueKind::CONSTANT) && source.kind == OPERAND_IMMEDIATE)
      state_.bound_ = {compared, limit.value, true, true, false};
  }
  void observe_multiply(const Value&, const Value&, int, bool) {}
  std::uint8_t stack_register(bool alternate) const {
    return alternate ? state_.alternate_stack_register_ : state_.stack_register_;
  }

  const Value& accessed() const { return accessed_; }

 private:
  FlowState& state_;
  const TraceMap& map_;
  std::uint32_t bank_;
  Value accessed_;
};

static_assert(SemanticState<FlowSemantics>);

namespace {

// An index made a word offset: a register added to itself, or shifted left.
bool doubles(const DecodedInstruction& instruction) {
  const OpcodeEntry& row = *instruction.row;
  if (row.operation == OP_SHIFT_LEFT) return true;
  if (row.operation != OP_ADD || row.shape != SHAPE_GENERAL || instruction.operand_count < 2)
    return false;
  const Operand& shaped = instruction.operands[instruction.operand_count - 1u];
  const Operand& other = instruction.operands[instruction.operand_count - 2u];
  return shaped.kind == OPERAND_REGISTER && other.kind == OPERAND_REGISTER &&
         shaped.reg == other.reg;
}

}  // namespace

void FlowState::bound_to_arm(const DecodedInstruction& branch, bool taken) {
  // The most the register holds on each arm, past the immediate for none.
  int most = -1;
  switch (branch.row->condition) {
    case COND_CARRY:  // at or above
      most = taken ? -1 : bound_.limit - 1;
      break;
    case COND_NO_CARRY:
      most = taken ? bound_.limit - 1 : -1;
      break;
    case COND_GREATER_UNSIGNED:
      most = taken ? -1 : bound_.limit;
      break;
    case COND_LESS_EQUAL_UNSIGNED:
      most = taken ? bound_.limit : -1;
      break;
    default:
      return;
  }
  bound_.valid = most >= 0;
  bound_.limit = static_cast<std::uint16_t>(most >= 0 ? most : 0);
  bound_.flags_of_compare = false;
}

FlowStepResult FlowState::step(const DecodedInstruction& instruction, const TraceMap& map,
                               int data_bank) {
  const std::uint32_t bank =
      data_bank >= 0 ? bank_base(data_bank) : instruction.address & BANK_BITS;
  // What the instruction does to the bound of a compare before it.
  if (bound_.valid) {
    if (instruction.row->flag_effect != FLAGS_KEPT) bound_.flags_of_compare = false;
    if (doubles(instruction)) bound_.doubled = true;
  }
  FlowSemantics semantics(*this, map, bank);
  FlowStepResult result;
  result.branch = execute(instruction, semantics);
  result.accessed = semantics.accessed();
  return result;
}

}  // namespace ostrak::scan
