// Every opcode, plain and after 0xFE, through the decoder, the printer and the
// label pass: the three readers of an instruction must agree on it.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decode/decoder.h"
#include "decode/instruction_formatter.h"
#include "decode/label_pass.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"
#include "image/memory.h"
#include "text/listing_lines.h"

namespace ostrak {
namespace {

constexpr std::uint32_t AT = 0x82000;

// The length the instruction-set groups give a row, independently of its
// `length` column.
int group_length(const OpcodeEntry& row) {
  switch (row.shape) {
    case SHAPE_NONE:
      return 1;
    case SHAPE_REL8:
    case SHAPE_REL11:
    case SHAPE_BANK:
      return 2;
    case SHAPE_LONG16:
    case SHAPE_BIT_REL8:
    case SHAPE_REG_REL8:
    case SHAPE_SHIFT:
      return 3;
    case SHAPE_GENERAL:
      break;
  }
  const bool word_immediate = row.mode == MODE_IMMEDIATE && (row.flags & OPF_WORD_IMM) != 0;
  return 1 + row.operand_count + (word_immediate ? 1 : 0) + (row.mode == MODE_INDEXED ? 1 : 0);
}

struct Sample {
  std::vector<std::uint8_t> bytes;
  std::string what;
};

// Each opcode with a short and a long index byte, with and without the prefix.
std::vector<Sample> samples() {
  std::vector<Sample> all;
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (const bool prefix : {false, true}) {
      for (const std::uint8_t index : {std::uint8_t{0x30}, std::uint8_t{0x31}}) {
        Sample sample;
        if (prefix) sample.bytes.push_back(PREFIX_BYTE);
        sample.bytes.push_back(static_cast<std::uint8_t>(opcode));
        for (const std::uint8_t b : {index, std::uint8_t{0x9A}, std::uint8_t{0x42},
                                     std::uint8_t{0x44}, std::uint8_t{0x46}, std::uint8_t{0x48}}) {
          sample.bytes.push_back(b);
        }
        std::ostringstream name;
        name << (prefix ? "FE " : "") << std::hex << opcode << " index " << int{index};
        sample.what = name.str();
        all.push_back(sample);
      }
    }
  }
  return all;
}

class EveryOpcode : public ::testing::Test {
 protected:
  EveryOpcode() { symbols.load_predefined_symbols(); }

  SymbolTable symbols;
  std::ostringstream err;
  DisasmMemory memory;
};

TEST_F(EveryOpcode, DecoderPrinterAndLabelPassAgree) {
  const std::regex code_label("L[0-9A-F]{5}");
  for (const Sample& sample : samples()) {
    SCOPED_TRACE(sample.what);
    for (std::size_t i = 0; i < sample.bytes.size(); ++i) {
      memory.data()[AT + i] = sample.bytes[i];
    }
    const DecodedInstruction decoded = decode_instruction(memory.at(AT), AT, -1);
    const OpcodeEntry& row = *decoded.row;

    // Length: the group rule, one more for a long offset, one more for a prefix.
    const bool prefixed = sample.bytes[0] == PREFIX_BYTE && row.takes_prefix();
    EXPECT_EQ(decoded.prefixed, prefixed);
    const bool long_offset =
        row.length_rule == LENGTH_LONG_OFFSET && (sample.bytes[prefixed ? 2 : 1] & 1) != 0;
    EXPECT_EQ(row.length, group_length(row));
    EXPECT_EQ(decoded.length, group_length(row) + (long_offset ? 1 : 0) + (prefixed ? 1 : 0));
    EXPECT_EQ(decoded.has_target(),
              row.flow == FLOW_JUMP || row.flow == FLOW_BRANCH || row.flow == FLOW_CALL);

    // The printer writes a code label exactly for the decoder's target.
    InstructionFormatter formatter(symbols, err);
    LinePool pool;
    EXPECT_EQ(formatter.format_code(memory.at(AT), AT, true, pool), decoded.length);
    const std::string operands =
        pool.line(0).size() > OPERAND_COLUMN ? pool.line(0).substr(OPERAND_COLUMN) : "";
    std::smatch label;
    if (decoded.has_target()) {
      std::ostringstream expected;
      expected << 'L' << std::uppercase << std::hex << decoded.target;
      ASSERT_TRUE(std::regex_search(operands, label, code_label)) << operands;
      EXPECT_EQ(label.str(), expected.str());
    } else {
      EXPECT_FALSE(std::regex_search(operands, label, code_label)) << operands;
    }

    // The label pass records exactly that target, with the decoder's kind.
    CommandTable commands;
    CommandEntry entry;
    entry.kind = CMD_CODE;
    entry.start = static_cast<std::int32_t>(AT);
    entry.end = static_cast<std::int32_t>(AT);
    commands.append(entry);
    LabelMap labels;
    JumpCallTable refs;
    build_labels(commands, memory, labels, refs, err);
    if (decoded.has_target()) {
      ASSERT_EQ(refs.refs().size(), 1u);
      EXPECT_EQ(refs.refs()[0].target(), decoded.target);
      EXPECT_EQ(refs.refs()[0].source, AT);
      EXPECT_EQ(refs.refs()[0].ref_type(), decoded.ref_type);
      EXPECT_TRUE(labels.is_label(decoded.target));
    } else {
      EXPECT_TRUE(refs.refs().empty());
    }
  }
  EXPECT_EQ(err.str(), "");
}

}  // namespace
}  // namespace ostrak
