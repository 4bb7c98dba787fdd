// Holds the opcode table against the rules of the instruction set rather than
// against a second copy of its rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "decode/decoder.h"
#include "decode/opcode_table.h"

namespace ostrak {
namespace {

// The name a signed prefix gives a row.
std::string signed_name(std::string_view plain) {
  std::string name(1, 'S');
  name.append(plain);
  return name;
}

const std::set<int> INVALID_OPCODES = {0x04, 0x0B, 0x14, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0xC1,
                                       0xC5, 0xCD, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE8,
                                       0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xF7};

TEST(OpcodeTable, InvalidRowsAreExactlyTheListedOpcodes) {
  for (int opcode = 0; opcode < 256; ++opcode) {
    SCOPED_TRACE(opcode);
    const OpcodeEntry& row = OPCODE_TABLE[static_cast<std::size_t>(opcode)];
    EXPECT_EQ(row.invalid(), INVALID_OPCODES.count(opcode) != 0);
    if (row.invalid()) {
      EXPECT_EQ(row.length, 1);
      EXPECT_EQ(row.operand_count, 0);
      EXPECT_EQ(row.flags, 0);
      EXPECT_EQ(row.shape, SHAPE_NONE);
      EXPECT_EQ(row.mnemonic, "");
    } else {
      EXPECT_FALSE(row.mnemonic.empty());
      EXPECT_LE(row.mnemonic.size(), 6u);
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
      int flags = 0;
      if (mode == MODE_INDEXED) ++length;
      if (mode == MODE_IMMEDIATE && word_immediate) {
        ++length;
        flags |= OPF_WORD_IMM;
      }
      if (is_signed) flags |= OPF_SIGNED;
      EXPECT_EQ(row.mnemonic, name);
      EXPECT_EQ(row.prefixed_mnemonic, is_signed ? signed_name(name) : "");
      EXPECT_EQ(row.mode, mode);
      EXPECT_EQ(row.length_rule, mode == MODE_INDEXED ? LENGTH_LONG_OFFSET : LENGTH_FIXED);
      EXPECT_EQ(row.shape, SHAPE_GENERAL);
      EXPECT_EQ(row.flow, FLOW_NEXT);
      EXPECT_EQ(row.operand_count, operands);
      EXPECT_EQ(row.length, length);
      EXPECT_EQ(row.flags, flags);
    }
  }
}

// A prefix renames exactly the rows that accept one, and a row that accepts
// the alternate stack is named for it.
TEST(OpcodeTable, PrefixedNamesBelongToThePrefixRows) {
  const std::set<std::string> alternate_names = {"CALLALT",  "POPPALT", "POPALT",   "PUSHALT",
                                                 "PUSHPALT", "RETALT",  "RETEIALT", "SCALLALT"};
  std::set<std::string> seen;
  for (int opcode = 0; opcode < 256; ++opcode) {
    SCOPED_TRACE(opcode);
    const OpcodeEntry& row = OPCODE_TABLE[static_cast<std::size_t>(opcode)];
    EXPECT_EQ(row.prefixed_mnemonic.empty(), !row.takes_prefix());
    EXPECT_LE(row.prefixed_mnemonic.size(), 8u);
    if ((row.flags & OPF_SIGNED) != 0) {
      EXPECT_EQ(row.prefixed_mnemonic, signed_name(row.mnemonic));
    } else if ((row.flags & OPF_ALT_STACK) != 0) {
      seen.insert(std::string(row.prefixed_mnemonic));
    }
  }
  EXPECT_EQ(seen, alternate_names);
}

// No opcode, with or without a prefix and with either offset size, decodes
// to more than seven bytes.
TEST(OpcodeTable, NoInstructionIsLongerThanSevenBytes) {
  int longest = 0;
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (const std::uint8_t index : {std::uint8_t{0x30}, std::uint8_t{0x31}}) {
      const std::uint8_t plain[8] = {static_cast<std::uint8_t>(opcode), index};
      const std::uint8_t prefixed[8] = {0xFE, static_cast<std::uint8_t>(opcode), index};
      longest = std::max({longest, int{decode_instruction(plain, 0x2000, -1).length},
                          int{decode_instruction(prefixed, 0x2000, -1).length}});
    }
  }
  EXPECT_EQ(longest, 7);
}

}  // namespace
}  // namespace ostrak
