// Holds the opcode table against the rules of the instruction set rather than
// against a second copy of its rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/instruction.h"
#include "decode/opcode_table.h"

namespace ostrak {
namespace {

const std::set<int> INVALID_OPCODES = {0x04, 0x0B, 0x14, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0xC1,
                                       0xC5, 0xCD, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE8,
                                       0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF7};

std::string trimmed(std::string_view name) {
  return std::string(name.substr(0, name.find_last_not_of(' ') + 1));
}

TEST(OpcodeTable, InvalidRowsAreExactlyTheListedOpcodes) {
  for (int opcode = 0; opcode < 256; ++opcode) {
    SCOPED_TRACE(opcode);
    const OpcodeEntry& row = OPCODE_TABLE[static_cast<std::size_t>(opcode)];
    if (INVALID_OPCODES.count(opcode) != 0) {
      EXPECT_EQ(row.length, 1);
      EXPECT_EQ(row.operand_count, 0);
      EXPECT_EQ(row.flags, OPF_INVALID);
      EXPECT_EQ(row.name(), "      ");
    } else {
      EXPECT_EQ(row.flags & OPF_INVALID, 0);
      EXPECT_NE(row.name()[0], ' ');
      EXPECT_GE(row.length, 1);
      EXPECT_LE(row.length, 5);
    }
  }
}

// Groups of four at 0x40-0xBF: the offset in the group is the mode, the
// length follows from the operand count, the mode and the immediate's size.
TEST(OpcodeTable, ArithmeticGroupsFollowTheGroupRule) {
  const char* const groups[32] = {"AN3W", "AD3W", "SB3W", "ML3W",  "AN3B", "AD3B", "SB3B", "ML3B",
                                  "AN2W", "AD2W", "SB2W", "ML2W",  "AN2B", "AD2B", "SB2B", "ML2B",
                                  "ORRW", "XRW",  "CMPW", "DIVW",  "ORRB", "XRB",  "CMPB", "DIVB",
                                  "LDW",  "ADCW", "SBBW", "LDZBW", "LDB",  "ADCB", "SBBB", "LDSBW"};
  const std::set<std::string> signed_groups = {"ML3W", "ML3B", "ML2W", "ML2B", "DIVW", "DIVB"};
  for (int group = 0; group < 32; ++group) {
    const std::string name = groups[group];
    const int operands = name.find('3') != std::string::npos ? 3 : 2;
    const bool word_immediate = name.back() == 'W' && name != "LDZBW" && name != "LDSBW";
    const bool is_signed = signed_groups.count(name) != 0;
    for (int mode = 0; mode < 4; ++mode) {
      const int opcode = 0x40 + 4 * group + mode;
      SCOPED_TRACE(name + " opcode " + std::to_string(opcode));
      const OpcodeEntry& row = OPCODE_TABLE[static_cast<std::size_t>(opcode)];
      int length = operands == 3 ? 4 : 3;
      int flags = mode;
      if (mode == MODE_INDEXED) ++length;
      if (mode == MODE_IMMEDIATE && word_immediate) {
        ++length;
        flags |= OPF_WORD_IMM;
      }
      if (is_signed) flags |= OPF_SIGNED;
      EXPECT_EQ(trimmed(row.name()), name);
      EXPECT_EQ(row.operand_count, operands);
      EXPECT_EQ(row.length, length);
      EXPECT_EQ(row.flags, flags);
    }
  }
}

TEST(OpcodeTable, RowsThatBreakThePattern) {
  struct Case {
    int opcode;
    const char* name;
    int length;
    int operand_count;
    int flags;
  };
  const Case cases[] = {
      {0x00, "SKP", 2, 1, 0x00},
      {0x01, "CLRW", 2, 1, OPF_DEST},
      {0x08, "SHRW", 3, 2, OPF_SHIFT},
      {0x0F, "NORM", 3, 2, 0x00},
      {0x10, "ROMBNK", 2, 1, MODE_IMMEDIATE},
      {0x17, "INCB", 2, 1, OPF_DEST},
      {0x1A, "ASRB", 3, 2, OPF_SHIFT},
      {0x20, "SJMP", 2, 1, 0x00},
      {0x27, "SJMP", 2, 1, 0x00},
      {0x28, "SCALL", 2, 1, OPF_ALT_STACK},
      {0x2F, "SCALL", 2, 1, OPF_ALT_STACK},
      {0x30, "JNB", 3, 1, 0x00},
      {0x3F, "JB", 3, 1, 0x00},
      {0xC3, "STW", 4, 2, MODE_INDEXED},
      {0xC6, "STB", 3, 2, MODE_INDIRECT},
      {0xC8, "PUSHW", 2, 1, OPF_ALT_STACK},
      {0xC9, "PUSHW", 3, 1, OPF_WORD_IMM | MODE_IMMEDIATE},
      {0xCA, "PUSHW", 2, 1, OPF_ALT_STACK | MODE_INDIRECT},
      {0xCB, "PUSHW", 3, 1, OPF_ALT_STACK | MODE_INDEXED},
      {0xCC, "POPW", 2, 1, OPF_ALT_STACK},
      {0xCF, "POPW", 3, 1, OPF_ALT_STACK | MODE_INDEXED},
      {0xD0, "JNST", 2, 1, 0x00},
      {0xDF, "JE", 2, 1, 0x00},
      {0xE0, "DJNZ", 3, 1, 0x00},
      {0xE7, "JUMP", 3, 1, 0x00},
      {0xEF, "CALL", 3, 1, OPF_ALT_STACK},
      {0xF0, "RET", 1, 0, OPF_ALT_STACK},
      {0xF3, "POPP", 1, 0, OPF_ALT_STACK},
      {0xF4, "BANK0", 1, 0, 0x00},
      {0xFD, "BANK3", 1, 0, 0x00},
      {0xFE, "SIGN", 1, 0, 0x00},
      {0xFF, "NOP", 1, 0, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpcodeEntry& row = opcode_entry(static_cast<std::uint8_t>(c.opcode));
    EXPECT_EQ(trimmed(row.name()), c.name);
    EXPECT_EQ(row.length, c.length);
    EXPECT_EQ(row.operand_count, c.operand_count);
    EXPECT_EQ(row.flags, c.flags);
  }
}

// Every row that accepts a prefix has exactly one renaming pair, and each pair
// renames just its own rows (the immediate PUSHW shares a name but takes no prefix).
TEST(OpcodeTable, PrefixedMnemonicsCoverExactlyThePrefixRows) {
  const std::vector<std::vector<int>> renamed = {{0x9C, 0x9D, 0x9E, 0x9F},
                                                 {0x8C, 0x8D, 0x8E, 0x8F},
                                                 {0x7C, 0x7D, 0x7E, 0x7F},
                                                 {0x6C, 0x6D, 0x6E, 0x6F},
                                                 {0x5C, 0x5D, 0x5E, 0x5F},
                                                 {0x4C, 0x4D, 0x4E, 0x4F},
                                                 {0xEF},
                                                 {0xF3},
                                                 {0xCC, 0xCE, 0xCF},
                                                 {0xC8, 0xCA, 0xCB},
                                                 {0xF2},
                                                 {0xF0},
                                                 {0xF1},
                                                 {0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F}};
  std::vector<std::vector<int>> found(PREFIXED_MNEMONICS.size());
  for (int opcode = 0; opcode < 256; ++opcode) {
    SCOPED_TRACE(opcode);
    const OpcodeEntry& row = OPCODE_TABLE[static_cast<std::size_t>(opcode)];
    if ((row.flags & (OPF_SIGNED | OPF_ALT_STACK)) == 0) continue;
    int matches = 0;
    for (std::size_t pair = 0; pair < PREFIXED_MNEMONICS.size(); ++pair) {
      if (PREFIXED_MNEMONICS[pair].plain != row.name()) continue;
      ++matches;
      found[pair].push_back(opcode);
    }
    EXPECT_EQ(matches, 1);
  }
  EXPECT_EQ(found, renamed);
  for (const PrefixedMnemonic& pair : PREFIXED_MNEMONICS) {
    EXPECT_EQ(pair.plain.size(), 6u);
    EXPECT_EQ(pair.alternate.size(), 8u);
  }
  EXPECT_EQ(find_alternate("PUSHW "), std::optional<std::string_view>("PUSHALT "));
  EXPECT_EQ(find_alternate("RETEI "), std::optional<std::string_view>("RETEIALT"));
  EXPECT_EQ(find_alternate("PUSHW"), std::nullopt);
  EXPECT_EQ(find_alternate("PUSH  "), std::nullopt);
  EXPECT_EQ(find_alternate("LDW   "), std::nullopt);
}

// No opcode, with or without a prefix and with either offset size, decodes
// to more than seven bytes.
TEST(OpcodeTable, NoInstructionIsLongerThanSevenBytes) {
  int longest = 0;
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (const std::uint8_t index : {std::uint8_t{0x30}, std::uint8_t{0x31}}) {
      const std::uint8_t plain[8] = {static_cast<std::uint8_t>(opcode), index};
      const std::uint8_t prefixed[8] = {0xFE, static_cast<std::uint8_t>(opcode), index};
      longest = std::max({longest, decode_instruction(plain).total_length,
                          decode_instruction(prefixed).total_length});
    }
  }
  EXPECT_EQ(longest, 7);
}

}  // namespace
}  // namespace ostrak
