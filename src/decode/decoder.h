#pragma once

#include <array>
#include <cstdint>

#include "decode/opcode_table.h"

namespace ostrak {

inline constexpr std::uint8_t PREFIX_BYTE = 0xFE;
inline constexpr int MAX_INSTRUCTION_LENGTH = 7;

// The kind of reference a jump, branch or call makes to its target.
enum RefType : std::uint8_t {
  REF_NONE = 0,
  REF_CALL = 2,
  REF_JUMP = 4,
  REF_CONDITIONAL = 5,
};

enum OperandKind : std::uint8_t {
  OPERAND_REGISTER,   // reg; write when it is the instruction's destination
  OPERAND_IMMEDIATE,  // value, size 1 or 2 bytes
  OPERAND_INDIRECT,   // [reg], auto_increment for [reg]+
  OPERAND_INDEXED,    // value[reg], size 1 or 2 bytes of offset
  OPERAND_TARGET,     // value is the 20-bit code address
  OPERAND_BIT,        // value is the bit number
  OPERAND_BANK,       // value is the bank a ROMBNK selects
};

struct Operand {
  OperandKind kind = OPERAND_REGISTER;
  std::uint8_t reg = 0;  // register, pointer or index register (bit 0 cleared)
  bool write = false;    // a register in the destination place
  bool auto_increment = false;
  std::uint8_t size = 0;  // bytes of an immediate value or an index offset
  std::uint32_t value = 0;
};

// What every reader of code needs of an instruction: its row, length and
// where it goes. Cheap enough for passes that only walk code.
struct InstructionFlow {
  const OpcodeEntry* row = nullptr;
  std::uint32_t address = 0;
  std::uint8_t opcode = 0;
  std::uint8_t length = 1;  // prefix and long offset included, 1 to 7
  bool prefixed = false;    // a 0xFE signed or alternate-stack prefix was taken
  bool long_offset = false;
  RefType ref_type = REF_NONE;                  // a jump, branch or call when not REF_NONE
  std::uint32_t target = 0;                     // 20-bit, valid with ref_type
  int bank = -1;                                // the bank a ROMBNK selects, else -1
  const std::uint8_t* operand_bytes = nullptr;  // the byte after the opcode

  std::uint32_t next() const { return address + length; }
  bool has_target() const { return ref_type != REF_NONE; }
};

// One instruction as its bytes say, with operands in the order they are listed:
// the destination first, the operand shaped by the addressing mode last.
struct DecodedInstruction : InstructionFlow {
  std::uint8_t operand_count = 0;
  std::array<Operand, 3> operands;  // the first operand_count are set
};

// The one rule for the target of a jump, branch or call: it never leaves the
// bank of the instruction, except a long one after a ROMBNK.
std::uint32_t jump_target(std::uint32_t address, int total_length, const OpcodeEntry& row,
                          std::uint8_t opcode, const std::uint8_t* operands, int saved_bank);

// Decodes the row, length and target of the instruction at `bytes`, which lie
// at `address`; reads at most MAX_INSTRUCTION_LENGTH bytes. `saved_bank` is
// the bank a ROMBNK left for a long jump or call (-1 for none).
inline void decode_flow(InstructionFlow& out, const std::uint8_t* bytes, std::uint32_t address,
                        int saved_bank) {
  out.address = address;
  // A 0xFE is only a prefix for the rows that accept one; before any other
  // opcode it is the one-byte SIGN, and the next byte starts a new instruction.
  out.prefixed = bytes[0] == PREFIX_BYTE && opcode_entry(bytes[1]).takes_prefix();
  const std::uint8_t* at = bytes + (out.prefixed ? 1 : 0);
  out.opcode = at[0];
  out.row = &opcode_entry(out.opcode);
  out.operand_bytes = at + 1;
  const OpcodeEntry& row = *out.row;
  // Indexed rows are at least three bytes long, so byte 1 is part of the instruction.
  out.long_offset = row.length_rule == LENGTH_LONG_OFFSET && (out.operand_bytes[0] & 1) != 0;
  out.length =
      static_cast<std::uint8_t>(row.length + (out.long_offset ? 1 : 0) + (out.prefixed ? 1 : 0));
  if (row.flow == FLOW_JUMP || row.flow == FLOW_BRANCH || row.flow == FLOW_CALL) {
    out.ref_type = row.flow == FLOW_JUMP   ? REF_JUMP
                   : row.flow == FLOW_CALL ? REF_CALL
                                           : REF_CONDITIONAL;
    out.target = jump_target(address, out.length, row, out.opcode, out.operand_bytes, saved_bank);
  } else if (row.shape == SHAPE_BANK) {
    out.bank = out.operand_bytes[0] & 0x0F;
  }
}

// The flow, and the operands in listing order.
DecodedInstruction decode_instruction(const std::uint8_t* bytes, std::uint32_t address,
                                      int saved_bank);

// A ROMBNK gives its bank to the very next instruction only, whatever it is;
// every pass that walks code keeps one of these.
class PendingBank {
 public:
  // The bank left for the instruction about to be decoded; clears it.
  int take() {
    const int bank = bank_;
    bank_ = -1;
    return bank;
  }
  // Whether a ROMBNK left a bank for the instruction about to be decoded.
  bool pending() const { return bank_ >= 0; }
  // The bank left for the instruction about to be decoded, -1 for none.
  int peek() const { return bank_; }
  // Drops the bank: what is decoded next does not follow the ROMBNK.
  void clear() { bank_ = -1; }
  // Decodes the instruction and keeps the bank it selects for the next one.
  DecodedInstruction decode(const std::uint8_t* bytes, std::uint32_t address) {
    DecodedInstruction instruction = decode_instruction(bytes, address, take());
    bank_ = instruction.bank;
    return instruction;
  }
  InstructionFlow decode_flow(const std::uint8_t* bytes, std::uint32_t address) {
    InstructionFlow flow;
    decode_flow(flow, bytes, address);
    return flow;
  }
  void decode_flow(InstructionFlow& out, const std::uint8_t* bytes, std::uint32_t address) {
    ostrak::decode_flow(out, bytes, address, take());
    bank_ = out.bank;
  }

 private:
  int bank_ = -1;
};

}  // namespace ostrak
