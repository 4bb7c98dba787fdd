#include <array>

#include "scan/trace/flow_values.h"

namespace ostrak::scan {

// What one instruction does to the values, by the kind of operation it
// performs: one small handler per kind, chosen from the opcode row.
struct FlowStep {
  FlowState& state;
  const DecodedInstruction& instruction;
  const TraceMap& map;
  std::uint32_t bank;  // the bank data reads use
  Value accessed;      // the address the instruction read memory at, if any

  using Handler = void (*)(FlowStep&);

  const OpcodeEntry& row() const { return *instruction.row; }
  int width() const { return row().width; }
  std::uint8_t dest() const { return instruction.operands[0].reg; }
  // The operand the addressing mode shapes: the last one listed.
  const Operand& shaped() const {
    const int count = instruction.operand_count;
    return instruction.operands[static_cast<std::size_t>(count > 0 ? count - 1 : 0)];
  }
  // A push or pop on the alternate stack leaves the tracked stack alone.
  bool alternate() const { return instruction.prefixed && (row().flags & OPF_ALT_STACK) != 0; }
  Value reg(std::uint8_t number, int size) const {
    return size == 1 ? state.byte(number) : state.word(number);
  }
  Value source(int size) { return state.operand_value(shaped(), size, map, bank, accessed); }

  static void no_change(FlowStep&) {}

  static void shift(FlowStep& step) {
    const Operand* ops = step.instruction.operands.data();
    const std::uint8_t dest = ops[0].reg;
    const Value amount = ops[1].kind == OPERAND_IMMEDIATE ? Value::constant(ops[1].value)
                                                          : step.state.byte(ops[1].reg);
    Value result;
    if (step.row().operation == OP_SHIFT_LEFT) step.state.bound_.doubled = true;
    const Value old = step.state.word(dest);
    if (step.width() == 2 && amount.is(ValueKind::CONSTANT) && old.is(ValueKind::CONSTANT)) {
      const std::uint32_t value = old.value;
      const Operation operation = step.row().operation;
      if (operation == OP_SHIFT_LEFT) result = Value::constant(value << (amount.value & 15));
      if (operation == OP_SHIFT_RIGHT) result = Value::constant(value >> (amount.value & 15));
    }
    if (step.width() == 1) {
      step.state.set_byte(dest, Value{});
      return;
    }
    step.state.set_word(dest, result);
    if (step.width() == 4) step.state.set_word(static_cast<std::uint8_t>(dest + 2), Value{});
  }

  // DJNZ: the counter goes down by one.
  static void count_down(FlowStep& step) {
    const Value counter = step.state.byte(step.dest());
    step.state.set_byte(step.dest(), counter.is(ValueKind::CONSTANT)
                                         ? Value::constant(counter.value - 1u)
                                         : Value{});
  }

  static void clear(FlowStep& step) {
    step.state.set_register(step.dest(), step.width(), Value::constant(0));
  }

  static void step_by_one(FlowStep& step) {
    const Operation operation = step.row().operation == OP_INCREMENT ? OP_ADD : OP_SUBTRACT;
    const Value old = step.reg(step.dest(), step.width());
    step.state.set_register(step.dest(), step.width(),
                            combine(operation, old, Value::constant(1), step.width()));
  }

  static void forget_dest(FlowStep& step) {
    step.state.set_register(step.dest(), step.width(), Value{});
  }

  // The high word (or byte) that the extension fills is not known.
  static void sign_extend(FlowStep& step) {
    const std::uint8_t high =
        step.width() == 1 ? step.dest() : static_cast<std::uint8_t>(step.dest() + 2);
    step.state.set_word(high, Value{});
  }

  static void normalize(FlowStep& step) {
    step.state.set_word(step.dest(), Value{});
    step.state.set_word(static_cast<std::uint8_t>(step.dest() + 2), Value{});
    step.state.set_byte(step.instruction.operands[1].reg, Value{});
  }

  // AND, OR, XOR, ADD, SUB in their two- and three-operand forms.
  static void arithmetic(FlowStep& step) {
    const Value source = step.source(step.width());
    const std::uint8_t first =
        step.instruction.operand_count == 3 ? step.instruction.operands[1].reg : step.dest();
    if (step.row().operation == OP_ADD && step.shaped().kind == OPERAND_REGISTER &&
        step.shaped().reg == first) {
      step.state.bound_.doubled = true;
    }
    step.state.set_register(
        step.dest(), step.width(),
        combine(step.row().operation, step.reg(first, step.width()), source, step.width()));
  }

  // MUL, DIV: the result and its high half (or remainder) are not known.
  static void multiply(FlowStep& step) {
    step.source(step.width());
    step.state.set_word(step.dest(), Value{});
    if (step.width() == 2) step.state.set_word(static_cast<std::uint8_t>(step.dest() + 2), Value{});
  }

  static void with_carry(FlowStep& step) {
    step.source(step.width());
    step.state.set_register(step.dest(), step.width(), Value{});
  }

  // A compare with an immediate bounds the register for a table read after it.
  static void compare(FlowStep& step) {
    const Value source = step.source(step.width());
    if (source.is(ValueKind::CONSTANT) && step.shaped().kind == OPERAND_IMMEDIATE) {
      step.state.bound_ = {step.reg(step.dest(), step.width()), source.value, true, true, false};
    }
  }

  static void load(FlowStep& step) {
    step.state.set_register(step.dest(), step.width(), step.source(step.width()));
  }

  static void load_extended(FlowStep& step) {
    const Value source = step.source(1);
    Value result;
    if (source.is(ValueKind::CONSTANT)) {
      const std::uint32_t low = source.value & 0xFFu;
      const bool negative = step.row().operation == OP_LOAD_SIGN_EXTEND && low >= 0x80;
      result = Value::constant(negative ? low | 0xFF00u : low);
    }
    step.state.set_word(step.dest(), result);
  }

  // Puts a value where the shaped operand names: a register or memory.
  void put(Value value, int size) {
    const Operand& target = shaped();
    if (target.kind == OPERAND_REGISTER) {
      state.set_register(target.reg, size, value);
      return;
    }
    accessed = state.address_of(target);
    state.write(accessed, size, value);
    state.advance_pointer(target, size);
  }

  static void store(FlowStep& step) { step.put(step.reg(step.dest(), step.width()), step.width()); }

  static void push(FlowStep& step) {
    Value value = step.source(2);
    // An unknown register pushed keeps its name: a return into it may be
    // resolved by the constants the code loads into that register.
    if (value.is(ValueKind::UNKNOWN) && step.shaped().kind == OPERAND_REGISTER) {
      value.reg = step.shaped().reg;
    }
    if (step.alternate()) {
      step.state.move_alternate_pointer(-2);
    } else {
      step.state.push(value);
    }
  }

  static void pop(FlowStep& step) {
    Value value;
    if (step.alternate()) {
      step.state.move_alternate_pointer(2);
    } else {
      value = step.state.pop();
    }
    if (step.shaped().kind == OPERAND_REGISTER) {
      step.state.set_word(step.shaped().reg, value);
    } else {
      step.put(value, 2);
    }
  }

  static void push_flags(FlowStep& step) {
    if (step.alternate()) {
      step.state.move_alternate_pointer(-2);
    } else {
      step.state.push(Value{});
    }
  }

  static void pop_flags(FlowStep& step) {
    if (step.alternate()) {
      step.state.move_alternate_pointer(2);
    } else {
      step.state.pop();
    }
  }

  static constexpr std::array<Handler, OPERATION_COUNT> by_operation() {
    std::array<Handler, OPERATION_COUNT> handlers{};
    handlers.fill(&no_change);
    handlers[OP_CLEAR] = &clear;
    handlers[OP_INCREMENT] = &step_by_one;
    handlers[OP_DECREMENT] = &step_by_one;
    handlers[OP_COMPLEMENT] = &forget_dest;
    handlers[OP_NEGATE] = &forget_dest;
    handlers[OP_SIGN_EXTEND] = &sign_extend;
    handlers[OP_NORMALIZE] = &normalize;
    handlers[OP_AND] = &arithmetic;
    handlers[OP_OR] = &arithmetic;
    handlers[OP_XOR] = &arithmetic;
    handlers[OP_ADD] = &arithmetic;
    handlers[OP_SUBTRACT] = &arithmetic;
    handlers[OP_MULTIPLY] = &multiply;
    handlers[OP_DIVIDE] = &multiply;
    handlers[OP_ADD_CARRY] = &with_carry;
    handlers[OP_SUBTRACT_BORROW] = &with_carry;
    handlers[OP_COMPARE] = &compare;
    handlers[OP_LOAD] = &load;
    handlers[OP_LOAD_ZERO_EXTEND] = &load_extended;
    handlers[OP_LOAD_SIGN_EXTEND] = &load_extended;
    handlers[OP_STORE] = &store;
    handlers[OP_PUSH] = &push;
    handlers[OP_POP] = &pop;
    handlers[OP_PUSH_FLAGS] = &push_flags;
    handlers[OP_POP_FLAGS] = &pop_flags;
    return handlers;
  }

  // Shifts and DJNZ by their operand shape; jumps, calls and the bank select
  // change no value; the rest by their operation.
  static Handler handler(const OpcodeEntry& row) {
    static constexpr std::array<Handler, OPERATION_COUNT> BY_OPERATION = by_operation();
    if (row.shape == SHAPE_SHIFT) return &shift;
    if (row.shape == SHAPE_REG_REL8) return &count_down;
    if (row.shape != SHAPE_GENERAL && row.shape != SHAPE_NONE) return &no_change;
    return BY_OPERATION[row.operation];
  }
};

Value FlowState::step(const DecodedInstruction& instruction, const TraceMap& map, int data_bank) {
  const std::uint32_t bank =
      data_bank >= 0 ? bank_base(data_bank) : instruction.address & BANK_BITS;
  update_carry(instruction);
  FlowStep step{*this, instruction, map, bank, Value{}};
  FlowStep::handler (*instruction.row)(step);
  return step.accessed;
}

}  // namespace ostrak::scan
