#pragma once

#include <array>
#include <cstdint>

#include "decode/decoder.h"
#include "scan/semantics/flags.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// What the tracer knows about a register or a stack word at one point of a
// path: enough to see a routine push a code address and return into it, read
// its return address to take arguments, or run a word table.
enum class ValueKind : std::uint8_t {
  UNKNOWN,       // `reg` names the register it was pushed from, when it was
  CONSTANT,      // value
  RETURN,        // the return address of the call (the routine's caller), plus value
  STACK,         // the stack pointer at the path's start, plus value (signed)
  TABLE_INDEX,   // value (a table's address) plus an unknown index
  TABLE_WORD,    // the word at value plus an unknown index
  INITIAL,       // what register `reg` held when the path began, plus value
  POINTER_WORD,  // the word at (what register `reg` held when the path began, or
                 // held after the path lost track of it) plus value
};

struct Value {
  ValueKind kind = ValueKind::UNKNOWN;
  std::uint8_t reg = 0;
  std::uint16_t value = 0;

  static constexpr Value of(ValueKind kind, std::uint32_t value) {
    return {kind, 0, static_cast<std::uint16_t>(value)};
  }
  static constexpr Value constant(std::uint32_t value) { return of(ValueKind::CONSTANT, value); }
  bool is(ValueKind wanted) const { return kind == wanted; }
  bool operator==(const Value&) const = default;
};

// What an operation of the given width makes of two values that are not both
// constants: a code address plus an index is a table index; an offset value
// moves by a constant; anything else is unknown. (Constants are computed by
// the one arithmetic of the instruction set.)
Value combine(Operation operation, Value a, Value b, int width);

// What one instruction did, for the readers that follow a path.
struct FlowStepResult {
  Value accessed;                     // the memory address it read or wrote, UNKNOWN kind when none
  Branch branch = Branch::NOT_TAKEN;  // a conditional jump's way, where the values tell
};

// The last compare of a register with an immediate on the path, kept to bound
// the table that the register may then index.
struct BoundCheck {
  Value compared;           // the register's value when compared
  std::uint16_t limit = 0;  // the most it holds on this path
  bool valid = false;
  // The flags are still those of the compare: no instruction since has
  // changed them.
  bool flags_of_compare = false;
  // A register was doubled since (added to itself, shifted left): the
  // compared value counts entries, not bytes.
  bool doubled = false;
};

// The registers and the nearby stack along one path. Registers are tracked as
// words; the stack as words at offsets from the stack pointer the path began with.
class FlowState {
 public:
  static constexpr int STACK_BELOW = 48;  // bytes tracked below the starting pointer
  static constexpr int STACK_ABOVE = 16;  // and from it upwards

  // `alternate_stack_register`: 0 on a controller without an alternate stack.
  explicit FlowState(std::uint8_t stack_register, std::uint8_t alternate_stack_register = 0);

  Value word(std::uint8_t reg) const;
  Value byte(std::uint8_t reg) const;
  void set_word(std::uint8_t reg, Value value);
  void set_byte(std::uint8_t reg, Value value);

  Value slot(int offset) const;
  void set_slot(int offset, Value value);
  // The stack pointer as an offset from the start, when still known.
  bool stack_offset(int& offset) const;

  // Registers a called routine may have changed become unknown; the stack stays.
  void forget_registers();

  const BoundCheck& bound() const { return bound_; }
  // On one arm of a conditional branch (`taken` or not): an unsigned jump
  // right after the compare says on which arm the register may exceed the
  // immediate; the bound holds only on the other, as tight as the jump says.
  void take_arm(const DecodedInstruction& branch, bool taken) {
    if (bound_.valid && bound_.flags_of_compare) bound_to_arm(branch, taken);
  }
  const Flags& flags() const { return flags_; }
  std::uint8_t stack_register() const { return stack_register_; }
  // The address right after the call being analysed: reads through the
  // return address then give the image's bytes there. 0 when not one site.
  void set_return_site(std::uint32_t next) { return_site_ = next; }

  // What the instruction does to the registers and the stack, reading ROM
  // words through `map` where a pointer is known: in `data_bank`, or in the
  // instruction's own bank when that is -1.
  FlowStepResult step(const DecodedInstruction& instruction, const TraceMap& map,
                      int data_bank = -1);

  // Pushes or pops one word as a call or return does.
  void push(Value value);
  Value pop();

 private:
  friend class FlowSemantics;  // the state step() runs the instruction on

  void bound_to_arm(const DecodedInstruction& branch, bool taken);
  // The memory address an indirect or indexed operand names.
  Value address_of(const Operand& operand) const;
  Value read(Value address, int width, const TraceMap& map, std::uint32_t bank) const;
  void write(Value address, int width, Value value);
  // A register of the register window now selected: its values are kept for
  // window 0 only.
  bool tracked(std::uint8_t reg) const;
  void set_register(std::uint8_t reg, int width, Value value);

  std::array<Value, 128> words_{};
  std::array<std::uint8_t, 128> lost_{};  // bytes of a constant word that are not known
  std::array<Value, (STACK_BELOW + STACK_ABOVE) / 2> stack_{};
  BoundCheck bound_{};
  Flags flags_{};
  std::int8_t window_ = 0;
  std::uint8_t stack_register_;
  std::uint8_t alternate_stack_register_;
  std::uint8_t first_general_register_;
  std::uint32_t return_site_ = 0;
};

}  // namespace ostrak::scan
