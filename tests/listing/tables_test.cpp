/*
 * Feeds small byte arrays to format_scaled, format_table and format_function, and compares the
 * listing lines, their addresses, the error text and the returned count with written-out
 * expectations. The table and function tests share the fixture's LinePool and error stream: a call
 * replaces what the pool held, while error text piles up until a test empties the stream. A
 * listing is a header followed by the rows from the highest address down, and the returned count
 * is the number of bytes consumed. A rejected table or function leaves the pool empty and returns
 * the whole remaining count.
 */
#include "listing/tables.h"
#include "support/line_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrak {
namespace {

using testing_support::columns;
using testing_support::trimmed;

// Returns the text for one value, and fails the running test if anything was reported or if the
// returned length is not the position of the terminating zero. It suits scales from -16 to 16: a
// refused scale writes no text and would leave this buffer uninitialized.
std::string scaled(std::int32_t value, int scale) {
  std::ostringstream err;
  char text[SCALED_TEXT_SIZE];
  const int length = format_scaled(text, value, scale, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(length, static_cast<int>(std::string(text).size()));
  return text;
}

// The result is value / 2^scale, so a negative scale multiplies: 100 at scale -2 gives 400.0. The
// integer part is padded to three characters, which is why small values start with spaces.
TEST(FormatScaled, WritesFixedPointText) {
  struct Case {
    std::int32_t value;
    int scale;
    const char* text;
  };
  // For -3 at scale 2 the quotient -0.75 rounds down to -1, the two low bits 01 add a fraction of
  // .25, and the text reads -1.25.
  const Case cases[] = {
      {5, 0, "  5.0"},
      {3, 1, "  1.5"},
      {1, 3, "  0.125"},
      {0x8000, 16, "  0.5"},
      {0xFFFF, 16, "  0.999982"},
      {1, 16, "  0.000015"},  // the sixteenth weight is 15
      {1, 7, "  0.007812"},   // the seventh weight is truncated
      {100, -2, "400.0"},
      {1000, 0, "1000.0"},  // wider than the field, not cut
      {-5, 0, " -5.0"},
      {0, 0, "  0.0"},
      {0xFFFF, -16, "4294901760.0"},  // 64-bit: no wrap into a negative number
      {-32768, -16, "-2147483648.0"},
      {-1, -16, "-65536.0"},
      // Negative values at a positive scale: the integer part rounds down and
      // the fraction bits are added to it as a positive fraction.
      {-1, 1, " -1.5"},
      {-3, 2, " -1.25"},
      {-128, 7, " -1.0"},
      {-129, 7, " -2.992187"},
      {-2, 1, " -1.0"},
      {-32768, 16, " -1.5"},
      {-2147483647 - 1, -16, "-140737488355328.0"},  // the longest text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at scale " << c.scale);
    EXPECT_EQ(scaled(c.value, c.scale), c.text);
  }
}

// 17 and -17 are the nearest scales outside the range on either side. The prefilled buffer shows
// that a refusal leaves the text alone, so a caller has to test for -1 before reading it.
TEST(FormatScaled, RefusesAScaleOutsideSixteen) {
  for (const int scale : {17, -17, 99}) {
    std::ostringstream err;
    char text[SCALED_TEXT_SIZE] = "untouched";
    EXPECT_EQ(format_scaled(text, 1, scale, err), -1);
    EXPECT_EQ(err.str(), "**** scale out of limits: " + std::to_string(scale) + "\n");
    EXPECT_STREQ(text, "untouched");
  }
}

class Tables : public ::testing::Test {
 protected:
  // Trims a copy of each line, so the expected text needs no padding at its end and the pool keeps
  // its own text.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (std::size_t k = 0; k < pool.count(); ++k) {
      Line line = pool.line(k);
      trim_trailing_spaces(line);
      result.push_back(line);
    }
    return result;
  }
  // Addresses are compared apart from the text because header and continuation lines carry one
  // without printing it.
  std::vector<std::int32_t> addresses() const {
    std::vector<std::int32_t> result;
    for (std::size_t k = 0; k < pool.count(); ++k) result.push_back(pool.line_addr(k));
    return result;
  }

  LinePool pool;
  std::ostringstream err;
};

const std::string TABLE_HEADER_TAIL = "  ;#cols, #rows, #bytes/entry, scale, sign";
const std::string FUNCTION_HEADER_TAIL =
    "  ;#rows, #bytes/x, #bytes/y, xscale, yscale, xsign, ysign";

TEST_F(Tables, ListRowsLastFirstAfterTheHeader) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 0xFF};
  // Three columns by two rows of one byte make 6, the count returned although 10 bytes remain. The
  // second row starts at 0x83000 + 3.
  EXPECT_EQ(format_table(bytes, 0x83000, 10, true, pool, TableParams{3, 2, 1, 0, 0}, err), 6);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                columns({{27, "table 3,2,1,0,0" + TABLE_HEADER_TAIL}}),
                columns({{0, "83003"}, {7, "0405FF"}, {27, "etc"}, {36, "  4.0,  5.0,255.0"}}),
                columns({{0, "83000"}, {7, "010203"}, {27, "etc"}, {36, "  1.0,  2.0,  3.0"}}),
            }));
  EXPECT_EQ(addresses(), (std::vector<std::int32_t>{0x83000, 0x83003, 0x83000}));
  EXPECT_EQ(err.str(), "");
}

TEST_F(Tables, ReadSignedAndUnsignedEntries) {
  // Words are read low byte first: FF 7F is 0x7FFF = 32767, and 00 80 is 0x8000, which is -32768
  // signed and 32768 unsigned. At scale 4 the first word becomes 32767 / 16 = 2047.9375.
  const std::uint8_t bytes[] = {0xFF, 0x7F, 0x00, 0x80, 0xFF, 0xFF};
  struct Case {
    TableParams params;
    std::string values;
  };
  const Case cases[] = {
      {{2, 1, 1, 0, 1}, " -1.0,127.0"},
      {{2, 1, 1, 0, 0}, "255.0,127.0"},
      {{3, 1, 2, 0, 1}, "32767.0,-32768.0, -1.0"},
      {{3, 1, 2, 0, 0}, "32767.0,32768.0,65535.0"},
      {{1, 1, 2, 4, 1}, "2047.9375"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    ASSERT_GT(format_table(bytes, 0x2000, 6, false, pool, c.params, err), 0);
    // A header and one row in each case: the previous listing is gone without the test clearing
    // the pool. Stopping here on a mismatch also protects the index below.
    ASSERT_EQ(pool.count(), 2u);
    EXPECT_EQ(lines()[1].substr(36), c.values);
  }
}

TEST_F(Tables, ShowTheRestOfLongRowsOnContinuationLines) {
  std::vector<std::uint8_t> bytes(36);
  // Each byte holds its own offset, so the hex text shows which part of a row a line covers.
  for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k);

  // Rows of 8 bytes: one continuation line of the last four bytes.
  EXPECT_EQ(format_table(bytes.data(), 0x2000, 16, true, pool, TableParams{4, 2, 2, 0, 0}, err),
            16);
  // A row line shows the first four bytes in hex, and a continuation line up to eight more. The
  // values still cover the whole row: 08 09 is 0x0908 = 2312, and 0E 0F is 0x0F0E = 3854.
  EXPECT_EQ(
      lines(),
      (std::vector<std::string>{
          columns({{27, "table 4,2,2,0,0" + TABLE_HEADER_TAIL}}),
          columns(
              {{0, "02008"}, {7, "08090A0B"}, {27, "etc"}, {36, "2312.0,2826.0,3340.0,3854.0"}}),
          columns({{7, "0C0D0E0F"}}),
          columns({{0, "02000"}, {7, "00010203"}, {27, "etc"}, {36, "256.0,770.0,1284.0,1798.0"}}),
          columns({{7, "04050607"}}),
      }));
  EXPECT_EQ(addresses(), (std::vector<std::int32_t>{0x2000, 0x2008, 0x200C, 0x2000, 0x2004}));

  // Rows of 18 bytes: eight bytes from offset 4, then the last six from offset 12.
  EXPECT_EQ(format_table(bytes.data(), 0x2000, 36, true, pool, TableParams{9, 2, 2, 0, 0}, err),
            36);
  // A header and two rows of three lines, the 18 bytes of a row being split 4 + 8 + 6.
  ASSERT_EQ(pool.count(), 7u);
  EXPECT_EQ(lines()[2], columns({{7, "161718191A1B1C1D"}}));
  EXPECT_EQ(lines()[3], columns({{7, "1E1F20212223"}}));
  EXPECT_EQ(addresses(),
            (std::vector<std::int32_t>{0x2000, 0x2012, 0x2016, 0x201E, 0x2000, 0x2004, 0x200C}));

  // Without hex the rows stand alone.
  EXPECT_EQ(format_table(bytes.data(), 0x2000, 36, false, pool, TableParams{9, 2, 2, 0, 0}, err),
            36);
  EXPECT_EQ(addresses(), (std::vector<std::int32_t>{0x2000, 0x2012, 0x2000}));
  EXPECT_EQ(err.str(), "");
}

TEST_F(Tables, ListEveryLineOfTablesLargerThanThePool) {
  // 11 * 90 = 990 entries stay below the limit of 1000 while giving a long listing.
  std::vector<std::uint8_t> bytes(90 * 22, 0);
  EXPECT_EQ(
      format_table(bytes.data(), 0x40000, 90 * 22, true, pool, TableParams{11, 90, 2, 0, 0}, err),
      90 * 22);
  ASSERT_EQ(pool.count(), 361u);  // header, then a row line and three continuation lines per row
  EXPECT_EQ(pool.line_addr(1), 0x40000 + 89 * 22);
  EXPECT_EQ(pool.line_addr(357), 0x40000);
  EXPECT_EQ(pool.line_addr(360), 0x40000 + 20);
  EXPECT_EQ(lines()[360], columns({{7, "0000"}}));

  // A row wider than a line keeps all its values.
  const std::vector<std::uint8_t> wide(40, 7);
  EXPECT_EQ(format_table(wide.data(), 0x40000, 40, false, pool, TableParams{40, 1, 1, 0, 0}, err),
            40);
  std::string values = "  7.0";
  for (int k = 1; k < 40; ++k) values += ",  7.0";
  EXPECT_EQ(lines()[1].substr(36), values);
  // 36 columns, 40 values of five characters and 39 commas make 275, so LINE_TEXT does not cap the
  // length of a line.
  EXPECT_GT(lines()[1].size(), LINE_TEXT);
}

TEST_F(Tables, WithoutRowsOrColumnsListTheHeaderAndConsumeNothing) {
  const std::uint8_t bytes[] = {1, 2};
  EXPECT_EQ(format_table(bytes, 0x2000, 2, true, pool, TableParams{3, 0, 1, 0, 0}, err), 0);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{columns({{27, "table 3,0,1,0,0" + TABLE_HEADER_TAIL}})}));

  EXPECT_EQ(format_table(bytes, 0x2000, 2, true, pool, TableParams{0, 2, 1, 0, 0}, err), 0);
  // Without columns a row spans no bytes, so both rows are listed at the start address, with
  // neither hex nor values.
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         columns({{27, "table 0,2,1,0,0" + TABLE_HEADER_TAIL}}),
                         columns({{0, "02000"}, {27, "etc"}}),
                         columns({{0, "02000"}, {27, "etc"}}),
                     }));

  EXPECT_EQ(format_function(bytes, 0x2000, 2, true, pool, FunctionParams{0, 1, 0, 0, 1, 0, 0}, err),
            0);
  EXPECT_EQ(pool.count(), 1u);
  EXPECT_EQ(err.str(), "");
}

// The checks run in the order entry count, entry size, byte range, and the first failure is the
// one reported.
TEST_F(Tables, RejectTheFirstFaultAndListNothing) {
  struct Case {
    TableParams params;
    std::int32_t remaining;
    std::string message;
  };
  // 11 * 91 is one entry over the limit, and the product -2 fails the same check. 4 * 3 * 2 = 24
  // bytes is one more than the 23 that remain.
  const Case cases[] = {
      // Too many entries wins over a bad entry size and a short range.
      {{11, 91, 3, 0, 0}, 5, "**** ERROR - table too large: 1001 entries    PC=a3000\n"},
      {{-1, 2, 1, 0, 0}, 5, "**** ERROR - table too large: -2 entries    PC=a3000\n"},
      {{2, 2, 3, 0, 0}, 1, "**** ERROR - entry size = 3: must be 1 or 2    PC=a3000\n"},
      {{2, 2, 0, 0, 0}, 1, "**** ERROR - entry size = 0: must be 1 or 2    PC=a3000\n"},
      {{4, 3, 2, 0, 0},
       23,
       "**** ERROR - table too large, size = 24, bytes to next command = 23    PC=a3000\n"},
  };
  std::vector<std::uint8_t> bytes(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this the message of the previous case would stand in front of the new one.
    err.str("");
    pool.append(0x1234);  // left over from an earlier call
    EXPECT_EQ(format_table(bytes.data(), 0xA3000, c.remaining, true, pool, c.params, err),
              c.remaining);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(err.str(), c.message);
  }
  err.str("");
  format_table(bytes.data(), 0x2000, 1, true, pool, TableParams{2, 2, 3, 0, 0}, err);
  EXPECT_EQ(err.str(), "**** ERROR - entry size = 3: must be 1 or 2    PC=2000\n");

  // The limits themselves are still tables.
  err.str("");
  // 10 * 100 entries of one byte meet the entry limit and the remaining count exactly, so both
  // comparisons have to accept equality.
  EXPECT_EQ(
      format_table(bytes.data(), 0x2000, 1000, false, pool, TableParams{10, 100, 1, 0, 0}, err),
      1000);
  EXPECT_EQ(pool.count(), 101u);
  EXPECT_EQ(err.str(), "");
}

// FunctionParams holds the row count, then size, scale and sign of x, then the same for y. The
// header prints them in another order, pairing the sizes, scales and signs, so {3,1,0,1,2,4,1}
// appears as 3,1,2,0,4,1,1.
TEST_F(Tables, FunctionsListXAndYRowsLastFirst) {
  const std::uint8_t bytes[] = {0x01, 0x10, 0x00, 0xFF, 0xF0, 0xFF, 0x80, 0x00, 0x80};
  EXPECT_EQ(
      format_function(bytes, 0x83010, 12, true, pool, FunctionParams{3, 1, 0, 1, 2, 4, 1}, err), 9);
  // In the last row 80 is the signed x -128, and 00 80 is the y word -32768, divided by 2^4 to
  // give -2048. Three rows of 1 + 2 bytes consume 9 of the 12 available.
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                columns({{27, "func  3,1,2,0,4,1,1" + FUNCTION_HEADER_TAIL}}),
                columns({{0, "83016"}, {7, "800080"}, {27, "etc"}, {36, "-128.0,-2048.0"}}),
                columns({{0, "83013"}, {7, "FFF0FF"}, {27, "etc"}, {36, " -1.0, -1.0"}}),
                columns({{0, "83010"}, {7, "011000"}, {27, "etc"}, {36, "  1.0,  1.0"}}),
            }));
  EXPECT_EQ(addresses(), (std::vector<std::int32_t>{0x83010, 0x83016, 0x83013, 0x83010}));

  // Unsigned, with 2-byte x and 1-byte y.
  EXPECT_EQ(
      format_function(bytes, 0x2000, 9, false, pool, FunctionParams{2, 2, 0, 0, 1, 1, 0}, err), 6);
  // x is FF F0 = 0xF0FF = 61695, and y is 255 / 2 = 127.5.
  EXPECT_EQ(lines()[1], columns({{0, "02003"}, {7, "FFF0FF"}, {27, "etc"}, {36, "61695.0,127.5"}}));
  EXPECT_EQ(err.str(), "");
}

TEST_F(Tables, RejectFaultyFunctionsInTheirOrder) {
  struct Case {
    FunctionParams params;
    std::int32_t remaining;
    std::string message;
  };
  // The row count is checked first, then the x size, the y size and the byte range. 200 rows pass
  // the row limit, and the last case fails by one byte: 200 * (2 + 2) = 800.
  const Case cases[] = {
      {{201, 3, 0, 0, 3, 0, 0}, 1, "**** ERROR - table too large: 201 rows\n"},
      {{-1, 1, 0, 0, 1, 0, 0}, 1, "**** ERROR - table too large: -1 rows\n"},
      {{2, 0, 0, 0, 3, 0, 0}, 1, "**** ERROR - X entry size = 0: must be 1 or 2\n"},
      {{2, 1, 0, 0, 3, 0, 0}, 1, "**** ERROR - Y entry size = 3: must be 1 or 2\n"},
      {{200, 2, 0, 0, 2, 0, 0},
       799,
       std::string(27, ' ') +
           "**** ERROR - function too large, size = 800, bytes to next command = 799\n"},
  };
  std::vector<std::uint8_t> bytes(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    err.str("");
    pool.append(0x1234);
    EXPECT_EQ(format_function(bytes.data(), 0x3000, c.remaining, true, pool, c.params, err),
              c.remaining);
    EXPECT_EQ(pool.count(), 0u);
    EXPECT_EQ(err.str(), c.message);
  }
}

// A bad scale does not reject the listing: the bytes are still consumed and the rows listed, with
// the affected values left empty between their commas. Six table entries share one message.
TEST_F(Tables, ReportAScaleOutOfLimitsOncePerField) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(format_table(bytes, 0x2000, 6, false, pool, TableParams{3, 2, 1, 17, 0}, err), 6);
  EXPECT_EQ(err.str(), "**** scale out of limits: 17\n");
  EXPECT_EQ(lines()[1], columns({{0, "02003"}, {7, "040506"}, {27, "etc"}, {36, ",,"}}));

  err.str("");
  EXPECT_EQ(
      format_function(bytes, 0x2000, 6, false, pool, FunctionParams{3, 1, 20, 0, 1, -17, 0}, err),
      6);
  // Three rows give one message for x and one for y, x first.
  EXPECT_EQ(err.str(), "**** scale out of limits: 20\n**** scale out of limits: -17\n");
  EXPECT_EQ(lines()[3], columns({{0, "02000"}, {7, "0102"}, {27, "etc"}, {36, ","}}));

  // A good x next to a bad y keeps its text.
  err.str("");
  format_function(bytes, 0x2000, 6, false, pool, FunctionParams{3, 1, 1, 0, 1, 99, 0}, err);
  EXPECT_EQ(err.str(), "**** scale out of limits: 99\n");
  EXPECT_EQ(lines()[3].substr(36), "  0.5,");
}

}  // namespace
}  // namespace ostrak
