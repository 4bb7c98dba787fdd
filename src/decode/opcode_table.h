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
  OP_TEST_CARRY,  // a conditional jump on the carry flag (OPF_WHEN_SET says which way)
  OP_NO_OPERATION,
  OP_DISABLE_INTERRUPTS,
};
inline constexpr std::size_t OPERATION_COUNT = OP_DISABLE_INTERRUPTS + 1;

inline constexpr std::uint8_t OPF_WHEN_SET = 0x01;   // a jump on a bit or the carry, taken when set
inline constexpr std::uint8_t OPF_ALT_STACK = 0x04;  // a 0xFE before it selects the alternate stack
inline constexpr std::uint8_t OPF_DEST = 0x08;       // its single register operand is written
inline constexpr std::uint8_t OPF_WORD_IMM = 0x10;   // its immediate is a word, not a byte
inline constexpr std::uint8_t OPF_SIGNED = 0x20;     // a 0xFE before it makes it signed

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

  bool invalid() const { return flow == FLOW_STOP; }
  bool takes_prefix() const { return (flags & (OPF_SIGNED | OPF_ALT_STACK)) != 0; }
};

extern const std::array<OpcodeEntry, 256> OPCODE_TABLE;

inline const OpcodeEntry& opcode_entry(std::uint8_t opcode) {
  return OPCODE_TABLE[opcode];
}

}  // namespace ostrak
