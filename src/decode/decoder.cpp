/*
 * Turns the bytes of one instruction into operands in listing order, and works out where jumps,
 * branches and calls go. decode_instruction first has the header's decode_flow settle the row,
 * prefix, length and target; the row's shape then decides how the operand bytes are read.
 * decode_flow takes its targets from jump_target here, so passes that want only the flow and those
 * that want operands agree on them. No state is kept between calls: the bank of an earlier ROMBNK
 * comes in as saved_bank.
 */
#include "decode/decoder.h"

#include "image/memory.h"

namespace ostrak {

namespace {

constexpr std::uint32_t OFFSET_BITS = 0xFFFF;
constexpr std::uint8_t SHIFT_REGISTER_FROM = 16;

// The mask drops a carry out of the low 16 bits: next 0x1FFFE plus 5 in bank 1 gives 0x10003, not
// 0x20003. bank_bits must already be shifted into place.
std::uint32_t in_bank(std::uint32_t next, std::int32_t offset, std::uint32_t bank_bits) {
  return ((next + static_cast<std::uint32_t>(offset)) & OFFSET_BITS) | bank_bits;
}

// The braces fill Operand by position, so their order must follow its fields.
Operand register_operand(std::uint8_t reg, bool write) {
  return {OPERAND_REGISTER, reg, write, false, 0, 0};
}

Operand value_operand(OperandKind kind, std::uint32_t value, std::uint8_t size = 0) {
  return {kind, 0, false, false, size, value};
}

// The operand the addressing mode shapes, and how many bytes it takes.
Operand shaped_operand(const OpcodeEntry& row, const std::uint8_t* bytes, bool long_offset,
                       std::size_t& used) {
  Operand operand{};
  switch (row.mode) {
    case MODE_DIRECT:
      used = 1;
      // Only a lone operand can be the destination here; with two or three, decode_general puts
      // the destination in slot 0.
      return register_operand(bytes[0], row.operand_count == 1 && (row.flags & OPF_DEST) != 0);
    case MODE_IMMEDIATE:
      if ((row.flags & OPF_WORD_IMM) != 0) {
        used = 2;
        return value_operand(OPERAND_IMMEDIATE, little_endian_word(bytes), 2);
      }
      used = 1;
      return value_operand(OPERAND_IMMEDIATE, bytes[0], 1);
    case MODE_INDIRECT:
      used = 1;
      operand.kind = OPERAND_INDIRECT;
      // Bit 0 is the auto-increment flag, not part of the register: 0x31 means register 0x30 with
      // auto-increment.
      operand.reg = static_cast<std::uint8_t>(bytes[0] & 0xFE);
      operand.auto_increment = (bytes[0] & 1) != 0;
      return operand;
    case MODE_INDEXED:
      // The index register's byte comes before the offset and is counted in used.
      used = long_offset ? 3 : 2;
      operand =
          value_operand(OPERAND_INDEXED, long_offset ? little_endian_word(bytes + 1) : bytes[1],
                        long_offset ? 2 : 1);
      operand.reg = static_cast<std::uint8_t>(bytes[0] & 0xFE);
      return operand;
  }
  return operand;
}

// The registers before the shaped operand (destination first) follow it in
// the instruction's bytes.
void decode_general(DecodedInstruction& out, const std::uint8_t* bytes) {
  const OpcodeEntry& row = *out.row;
  std::size_t used = 0;
  const Operand shaped = shaped_operand(row, bytes, out.long_offset, used);
  // With used = 1, bytes 30 32 34 are shaped operand, source and destination, and are listed as
  // 34, 32, 30.
  if (row.operand_count == 3) {
    out.operands[0] = register_operand(bytes[used + 1], true);
    out.operands[1] = register_operand(bytes[used], false);
  } else if (row.operand_count == 2) {
    out.operands[0] = register_operand(bytes[used], true);
  }
  out.operand_count = static_cast<std::uint8_t>(row.operand_count);
  // The check keeps a row without operands from indexing slot -1.
  if (out.operand_count > 0) out.operands[out.operand_count - 1] = shaped;
}

}  // namespace

std::uint32_t jump_target(std::uint32_t address, int total_length, const OpcodeEntry& row,
                          std::uint8_t opcode, const std::uint8_t* operands, int saved_bank) {
  const std::uint32_t next = address + static_cast<std::uint32_t>(total_length);
  const std::uint32_t own_bank = address & BANK_BITS;
  switch (row.shape) {
    case SHAPE_REL11: {
      // 11-bit two's complement: opcode bits 0-2 are the high bits, bit 2 the sign.
      std::int32_t offset = (opcode & 7) * 256 + operands[0];
      // Opcode 0x2F with byte 0xFE gives 7 * 256 + 254 = 2046, less 2048 is -2. The range is -1024
      // to 1023.
      if ((opcode & 4) != 0) offset -= 2048;
      return in_bank(next, offset, own_bank);
    }
    case SHAPE_REL8:
      // The cast makes the byte signed: 0xFE is -2, not 254.
      return in_bank(next, static_cast<std::int8_t>(operands[0]), own_bank);
    case SHAPE_BIT_REL8:
    case SHAPE_REG_REL8:
      // Byte 0 is the register, so the offset is byte 1.
      return in_bank(next, static_cast<std::int8_t>(operands[1]), own_bank);
    case SHAPE_LONG16: {
      const std::uint32_t bank_bits =
          saved_bank >= 0 ? (static_cast<std::uint32_t>(saved_bank) & 0x0F) << 16 : own_bank;
      // The unsigned word needs no sign handling, as the sum wraps at 16 bits: 0xFFFD acts as -3.
      return in_bank(next, little_endian_word(operands), bank_bits);
    }
    default:
      // Not a jump, branch or call: there is no target but the instruction itself.
      return address;
  }
}

DecodedInstruction decode_instruction(const std::uint8_t* bytes, std::uint32_t address,
                                      int saved_bank) {
  DecodedInstruction out;
  // This must come first: the cases below use the row, target, bank and operand_bytes it sets.
  // operand_bytes points into the caller's buffer, which must outlive any use of it.
  decode_flow(out, bytes, address, saved_bank);
  const OpcodeEntry& row = *out.row;
  const std::uint8_t* operands = out.operand_bytes;
  switch (row.shape) {
    case SHAPE_NONE:
      break;
    case SHAPE_GENERAL:
      decode_general(out, operands);
      break;
    case SHAPE_REL8:
    case SHAPE_REL11:
    case SHAPE_LONG16:
      out.operand_count = 1;
      out.operands[0] = value_operand(OPERAND_TARGET, out.target);
      break;
    case SHAPE_BIT_REL8:
      out.operand_count = 3;
      out.operands[0] = register_operand(operands[0], false);
      out.operands[1] = value_operand(OPERAND_BIT, out.opcode & 7u);
      out.operands[2] = value_operand(OPERAND_TARGET, out.target);
      break;
    case SHAPE_REG_REL8:
      out.operand_count = 2;
      out.operands[0] = register_operand(operands[0], true);
      out.operands[1] = value_operand(OPERAND_TARGET, out.target);
      break;
    case SHAPE_SHIFT:
      out.operand_count = 2;
      // The count byte comes first in the code, but the shifted register is listed first.
      out.operands[0] = register_operand(operands[1], true);
      // Counts 0-15 are immediate; from 16 on the byte names the count's register.
      out.operands[1] = operands[0] >= SHIFT_REGISTER_FROM
                            ? register_operand(operands[0], false)
                            : value_operand(OPERAND_IMMEDIATE, operands[0], 1);
      break;
    case SHAPE_BANK:
      out.operand_count = 1;
      out.operands[0] = value_operand(OPERAND_BANK, static_cast<std::uint32_t>(out.bank));
      break;
  }
  return out;
}

}  // namespace ostrak
