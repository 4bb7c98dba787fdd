/*
 * Checks the formatters that turn raw bytes into listing lines. A call gets the bytes, their
 * address, the count left in the range and the hex flag, writes its line into the pool and returns
 * how many bytes it used up. A caller advances by that result, so the tests check the return value
 * along with the text. Expected lines are built from pairs of column and text.
 */
#include "listing/data_ranges.h"
#include "support/line_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrak {
namespace {

using testing_support::columns;
using testing_support::trimmed;

class DataRanges : public ::testing::Test {
 protected:
  // The single line a one-line formatter left in the pool.
  std::string only_line() {
    // A second call in the same test must also leave a single line, so a formatter may not add to
    // what the previous call left.
    EXPECT_EQ(pool.count(), 1u);
    return trimmed(pool.line(0));
  }
  LinePool pool;
};

// Of 11 bytes the first call takes 8 and the next the remaining 3. The hex column shows four bytes
// at most, while the operand lists them all. In the character column 0x20 to 0x7E appear as
// themselves and other values as a dot.
TEST_F(DataRanges, HexLinesTakeEightBytesAndKeepTheirCharacterColumn) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80,
                                           0xFF, 0x41, 0x22, 0x61, 0x0A};
  EXPECT_EQ(format_hex(bytes.data(), 0x83000, 11, true, pool), 8);
  EXPECT_EQ(pool.line_addr(0), 0x83000);
  EXPECT_EQ(only_line(), columns({{0, "83000"},
                                  {7, "001F207E"},
                                  {27, "BYTE"},
                                  {36, "$00,$1F,$20,$7E,$7F,$80,$FF,$41"},
                                  {70, ";.. ~...A"}}));

  EXPECT_EQ(format_hex(bytes.data() + 8, 0x83008, 3, true, pool), 3);
  EXPECT_EQ(
      only_line(),
      columns({{0, "83008"}, {7, "22610A"}, {27, "BYTE"}, {36, "$22,$61,$0A"}, {70, ";\"a."}}));
}

// A quote among the characters is not escaped, and 0x7F and 0x80 become dots. The first line holds
// 4 mixed characters and 28 times x, which makes 32; the other 8 bytes go to a second call.
TEST_F(DataRanges, AsciiLinesHoldThirtyTwoCharactersBetweenQuotes) {
  std::vector<std::uint8_t> bytes(40, 'x');
  bytes[0] = 'A';
  bytes[1] = '"';
  bytes[2] = 0x7F;
  bytes[3] = ' ';
  bytes[32] = 0x80;
  EXPECT_EQ(format_ascii(bytes.data(), 0x2000, 40, true, pool), 32);
  EXPECT_EQ(only_line(), columns({{0, "02000"},
                                  {7, "41227F20"},
                                  {27, "ASCII"},
                                  {36, "\"A\". " + std::string(28, 'x') + "\""}}));
  EXPECT_EQ(format_ascii(bytes.data() + 32, 0x2020, 8, true, pool), 8);
  EXPECT_EQ(only_line(),
            columns({{0, "02020"}, {7, "80787878"}, {27, "ASCII"}, {36, "\".xxxxxxx\""}}));
}

TEST_F(DataRanges, IgnoreGivesOneLineWithTheWholeCount) {
  struct Case {
    std::int32_t count;
    std::string operand;
  };
  // The count is padded to four hex digits and grows to five when it needs them.
  const Case cases[] = {{0x100, "$0100"}, {1, "$0001"}, {0xFFFF, "$FFFF"}, {0x10000, "$10000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // The null pointer holds the formatter to its rule: ignored bytes are counted, not read.
    EXPECT_EQ(format_ignore(nullptr, 0x90000, c.count, true, pool), c.count);
    const std::string expected = columns(
        {{0, "90000"}, {27, "DS"}, {36, c.operand}, {42, "; bytes ignored by 'ignore' command"}});
    // The line ends with its remark; nothing of the blank line is left after it.
    EXPECT_EQ(pool.line(0), expected);
  }
}

TEST_F(DataRanges, ByteLinesShowOneByte) {
  const std::uint8_t byte = 0xA5;
  // Seven bytes are left in the range, yet one is used, so a caller needs one call per byte.
  EXPECT_EQ(format_byte(&byte, 0x12345, 7, true, pool), 1);
  EXPECT_EQ(only_line(), columns({{0, "12345"}, {7, "A5"}, {27, "BYTE"}, {36, "$A5"}}));
}

TEST_F(DataRanges, WordsAreLittleEndianAndNamedBySymbols) {
  SymbolTable symbols;
  symbols.load_predefined_symbols();
  ASSERT_EQ(symbols.add_symbol("Spark_Table", 0x2A00), 0);
  // Shares its low 16 bits with the word 0x1234 used below. The bytes 34 12 must still print as
  // $1234, since the full addresses differ.
  ASSERT_EQ(symbols.add_symbol("Far_Away", 0x11234), 0);
  struct Case {
    std::uint8_t low;
    std::uint8_t high;
    std::string hex;
    std::string operand;
  };
  const Case cases[] = {
      {0x34, 0x12, "3412", "$1234"},        // only an exact 20-bit match names a word
      {0x00, 0x2A, "002A", "Spark_Table"},  // a label
      {0x04, 0x00, "0400", "AD_Lo"},        // the first name of a register address
      {0x00, 0x01, "0001", "Zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    const std::uint8_t bytes[] = {c.low, c.high};
    // One byte left still makes a word: the high byte comes from beyond the range.
    EXPECT_EQ(format_word(bytes, 0x3000, 1, true, pool, symbols), 2);
    EXPECT_EQ(only_line(), columns({{0, "03000"}, {7, c.hex}, {27, "WORD"}, {36, c.operand}}));
  }
}

}  // namespace
}  // namespace ostrak
