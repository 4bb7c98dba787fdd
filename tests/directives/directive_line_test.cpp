/*
 * Checks the directive text format in both directions. The first two tests compare the strings
 * built by the line writers with exact expected text. The fixture tests then pass such lines
 * through DirectiveParser and compare the filled tables with the values that went in, so a changed
 * column or keyword has to change in writer and parser together.
 */
#include "directives/directive_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <variant>

#include "directives/directive_parser.h"

namespace ostrak {
namespace {

// The keyword is padded to twelve columns and the address follows as five uppercase hex digits, so
// 0x260F becomes 0260F. An empty label name leaves no blank behind the address.
TEST(DirectiveLine, WritesTheFixedColumns) {
  struct Case {
    std::string written;
    std::string expected;
  };
  // A bank is one character counted up from '0', so 15 gives '?'. Function columns do not follow
  // the struct: after the rows come both byte counts, both scales and both signs, which puts
  // y_bytes 2 ahead of x_scale 0 in 03,01,02,00,04,0,1.
  const Case cases[] = {
      {region_line(CMD_CODE, 0x82000), "code        82000"},
      {region_line(CMD_BYTE, 0x0260F), "byte        0260F"},
      {region_line(CMD_IGNORE, 0xFFFFF), "ignore      FFFFF"},
      {bank_line(8, 0x2000), "bank8       02000"},
      {bank_line(15, 0x32000), "bank?       32000"},
      {label_line(0x82010, "Main_Loop"), "label       82010 Main_Loop"},
      {comment_line(COMMENT_LINE, 0x1ABCD, "x"), "commentl    1ABCD x"},
      {comment_line(COMMENT_TRAILING, 0x1ABCD, ";y"), "comment     1ABCD ;y"},
      {label_line(0x2000, ""), "label       02000"},
      {table_line(0x83000, {.cols = 4, .rows = 2, .entry_bytes = 1, .scale = 0, .sign = 0}),
       "table       83000 04,02,01,00,0"},
      {table_line(0x83000, {.cols = 11, .rows = 9, .entry_bytes = 2, .scale = 16, .sign = 1}),
       "table       83000 11,09,02,16,1"},
      {function_line(0x83010, {.rows = 3,
                               .x_bytes = 1,
                               .x_scale = 0,
                               .x_sign = 0,
                               .y_bytes = 2,
                               .y_scale = 4,
                               .y_sign = 1}),
       "function    83010 03,01,02,00,04,0,1"},
      {function_line(0x83010, {.rows = 99,
                               .x_bytes = 2,
                               .x_scale = -9,
                               .x_sign = 1,
                               .y_bytes = 2,
                               .y_scale = -1,
                               .y_sign = 0}),
       "function    83010 99,02,02,-9,-1,1,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

// The parser also takes "bytes" and "words", but the writer sticks to one spelling. The padded
// field ends where the address starts: five letters and seven blanks for ascii.
TEST(DirectiveLine, EveryKindHasOneWrittenKeyword) {
  EXPECT_EQ(region_keyword(CMD_BYTE), "byte");
  EXPECT_EQ(region_keyword(CMD_WORD), "word");
  EXPECT_EQ(region_keyword(CMD_FUNCTION), "function");
  EXPECT_EQ(region_field(CMD_ASCII), "ascii       ");
}

// What the writer writes, the parser reads back as it was meant.
class WrittenLinesRead : public ::testing::Test {
 protected:
  // The error stream is checked too, because a bad sign column only warns and still returns 0. A
  // failed ASSERT leaves this helper, not the calling test.
  void read(const std::string& text) {
    std::istringstream in(text);
    ASSERT_EQ(parser.read_directive_file(in), 0) << err.str();
    EXPECT_EQ(err.str(), "");
  }

  CommandTable commands;
  SymbolTable symbols;
  CommentStore comments;
  BankTable banks;
  std::ostringstream err;
  DirectiveParser parser{commands, symbols, comments, banks, err};
};

TEST_F(WrittenLinesRead, RegionsWithTheirParameters) {
  const TableParams table{.cols = 11, .rows = 9, .entry_bytes = 2, .scale = -3, .sign = 1};
  // The x and y values differ in each pair (1 and 2, 4 and -9, 1 and 0), so swapped columns would
  // show.
  const FunctionParams function{
      .rows = 7, .x_bytes = 1, .x_scale = 4, .x_sign = 1, .y_bytes = 2, .y_scale = -9, .y_sign = 0};
  const CommandKind kinds[] = {CMD_IGNORE, CMD_HEX, CMD_BYTE, CMD_WORD, CMD_ASCII, CMD_CODE};
  std::string text;
  for (const CommandKind kind : kinds) {
    // The kind's value is part of the address, so the check after reading ties each start to its
    // keyword.
    text += region_line(kind, 0x2000 + static_cast<std::uint32_t>(kind)) + "\n";
  }
  text += table_line(0x3000, table) + "\n" + function_line(0x3100, function) + "\n";
  read(text);
  ASSERT_EQ(commands.size(), 8u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(commands.entries()[k].kind, kinds[k]);
    EXPECT_EQ(commands.entries()[k].start, 0x2000 + kinds[k]);
  }
  const auto& read_table = std::get<TableParams>(commands.entries()[6].params);
  EXPECT_EQ(read_table.cols, table.cols);
  EXPECT_EQ(read_table.rows, table.rows);
  EXPECT_EQ(read_table.entry_bytes, table.entry_bytes);
  EXPECT_EQ(read_table.scale, table.scale);
  EXPECT_EQ(read_table.sign, table.sign);
  const auto& read_function = std::get<FunctionParams>(commands.entries()[7].params);
  EXPECT_EQ(read_function.rows, function.rows);
  EXPECT_EQ(read_function.x_bytes, function.x_bytes);
  EXPECT_EQ(read_function.x_scale, function.x_scale);
  EXPECT_EQ(read_function.x_sign, function.x_sign);
  EXPECT_EQ(read_function.y_bytes, function.y_bytes);
  EXPECT_EQ(read_function.y_scale, function.y_scale);
  EXPECT_EQ(read_function.y_sign, function.y_sign);
}

// "before" gains a semicolon when read, while ";after" already has one and comes back unchanged.
TEST_F(WrittenLinesRead, BanksNamesAndComments) {
  read(bank_line(10, 0x42000) + "\n" + label_line(0x82010, "Main_Loop") + "\n" +
       comment_line(COMMENT_LINE, 0x82010, "before") + "\n" +
       comment_line(COMMENT_TRAILING, 0x82010, ";after") + "\n");
  EXPECT_EQ(banks.offsets[10], 0x42000);
  EXPECT_EQ(symbols.find_symbol(0x82010), "Main_Loop");
  ASSERT_EQ(comments.rows().size(), 2u);
  EXPECT_EQ(comments.rows()[0].placement, COMMENT_LINE);
  EXPECT_EQ(comments.rows()[0].text, ";before");
  EXPECT_EQ(comments.rows()[1].placement, COMMENT_TRAILING);
  EXPECT_EQ(comments.rows()[1].text, ";after");
}

}  // namespace
}  // namespace ostrak
