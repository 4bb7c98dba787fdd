/*
 * Checks how the command table turns a list of start addresses into address ranges. Entries are
 * appended in any order with an end of 0; order_commands then sorts them by start and fills in the
 * ends, so the ranges can be read only after that call. An end is inclusive and is either one
 * below the next start or the last address of the entry's own 64 KiB bank, whichever is lower.
 */
#include "image/command_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "text/console.h"

namespace ostrak {
namespace {

struct Range {
  std::int32_t number;
  std::int32_t start;
  std::int32_t end;
  bool operator==(const Range&) const = default;
};

// GoogleTest finds this overload by argument type and prints failed comparisons in hex, as the
// cases are written, instead of as raw bytes.
void PrintTo(const Range& r, std::ostream* os) {
  *os << "#" << r.number << " " << std::hex << r.start << "-" << r.end;
}

// Appends one entry per start, numbered from 1 in the order given, orders the
// table and gives back the ranges.
std::vector<Range> order(const std::vector<std::int32_t>& starts) {
  CommandTable table;
  std::int32_t number = 0;
  for (const std::int32_t start : starts) table.append({CMD_CODE, ++number, start, 0, {}});
  std::ostringstream err;
  table.order_commands(err);
  // Ordering valid starts must stay silent.
  EXPECT_EQ(err.str(), "");
  std::vector<Range> ranges;
  for (const CommandEntry& entry : table.entries()) {
    ranges.push_back({entry.number, entry.start, entry.end});
  }
  return ranges;
}

TEST(CommandTable, RangesRunToTheNextStartOrTheEndOfTheBank) {
  EXPECT_EQ(order({0x82000}), (std::vector<Range>{{1, 0x82000, 0x8FFFF}}));
  EXPECT_EQ(order({0x82000, 0x82100}),
            (std::vector<Range>{{1, 0x82000, 0x820FF}, {2, 0x82100, 0x8FFFF}}));
  // The next start lies in another bank: the range stops at the end of its own.
  EXPECT_EQ(order({0x1F000, 0x22000}),
            (std::vector<Range>{{1, 0x1F000, 0x1FFFF}, {2, 0x22000, 0x2FFFF}}));
  // 0x0FFFF is the last address of its bank, so start and end coincide there, as they do at
  // 0xFFFFF, the top of the memory.
  EXPECT_EQ(
      order({0x0FFFF, 0x10000, 0xFFFFF}),
      (std::vector<Range>{{1, 0x0FFFF, 0x0FFFF}, {2, 0x10000, 0x1FFFF}, {3, 0xFFFFF, 0xFFFFF}}));
}

TEST(CommandTable, FallingOrderIsListedRisingWithItsOwnNumbers) {
  EXPECT_EQ(order({0x83000, 0x82100, 0x92000, 0x82000}),
            (std::vector<Range>{{4, 0x82000, 0x820FF},
                                {2, 0x82100, 0x82FFF},
                                {1, 0x83000, 0x8FFFF},
                                {3, 0x92000, 0x9FFFF}}));
}

// The first of two equal starts ends at 0x82100 - 1 = 0x820FF, below its own start, which makes
// its range empty; the second gets the bytes. Equal starts keep the order in which they were
// appended, here 1 before 3.
TEST(CommandTable, TwoCommandsAtOneStartLeaveTheFirstEndingBelowIt) {
  EXPECT_EQ(
      order({0x82100, 0x82000, 0x82100}),
      (std::vector<Range>{{2, 0x82000, 0x820FF}, {1, 0x82100, 0x820FF}, {3, 0x82100, 0x8FFFF}}));
  // At address 0 the same subtraction gives -1, so the end has to be a signed number.
  EXPECT_EQ(order({0x00000, 0x00000}),
            (std::vector<Range>{{1, 0x00000, -1}, {2, 0x00000, 0x0FFFF}}));
}

TEST(CommandTable, ParamsTravelWithTheirEntry) {
  CommandTable table;
  TableParams params;
  params.cols = 4;
  params.rows = 2;
  table.append({CMD_TABLE, 5, 0x83000, 0, params});
  table.append({CMD_CODE, 6, 0x82000, 0, {}});
  std::ostringstream err;
  table.order_commands(err);
  ASSERT_EQ(table.size(), 2u);
  // The code entry was appended last but sorts first, and it must not pick up the table's
  // parameters.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(table.entries()[0].params));
  const auto* moved = std::get_if<TableParams>(&table.entries()[1].params);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->cols, 4);
  EXPECT_EQ(moved->rows, 2);
}

TEST(CommandTable, StartBeyondTheMemoryEndsTheRun) {
  CommandTable table;
  table.append({CMD_CODE, 3, 0x82000, 0, {}});
  // 0x100000 is the first address past the 20-bit range; the message gives it in hex without a
  // prefix.
  table.append({CMD_BYTE, 7, 0x100000, 0, {}});
  std::ostringstream err;
  EXPECT_THROW(table.order_commands(err), FatalError);
  EXPECT_EQ(err.str(), "**** Directive #7, start too large: 100000\n");
}

TEST(CommandTable, FullAtTenThousandEntries) {
  CommandTable table;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(COMMAND_CAPACITY); ++i) {
    EXPECT_FALSE(table.full());
    // Spacing the starts by 16 keeps them distinct; the table is never ordered here.
    table.append({CMD_BYTE, i + 1, i * 16, 0, {}});
  }
  EXPECT_TRUE(table.full());
  EXPECT_EQ(table.size(), COMMAND_CAPACITY);
}

}  // namespace
}  // namespace ostrak
