#include "decode/instruction.h"

#include "driver/memory.h"

namespace ostrak {

namespace {
constexpr std::uint8_t PREFIX_BYTE = 0xFE;
constexpr std::uint32_t BANK_BITS = 0xF0000;
constexpr std::uint32_t OFFSET_BITS = 0xFFFF;

// A target never leaves the bank of the instruction: only the low 16 bits take
// the offset.
std::uint32_t in_bank(std::uint32_t next, std::int32_t offset, std::uint32_t bank_bits) {
  return ((next + static_cast<std::uint32_t>(offset)) & OFFSET_BITS) | bank_bits;
}
}  // namespace

Instruction decode_instruction(const std::uint8_t* bytes) {
  Instruction instruction;
  // A 0xFE is only a prefix for the rows that accept one; before any other
  // opcode it is the one-byte SIGN, and the next byte starts a new instruction.
  if (bytes[0] == PREFIX_BYTE) {
    const std::uint8_t flags = opcode_entry(bytes[1]).flags;
    instruction.prefixed = (flags & (OPF_SIGNED | OPF_ALT_STACK)) != 0;
  }
  const std::size_t opcode_index = instruction.prefixed ? 1 : 0;
  instruction.opcode = bytes[opcode_index];
  instruction.row = &opcode_entry(instruction.opcode);
  instruction.operands = bytes + opcode_index + 1;
  // Indexed rows are at least three bytes long, so byte 1 is part of the instruction.
  instruction.long_offset =
      instruction.row->mode() == MODE_INDEXED && (instruction.operands[0] & 1) != 0;
  instruction.total_length =
      instruction.row->length + (instruction.long_offset ? 1 : 0) + (instruction.prefixed ? 1 : 0);
  return instruction;
}

std::uint32_t jump_target(std::uint32_t address, int total_length, std::uint8_t opcode,
                          const std::uint8_t* operands, int saved_bank) {
  const std::uint32_t next = address + static_cast<std::uint32_t>(total_length);
  const std::uint32_t own_bank = address & BANK_BITS;
  if (opcode >= 0x20 && opcode <= 0x2F) {
    // 11-bit two's complement: opcode bits 0-2 are the high bits, bit 2 the sign.
    std::int32_t offset = (opcode & 7) * 256 + operands[0];
    if ((opcode & 4) != 0) offset -= 2048;
    return in_bank(next, offset, own_bank);
  }
  if (opcode >= 0xD0 && opcode <= 0xDF) {
    return in_bank(next, static_cast<std::int8_t>(operands[0]), own_bank);
  }
  if ((opcode >= 0x30 && opcode <= 0x3F) || opcode == 0xE0) {
    return in_bank(next, static_cast<std::int8_t>(operands[1]), own_bank);
  }
  if (opcode == 0xE7 || opcode == 0xEF) {
    const std::int32_t word = little_endian_word(operands);
    const std::uint32_t bank_bits =
        saved_bank >= 0 ? (static_cast<std::uint32_t>(saved_bank) & 0x0F) << 16 : own_bank;
    return in_bank(next, word, bank_bits);
  }
  // Not a jump, branch or call: there is no target but the instruction itself.
  return address;
}

}  // namespace ostrak
