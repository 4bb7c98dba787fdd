#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrak {

// How the operand bytes after the opcode are laid out for rows listed by
// addressing mode.
enum AddressingMode : std::uint8_t {
  MODE_DIRECT = 0,     // every operand a register number
  MODE_IMMEDIATE = 1,  // the operand shaped by the mode is a byte or word value
  MODE_INDIRECT = 2,   // a pointer register, bit 0 meaning auto-increment
  MODE_INDEXED = 3,    // an index register, bit 0 selecting a 16-bit offset
};

enum LengthRule : std::uint8_t {
  LENGTH_FIXED,        // always `length` bytes
  LENGTH_LONG_OFFSET,  // one more when bit 0 of the index byte selects a long offset
};

// What the operand bytes mean.
enum OperandShape : std::uint8_t {
  SHAPE_NONE,      // no operand
  SHAPE_GENERAL,   // registers and one operand shaped by the addressing mode
  SHAPE_REL8,      // conditional jump: 8-bit relative target
  SHAPE_REL11,     // SJMP, SCALL: 11-bit relative target, high bits in the opcode
  SHAPE_LONG16,    // JUMP, CALL: 16-bit relative target, bank from a ROMBNK
  SHAPE_BIT_REL8,  // JB, JNB: register, bit number in the opcode, 8-bit relative target
  SHAPE_REG_REL8,  // DJNZ: counter register, 8-bit relative target
  SHAPE_SHIFT,     // register, then a count that names a register from 16 on
  SHAPE_BANK,      // ROMBNK: the bank of the next long jump or call
};

enum ControlFlow : std::uint8_t {
  FLOW_NEXT,    // falls through to the next instruction
  FLOW_JUMP,    // goes to its target only
  FLOW_BRANCH,  // goes to its target or falls through
  FLOW_CALL,    // goes to its target, which returns to the next instruction
  FLOW_RETURN,  // goes where the stack says
  FLOW_STOP,    // no instruction has this opcode
};

// What the instruction computes, for readers that follow values through code.
enum Operation : std::uint8_t {
  OP_NONE,
  OP_SKIP,
  OP_CLEAR,
  OP_COMPLEMENT,
  OP_NEGATE,
  OP_DECREMENT,
  OP_INCREMENT,
  OP_SIGN_EXTEND,
  OP_SHIFT_RIGHT,
  OP_SHIFT_LEFT,
  OP_SHIFT_ARITH,
  OP_NORMALIZE,
  OP_AND,
  OP_ADD,
  OP_SUBTRACT,
  OP_MULTIPLY,
  OP_OR,
  OP_XOR,
  OP_COMPARE,
  OP_DIVIDE,
  OP_LOAD,
  OP_ADD_CARRY,
  OP_SUBTRACT_BORROW,
  OP_LOAD_ZERO_EXTEND,
  OP_LOAD_SIGN_EXTEND,
  OP_STORE,
  OP_PUSH,
  OP_POP,
  OP_PUSH_FLAGS,
  OP_POP_FLAGS,
  OP_CLEAR_CARRY,
  OP_SET_CARRY,
  OP_CLEAR_TRAP,
  OP_NO_OPERATION,
  OP_DISABLE_INTERRUPTS,
  OP_ENABLE_INTERRUPTS,
  OP_SELECT_WINDOW,  // BANK0 to BANK3: which register window the registers name
};
inline constexpr std::size_t OPERATION_COUNT = OP_SELECT_WINDOW + 1;

// What a conditional jump tests. The flag conditions read the flags the last
// instruction that set them left; a bit test reads its register's bit, and
// DJNZ its counter after the decrement. Each flag condition is followed by
// its opposite.
enum Condition : std::uint8_t {
  COND_NONE,
  COND_CARRY,
  COND_NO_CARRY,
  COND_EQUAL,
  COND_NOT_EQUAL,
  COND_GREATER,
  COND_LESS_EQUAL,
  COND_GREATER_EQUAL,
  COND_LESS,
  COND_GREATER_UNSIGNED,     // carry set and not equal
  COND_LESS_EQUAL_UNSIGNED,  // carry clear or equal
  COND_OVERFLOW,
  COND_NO_OVERFLOW,
  COND_OVERFLOW_TRAP,
  COND_NO_OVERFLOW_TRAP,
  COND_STICKY,
  COND_NO_STICKY,
  COND_BIT_SET,
  COND_BIT_CLEAR,
  COND_COUNT_NOT_ZERO,
};

// Whether a condition compares as signed or unsigned numbers, when it compares.
enum Comparison : std::uint8_t { COMPARISON_NONE, COMPARISON_SIGNED, COMPARISON_UNSIGNED };

constexpr Comparison comparison_of(Condition condition) {
  switch (condition) {
    case COND_GREATER:
    case COND_LESS_EQUAL:
    case COND_GREATER_EQUAL:
    case COND_LESS:
      return COMPARISON_SIGNED;
    case COND_CARRY:
    case COND_NO_CARRY:
    case COND_GREATER_UNSIGNED:
    case COND_LESS_EQUAL_UNSIGNED:
      return COMPARISON_UNSIGNED;
    default:
      return COMPARISON_NONE;
  }
}

// What an instruction does to the condition flags.
enum FlagEffect : std::uint8_t {
  FLAGS_KEPT,         // loads, stores, pushes, pops, jumps and calls
  FLAGS_ARITHMETIC,   // Z, N, C and V from the result (add, subtract, compare, negate, step by one)
  FLAGS_LOGICAL,      // Z and N from the result, C and V cleared (and, or, xor, complement,
                      // clear, sign extension)
  FLAGS_SHIFT,        // Z and N from the result, C the last bit shifted out, V cleared
  FLAGS_UNDEFINED,    // multiply, divide and normalize leave flags no analysis relies on
  FLAGS_CLEAR_CARRY,  // CLC
  FLAGS_SET_CARRY,    // STC
  FLAGS_CLEAR_TRAP,   // CLRVT
  FLAGS_FROM_STACK,   // POPP: whatever the word popped holds
};

// How an instruction uses one of its listed operands: whether it reads or
// writes it, and how many bytes. A double-width result (a word multiply, a
// long shift, a sign extension) writes more than it reads.
enum Access : std::uint8_t {
  ACCESS_NONE = 0,
  ACCESS_READ = 1,
  ACCESS_WRITE = 2,
  ACCESS_READ_WRITE = 3,
};

struct OperandUse {
  Access access = ACCESS_NONE;
  std::uint8_t read_width = 0;   // bytes read; 0 when not read
  std::uint8_t write_width = 0;  // bytes written; 0 when not written
  bool signed_read = false;      // the value read is sign-extended

  constexpr bool reads() const { return (access & ACCESS_READ) != 0; }
  constexpr bool writes() const { return (access & ACCESS_WRITE) != 0; }
};

inline constexpr std::uint8_t OPF_ALT_STACK = 0x04;  // a 0xFE before it selects the alternate stack
inline constexpr std::uint8_t OPF_DEST = 0x08;       // its single register operand is written
inline constexpr std::uint8_t OPF_WORD_IMM = 0x10;   // its immediate is a word, not a byte
inline constexpr std::uint8_t OPF_SIGNED = 0x20;     // a 0xFE before it makes it signed

// No register window selected: the row is no BANK0 to BANK3.
inline constexpr std::int8_t NO_WINDOW = -1;

// Every fact of one opcode: how it is laid out and listed, where it goes, and
// what it does. The listing reads the first; every analysis of the scanner
// reads what it does from here, never from the mnemonic.
struct OpcodeEntry {
  std::int8_t length;         // opcode included; no prefix, no long-offset byte
  std::int8_t operand_count;  // operands listed for SHAPE_GENERAL rows
  AddressingMode mode;
  LengthRule length_rule;
  OperandShape shape;
  ControlFlow flow;
  std::uint8_t flags;  // OPF_ bits
  Operation operation;
  std::uint8_t width;                  // bytes of the value it works on; 0 when none
  std::string_view mnemonic;           // plain; empty for an invalid opcode
  std::string_view prefixed_mnemonic;  // after a 0xFE prefix; empty when none
  // What it does, derived from the columns above where they tell (see
  // opcode_table.cpp) and given by the row where they do not.
  std::array<OperandUse, 3> uses{};  // per listed operand, in listing order
  FlagEffect flag_effect = FLAGS_KEPT;
  Condition condition = COND_NONE;  // a conditional jump's test
  std::int8_t window = NO_WINDOW;   // the register window BANK0 to BANK3 select

  bool invalid() const { return flow == FLOW_STOP; }
  bool takes_prefix() const { return (flags & (OPF_SIGNED | OPF_ALT_STACK)) != 0; }
  // A path goes on after it only by its target, or not at all.
  constexpr bool ends_path() const {
    return flow == FLOW_JUMP || flow == FLOW_RETURN || flow == FLOW_STOP;
  }
  // A 0xFE prefix before it selects the alternate stack.
  constexpr bool alternate_with_prefix() const { return (flags & OPF_ALT_STACK) != 0; }
  // A 0xFE prefix before it makes its arithmetic signed.
  constexpr bool signed_with_prefix() const { return (flags & OPF_SIGNED) != 0; }

  constexpr OpcodeEntry tests(Condition tested) const {
    OpcodeEntry out = *this;
    out.condition = tested;
    return out;
  }
  constexpr OpcodeEntry selects_window(int selected) const {
    OpcodeEntry out = *this;
    out.window = static_cast<std::int8_t>(selected);
    return out;
  }
};

extern const std::array<OpcodeEntry, 256> OPCODE_TABLE;

inline const OpcodeEntry& opcode_entry(std::uint8_t opcode) {
  return OPCODE_TABLE[opcode];
}

}  // namespace ostrak
