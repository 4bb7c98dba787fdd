#include "scan/trace/flow_values.h"

#include <array>
#include <cstring>
#include <type_traits>

#include "scan/model/cpu_model.h"

namespace ostrak::scan {

namespace {

constexpr std::uint8_t ZERO_REGISTER = 0;
constexpr std::uint32_t REGISTER_SPACE = 0x100;
constexpr std::uint8_t LOW_BYTE = 1;
constexpr std::uint8_t HIGH_BYTE = 2;

bool offset_kind(ValueKind kind) {
  return kind == ValueKind::RETURN || kind == ValueKind::STACK || kind == ValueKind::TABLE_INDEX ||
         kind == ValueKind::INITIAL;
}

// A value the path cannot pin down, which may serve as a table index.
bool index_like(const Value& value) {
  return value.is(ValueKind::UNKNOWN) || value.is(ValueKind::INITIAL);
}

Value add_words(Value a, Value b) {
  if (b.is(ValueKind::CONSTANT) && !a.is(ValueKind::CONSTANT)) std::swap(a, b);
  // From here on, when either is a constant, `a` is.
  if (a.is(ValueKind::CONSTANT)) {
    if (b.is(ValueKind::CONSTANT)) return Value::constant(a.value + b.value);
    // A register plus a constant in the code window: the constant is a table's start.
    if (index_like(b) && a.value >= BANK_WINDOW_START)
      return Value::of(ValueKind::TABLE_INDEX, a.value);
    if (offset_kind(b.kind)) return {b.kind, b.reg, static_cast<std::uint16_t>(b.value + a.value)};
    return {};
  }
  if (a.is(ValueKind::TABLE_INDEX) && index_like(b)) return a;
  if (b.is(ValueKind::TABLE_INDEX) && index_like(a)) return b;
  return {};
}

Value subtract_words(Value a, Value b) {
  if (!b.is(ValueKind::CONSTANT)) return {};
  if (a.is(ValueKind::CONSTANT) || offset_kind(a.kind)) {
    return {a.kind, a.reg, static_cast<std::uint16_t>(a.value - b.value)};
  }
  return {};
}

}  // namespace

Value combine(Operation operation, Value a, Value b, int width) {
  if (width != 2) return {};
  if (operation == OP_ADD || operation == OP_INCREMENT) return add_words(a, b);
  if (operation == OP_SUBTRACT || operation == OP_DECREMENT) return subtract_words(a, b);
  return {};
}

namespace {

// The registers when a path begins: the hardware ones unknown, the stack
// pointer at offset 0, every other register its own starting value.
constexpr std::array<Value, 128> starting_registers(std::uint8_t stack_register) {
  std::array<Value, 128> words{};
  for (std::size_t i = stack_register / 2u + 1; i < words.size(); ++i) {
    words[i] = {ValueKind::INITIAL, static_cast<std::uint8_t>(2 * i), 0};
  }
  words[stack_register / 2] = Value::of(ValueKind::STACK, 0);
  return words;
}

constexpr std::array<Value, 128> STARTING_8061 = starting_registers(CPU_8061.stack_register);
constexpr std::array<Value, 128> STARTING_8065 = starting_registers(CPU_8065.stack_register);

}  // namespace

FlowState::FlowState(std::uint8_t stack_register, std::uint8_t alternate_stack_register)
    : words_(stack_register == CPU_8061.stack_register   ? STARTING_8061
             : stack_register == CPU_8065.stack_register ? STARTING_8065
                                                         : starting_registers(stack_register)),
      stack_register_(stack_register),
      alternate_stack_register_(alternate_stack_register),
      first_general_register_(static_cast<std::uint8_t>(
          (alternate_stack_register != 0 ? alternate_stack_register : stack_register) + 2)) {}

bool FlowState::tracked(std::uint8_t reg) const {
  return window_ == 0 || reg < first_general_register_;
}

Value FlowState::word(std::uint8_t reg) const {
  if (reg == ZERO_REGISTER) return Value::constant(0);
  if ((reg & 1) != 0) return {};
  // The hardware registers below the stack pointer read differently every time.
  if (reg < stack_register_ || !tracked(reg)) return {};
  if (lost_[reg / 2] != 0) return {};
  return words_[reg / 2];
}

Value FlowState::byte(std::uint8_t reg) const {
  if (reg < 2) return Value::constant(0);
  if (reg < stack_register_ || !tracked(reg)) return {};
  const Value whole = words_[reg / 2];
  const std::uint8_t half = (reg & 1) != 0 ? HIGH_BYTE : LOW_BYTE;
  if (!whole.is(ValueKind::CONSTANT) || (lost_[reg / 2] & half) != 0) return {};
  return Value::constant((reg & 1) != 0 ? whole.value >> 8 : whole.value & 0xFF);
}

void FlowState::set_word(std::uint8_t reg, Value value) {
  if (reg < 2 || !tracked(reg)) return;
  if (reg == stack_register_ && value.is(ValueKind::CONSTANT)) {
    // A stack set up afresh: what is pushed from here on is tracked again.
    stack_.fill({});
    value = Value::of(ValueKind::STACK, 0);
  }
  if ((reg & 1) != 0) {
    // A word at an odd register spoils both words it straddles.
    set_byte(reg, Value{});
    if (reg < 0xFF) set_byte(static_cast<std::uint8_t>(reg + 1), Value{});
    return;
  }
  words_[reg / 2] = value;
  lost_[reg / 2] = 0;
}

// Constants are kept per byte: a word whose other byte is unknown still
// gives the known one, as a byte counter beside a changing byte does.
void FlowState::set_byte(std::uint8_t reg, Value value) {
  if (reg < 2 || !tracked(reg)) return;
  Value& whole = words_[reg / 2];
  std::uint8_t& lost = lost_[reg / 2];
  const std::uint8_t half = (reg & 1) != 0 ? HIGH_BYTE : LOW_BYTE;
  if (!whole.is(ValueKind::CONSTANT)) {
    whole = Value::constant(0);
    lost = LOW_BYTE | HIGH_BYTE;
  }
  if (!value.is(ValueKind::CONSTANT)) {
    lost |= half;
    if (lost == (LOW_BYTE | HIGH_BYTE)) whole = {};
    return;
  }
  const std::uint32_t byte = value.value & 0xFFu;
  whole.value = static_cast<std::uint16_t>((reg & 1) != 0 ? (whole.value & 0x00FF) | (byte << 8)
                                                          : (whole.value & 0xFF00) | byte);
  lost = static_cast<std::uint8_t>(lost & ~half);
}

Value FlowState::slot(int offset) const {
  if ((offset & 1) != 0 || offset < -STACK_BELOW || offset >= STACK_ABOVE) return {};
  return stack_[static_cast<std::size_t>((offset + STACK_BELOW) / 2)];
}

void FlowState::set_slot(int offset, Value value) {
  if ((offset & 1) != 0 || offset < -STACK_BELOW || offset >= STACK_ABOVE) return;
  stack_[static_cast<std::size_t>((offset + STACK_BELOW) / 2)] = value;
}

bool FlowState::stack_offset(int& offset) const {
  const Value pointer = word(stack_register_);
  if (!pointer.is(ValueKind::STACK)) return false;
  offset = static_cast<std::int16_t>(pointer.value);
  return true;
}

void FlowState::forget_registers() {
  const Value pointer = words_[stack_register_ / 2];
  // All bytes zero is an unknown value; a byte-wise clear is the cheapest.
  static_assert(std::is_trivially_copyable_v<Value> && sizeof(Value) == 4);
  std::memset(static_cast<void*>(words_.data()), 0, sizeof words_);
  std::memset(lost_.data(), 0, sizeof lost_);
  words_[stack_register_ / 2] = pointer;
  bound_ = {};
  flags_ = {};
  window_ = 0;
}

void FlowState::push(Value value) {
  int offset = 0;
  if (!stack_offset(offset)) return;
  offset -= 2;
  words_[stack_register_ / 2] = Value::of(ValueKind::STACK, static_cast<std::uint32_t>(offset));
  set_slot(offset, value);
}

Value FlowState::pop() {
  int offset = 0;
  if (!stack_offset(offset)) return {};
  const Value value = slot(offset);
  words_[stack_register_ / 2] = Value::of(ValueKind::STACK, static_cast<std::uint32_t>(offset + 2));
  return value;
}

Value FlowState::read(Value address, int width, const TraceMap& map, std::uint32_t bank) const {
  switch (address.kind) {
    case ValueKind::CONSTANT:
      if (address.value < REGISTER_SPACE) {
        const auto reg = static_cast<std::uint8_t>(address.value);
        return width == 1 ? byte(reg) : word(reg);
      }
      if (address.value >= BANK_WINDOW_START && map.loaded(bank | address.value, 2) &&
          !map.erased_at(bank | address.value)) {
        return Value::constant(width == 1 ? map.byte(bank | address.value)
                                          : map.word(bank | address.value));
      }
      return {};
    case ValueKind::STACK:
      return width == 2 ? slot(static_cast<std::int16_t>(address.value)) : Value{};
    case ValueKind::TABLE_INDEX:
      return width == 2 ? Value::of(ValueKind::TABLE_WORD, address.value) : Value{};
    case ValueKind::POINTER_WORD:
      // The address of a word read through an unknown pointer: the word itself.
      return width == 2 ? address : Value{};
    case ValueKind::RETURN: {
      const std::uint32_t at = return_site_ + address.value;
      if (return_site_ == 0 || !map.loaded(at, static_cast<std::uint32_t>(width))) return {};
      return Value::constant(width == 1 ? map.byte(at) : map.word(at));
    }
    default:
      return {};
  }
}

void FlowState::write(Value address, int width, Value value) {
  if (address.is(ValueKind::STACK)) {
    set_slot(static_cast<std::int16_t>(address.value), width == 2 ? value : Value{});
  } else if (address.is(ValueKind::CONSTANT) && address.value < REGISTER_SPACE) {
    set_register(static_cast<std::uint8_t>(address.value), width, value);
  }
}

void FlowState::set_register(std::uint8_t reg, int width, Value value) {
  if (width == 1) {
    set_byte(reg, value);
  } else {
    set_word(reg, value);
  }
}

// The memory address an indirect or indexed operand names, as a value. What
// a pointer the path did not set points at is named by the pointer register
// and an offset (POINTER_WORD): a list or a record the code walks.
Value FlowState::address_of(const Operand& operand) const {
  const Value pointer = word(operand.reg);
  // A short offset is signed.
  const std::uint32_t offset =
      operand.kind == OPERAND_INDIRECT ? 0
      : operand.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(operand.value))
                          : operand.value;
  // A long offset into the code window indexed by a register is a table,
  // whatever value this one path gave the index.
  const bool table = operand.kind == OPERAND_INDEXED && operand.size == 2 &&
                     operand.value >= BANK_WINDOW_START && operand.reg != ZERO_REGISTER;
  if (table && (index_like(pointer) || pointer.is(ValueKind::CONSTANT))) {
    return Value::of(ValueKind::TABLE_INDEX, operand.value);
  }
  if (pointer.is(ValueKind::UNKNOWN))
    return {ValueKind::POINTER_WORD, operand.reg, static_cast<std::uint16_t>(offset)};
  if (pointer.is(ValueKind::INITIAL)) {
    return {ValueKind::POINTER_WORD, pointer.reg,
            static_cast<std::uint16_t>(pointer.value + offset)};
  }
  return add_words(pointer, Value::constant(offset));
}

}  // namespace ostrak::scan
