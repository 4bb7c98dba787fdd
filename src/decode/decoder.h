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

// One instruction as its bytes say, with operands in the order they are listed:
// the destination first, the operand shaped by the addressing mode last.
struct DecodedInstruction {
  const OpcodeEntry* row = nullptr;
  std::uint32_t address = 0;
  std::uint8_t opcode = 0;
  std::uint8_t length = 1;  // prefix and long offset included, 1 to 7
  bool prefixed = false;    // a 0xFE signed or alternate-stack prefix was taken
  bool long_offset = false;
  std::uint8_t operand_count = 0;
  std::array<Operand, 3> operands{};
  RefType ref_type = REF_NONE;  // a jump, branch or call when not REF_NONE
  std::uint32_t target = 0;     // 20-bit, valid with ref_type
  int bank = -1;                // the bank a ROMBNK selects, else -1

  std::uint32_t next() const { return address + length; }
  bool has_target() const { return ref_type != REF_NONE; }
};

// Decodes the instruction at `bytes`, which lie at `address`; reads at most
// MAX_INSTRUCTION_LENGTH bytes. `saved_bank` is the bank a ROMBNK left for a
// long jump or call (-1 for none).
DecodedInstruction decode_instruction(const std::uint8_t* bytes, std::uint32_t address,
                                      int saved_bank);

// The one rule for the target of a jump, branch or call: it never leaves the
// bank of the instruction, except a long one after a ROMBNK.
std::uint32_t jump_target(std::uint32_t address, int total_length, const OpcodeEntry& row,
                          std::uint8_t opcode, const std::uint8_t* operands, int saved_bank);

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
  // Decodes the instruction and keeps the bank it selects for the next one.
  DecodedInstruction decode(const std::uint8_t* bytes, std::uint32_t address) {
    DecodedInstruction instruction = decode_instruction(bytes, address, take());
    bank_ = instruction.bank;
    return instruction;
  }

 private:
  int bank_ = -1;
};

}  // namespace ostrak
