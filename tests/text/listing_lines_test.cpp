/*
 * Pins down how listing lines are built and written. The hex and text writers place characters at
 * a given column of a line and return how many they wrote, trimming and output act on whole lines,
 * and the pool hands out blank lines by reference.
 */
#include "text/listing_lines.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ostrak {
namespace {

TEST(HexWriters, WriteUpperCaseDigitsAndReturnTheirCount) {
  Line line;
  blank_line(line);
  EXPECT_EQ(hex_address(line, 0, 0x8200F), 5);
  EXPECT_EQ(hex_word(line, 6, 0x1234), 4);
  const std::uint8_t bytes[] = {0x0A, 0xFF};
  EXPECT_EQ(hex_bytes(line, 11, bytes, 2), 4);
  EXPECT_EQ(line.substr(0, 15), "8200F 1234 0AFF");
  EXPECT_EQ(line.size(), FRESH_COLUMNS);
  // Six digits go in but five come out, so a wide address cannot spill into column 5, the gap
  // before the word.
  EXPECT_EQ(hex_address(line, 0, 0xFFFFFF), 5);
  EXPECT_EQ(line.substr(0, 5), "FFFFF");
}

TEST(PutText, GrowsTheLineInsteadOfCuttingIt) {
  Line line;
  blank_line(line);
  EXPECT_EQ(put_text(line, 195, "abcdefgh"), 8);
  EXPECT_EQ(line, std::string(195, ' ') + "abcdefgh");
  Line empty;
  EXPECT_EQ(put_char(empty, 3, 'x'), 1);
  EXPECT_EQ(empty, "   x");
  // Writing inside the line overwrites: x stays at column 3 after ab fills columns 0 and 1.
  EXPECT_EQ(put_char(line, 3, 'x'), 1);
  EXPECT_EQ(put_text(line, 0, "ab"), 2);
  EXPECT_EQ(line.substr(0, 5), "ab x ");
  for (std::size_t tail : {0u, 1u, 7u, 8u, 9u, 17u, 190u}) {
    Line spaces = "  a" + std::string(tail, ' ');
    trim_trailing_spaces(spaces);
    EXPECT_EQ(spaces, "  a") << tail;
  }
  // With no other character to stop at, trimming must end at an empty line.
  Line blank(5, ' ');
  trim_trailing_spaces(blank);
  EXPECT_EQ(blank, "");
}

TEST(WriteLine, DropsTheFirstTwentyColumnsWithoutHex) {
  struct Case {
    std::string line;
    bool show_hex;
    std::string written;
  };
  const std::string twenty(20, 'x');
  // Lines of 19 and 20 characters both leave just the newline.
  const Case cases[] = {
      {"02000  A1", true, "02000  A1\n"},
      {"short", false, "\n"},
      {twenty.substr(0, 19), false, "\n"},
      {twenty, false, "\n"},
      {twenty + "L02000 LDW", false, "L02000 LDW\n"},
      {"", true, "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    write_line(out, c.show_hex, c.line);
    EXPECT_EQ(out.str(), c.written) << c.line;
  }
}

TEST(LinePool, GrowsPastItsReservedLinesAndKeepsReferences) {
  LinePool pool;
  pool.clear();
  Line& first = pool.append(0x2000);
  first[0] = 'A';
  // The reference taken before these 360 appends must survive growth.
  for (int k = 1; k < 361; ++k) pool.append(0x2000 + k);
  EXPECT_EQ(pool.count(), 361u);
  EXPECT_EQ(&first, &pool.line(0));
  EXPECT_EQ(pool.line(0)[0], 'A');
  EXPECT_EQ(pool.line_addr(360), 0x2000 + 360);
  pool.clear();
  EXPECT_EQ(pool.count(), 0u);
  // Column 0 held A before the clear, so append must hand back a blank line.
  EXPECT_EQ(pool.append(7), std::string(FRESH_COLUMNS, ' '));
}

}  // namespace
}  // namespace ostrak
