/*
 * Checks instruction decoding against tables of raw bytes: which bytes form one instruction, how
 * long it is, and where a jump or call leads. Each table case is padded to eight bytes and handed
 * to decode_instruction with an address and a bank, where -1 stands for no bank from a ROMBNK
 * before it. The length and target tests work on local byte vectors, while the last test reads
 * from a DisasmMemory to reach the top of the address range.
 */
#include "decode/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/memory.h"

namespace ostrak {
namespace {

TEST(DecodeInstruction, PrefixRecognitionAndLength) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool prefixed;
    std::uint8_t opcode;
    int length;
  };
  // 0xFE joins the next byte only if that opcode takes a prefix; otherwise it is an instruction of
  // its own, so FE C9 34 12 has opcode 0xFE and length 1. Bit 0 of the index byte adds a second
  // offset byte in indexed modes: 4F with 31 gives 7 bytes, with 30 it gives 6.
  const Case cases[] = {
      {"FE before immediate PUSHW is SIGN", {0xFE, 0xC9, 0x34, 0x12}, false, 0xFE, 1},
      {"FE before FE is SIGN", {0xFE, 0xFE, 0x4C}, false, 0xFE, 1},
      {"FE before ROMBNK is SIGN", {0xFE, 0x10, 0x01}, false, 0xFE, 1},
      {"FE before an invalid opcode is SIGN", {0xFE, 0x04}, false, 0xFE, 1},
      {"FE before a plain jump is SIGN", {0xFE, 0xE7, 0x00, 0x10}, false, 0xFE, 1},
      {"signed indexed multiply, long offset",
       {0xFE, 0x4F, 0x31, 0x20, 0x01, 0x36, 0x38},
       true,
       0x4F,
       7},
      {"signed indexed multiply, short offset",
       {0xFE, 0x4F, 0x30, 0x20, 0x36, 0x38},
       true,
       0x4F,
       6},
      {"signed direct divide", {0xFE, 0x9C, 0x30, 0x32}, true, 0x9C, 4},
      {"alternate-stack indirect PUSHW", {0xFE, 0xCA, 0x24}, true, 0xCA, 3},
      {"alternate-stack POPW", {0xFE, 0xCC, 0x30}, true, 0xCC, 3},
      {"alternate-stack indexed POPW, long", {0xFE, 0xCF, 0x23, 0x10, 0x20}, true, 0xCF, 5},
      {"alternate-stack CALL", {0xFE, 0xEF, 0x00, 0x10}, true, 0xEF, 4},
      {"alternate-stack RET", {0xFE, 0xF0}, true, 0xF0, 2},
      {"indexed LDW, long offset", {0xA3, 0x31, 0x34, 0x12, 0x40}, false, 0xA3, 5},
      {"indexed LDW, short offset", {0xA3, 0x30, 0x10, 0x40}, false, 0xA3, 4},
      {"indirect LDW ignores bit 0 for length", {0xA2, 0x31, 0x40}, false, 0xA2, 3},
      {"immediate LDW takes a word", {0xA1, 0x34, 0x12, 0x30}, false, 0xA1, 4},
      {"immediate LDZBW takes a byte", {0xAD, 0x34, 0x30}, false, 0xAD, 3},
      {"invalid opcode is one byte", {0xE8, 0x31, 0x31}, false, 0xE8, 1},
      {"0xEF is CALL", {0xEF, 0x00, 0x10}, false, 0xEF, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = c.bytes;
    bytes.resize(8, 0);
    const DecodedInstruction instruction = decode_instruction(bytes.data(), 0x2000, -1);
    EXPECT_EQ(instruction.prefixed, c.prefixed);
    EXPECT_EQ(instruction.opcode, c.opcode);
    // Compares addresses, so the decoder has to point at the table's own entry; a copy with equal
    // contents fails.
    EXPECT_EQ(instruction.row, &opcode_entry(c.opcode));
    EXPECT_EQ(instruction.length, c.length);
  }
}

std::uint32_t target_of(std::uint32_t address, std::vector<std::uint8_t> bytes, int bank = -1) {
  bytes.resize(8, 0);
  const DecodedInstruction instruction = decode_instruction(bytes.data(), address, bank);
  EXPECT_TRUE(instruction.has_target());
  return instruction.target;
}

TEST(JumpTarget, ShortRelativeAndLongTargets) {
  struct Case {
    const char* what;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    int bank;
    std::uint32_t target;
  };
  // Offsets count from the end of the instruction, and the sum stays in its 64K bank: 24 00 at
  // 0x30100 is 0x30102 - 1024 = 0x2FD02, which wraps to 0x3FD02. A bank other than -1 replaces the
  // bank of a long target: 0x0201D + 3 + 0x1000 = 0x03020 becomes 0x13020.
  const Case cases[] = {
      {"SJMP to itself", 0x02100, {0x27, 0xFE}, -1, 0x02100},
      {"SJMP, largest forward offset", 0x02100, {0x23, 0xFF}, -1, 0x02102 + 1023},
      {"SJMP -1024", 0x2F000, {0x24, 0x00}, -1, 0x2EC02},
      {"SJMP -1024 wraps to the top of its bank", 0x30100, {0x24, 0x00}, -1, 0x3FD02},
      {"SCALL", 0x02029, {0x2C, 0x10}, -1, 0x01C3B},
      {"alternate-stack SCALL counts the prefix", 0x02029, {0xFE, 0x2C, 0x10}, -1, 0x01C3C},
      {"conditional jump back", 0x02013, {0xD7, 0xF0}, -1, 0x02005},
      {"conditional jump wraps to the bottom of its bank", 0x1FFF0, {0xD7, 0x7F}, -1, 0x10071},
      {"JNB offset is byte 2", 0x02015, {0x37, 0x30, 0x10}, -1, 0x02028},
      {"JB backwards", 0x45000, {0x38, 0x30, 0x80}, -1, 0x44F83},
      {"DJNZ to itself", 0x02018, {0xE0, 0x40, 0xFD}, -1, 0x02018},
      {"JUMP wraps within its bank", 0x8FFF0, {0xE7, 0x20, 0x00}, -1, 0x80013},
      {"CALL after ROMBNK takes the bank", 0x0201D, {0xEF, 0x00, 0x10}, 1, 0x13020},
      {"ROMBNK 0 moves a JUMP out of bank 2", 0x21000, {0xE7, 0x00, 0x10}, 0, 0x02003},
      {"alternate-stack CALL counts the prefix", 0x92000, {0xFE, 0xEF, 0xFC, 0xFF}, -1, 0x92000},
      {"a saved bank does not move a short jump", 0x21000, {0x20, 0x10}, 8, 0x21012},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(target_of(c.address, c.bytes, c.bank), c.target);
  }
}

// The memory keeps zero bytes after its top, so an instruction at the last
// address decodes with zero operands and reads nothing outside the memory.
TEST(DecodeInstruction, OperandsBeyondTheTopReadAsZero) {
  DisasmMemory memory;
  memory.data()[0xFFFFF] = 0xFE;
  memory.data()[0xFFFFE] = 0xE7;
  const DecodedInstruction at_top = decode_instruction(memory.at(0xFFFFF), 0xFFFFF, -1);
  EXPECT_EQ(at_top.opcode, 0xFE);  // followed by 0x00: SIGN
  EXPECT_EQ(at_top.length, 1);
  const DecodedInstruction jump = decode_instruction(memory.at(0xFFFFE), 0xFFFFE, -1);
  EXPECT_EQ(jump.length, 3);
  // The offset is the 0xFE at the last address and a zero beyond it, 0x00FE; the end of the jump,
  // 0x100001, wraps to 0xF0001, and the sum is 0xF00FF.
  EXPECT_EQ(jump.target, 0xF00FFu);
}

}  // namespace
}  // namespace ostrak
