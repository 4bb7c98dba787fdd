/*
 * Checks how functions lying next to already found calibration items are recognised, and how a
 * function's padding is cut off. Each case writes bytes at DATA, describes the found items briefly
 * and turns them into CalibrationItems with item_of; add_function_runs then edits that list in
 * place, and shape_of renders it as short strings to compare. A last test calls trim_function
 * directly with different limits.
 */
#include "scan/calibration/function_runs.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "text/console.h"

namespace ostrak::scan {
namespace {

constexpr std::uint32_t DATA = 0x86000;

// A found function or table: its start, size and shape.
struct Found {
  CalibrationKind kind;
  std::uint32_t address;
  // For a function, the number of (x, y) pairs.
  int rows;
  int width;  // entry bytes; x and y bytes of a function
  // Used by tables only; functions leave it at 0.
  int cols = 0;
};

// Derives the size from the shape, so a found item's end follows from its rows: a word function of
// 2 rows takes 2 * 2 * 2 = 8 bytes, a byte table of 3 rows and 4 columns 12.
CalibrationItem item_of(const Found& found) {
  CalibrationItem item;
  item.kind = found.kind;
  item.address = found.address;
  if (found.kind == CalibrationKind::FUNCTION) {
    FunctionParams params;
    params.rows = found.rows;
    // Both halves of a row share one width here, which is why the size below is twice the width
    // for each row.
    params.x_bytes = params.y_bytes = found.width;
    item.params = params;
    item.size = static_cast<std::uint32_t>(found.rows * 2 * found.width);
  } else {
    TableParams params;
    params.rows = found.rows;
    params.cols = found.cols;
    params.entry_bytes = found.width;
    item.params = params;
    item.size = static_cast<std::uint32_t>(found.rows * found.cols * found.width);
  }
  return item;
}

// The kind has to match the parameters held, as std::get throws otherwise. Tables print columns
// before rows, the reverse of the order in Found.
std::string shape_of(const CalibrationItem& item) {
  if (item.kind == CalibrationKind::FUNCTION) {
    const auto& p = std::get<FunctionParams>(item.params);
    return cformat("f %05X %d,%d,%d", item.address, p.rows, p.x_bytes, p.x_sign);
  }
  const auto& p = std::get<TableParams>(item.params);
  return cformat("t %05X %dx%d", item.address, p.cols, p.rows);
}

struct RunCase {
  // Also becomes part of the GoogleTest name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::uint8_t> bytes;  // at DATA; the data ends after them
  std::vector<Found> found;
  std::vector<std::string> expected;  // "f ADDRESS rows,width,x sign" or "t ADDRESS colsxrows"
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

class FunctionRuns : public ::testing::TestWithParam<RunCase> {};

// Covers both directions, forwards from a found item's end and backwards from its start, as well
// as found tables that are shortened or replaced. The vectors are compared whole, so the order of
// the items counts too.
TEST_P(FunctionRuns, TakesWholeFunctionsNextToFoundOnes) {
  const RunCase& c = GetParam();
  DisasmMemory memory;
  std::vector<std::uint16_t> run(MEMORY_SIZE, 0);
  for (std::size_t k = 0; k < c.bytes.size(); ++k) {
    memory.data()[DATA + k] = c.bytes[k];
    // Counts the data bytes from this address to the end, itself included: 14 bytes give 14 at
    // DATA, 1 at the last byte and 0 after it.
    run[DATA + k] = static_cast<std::uint16_t>(c.bytes.size() - k);
  }
  std::vector<CalibrationItem> items;
  for (const Found& found : c.found) items.push_back(item_of(found));
  add_function_runs(CalibrationBytes(memory, run), items);
  std::vector<std::string> shapes;
  for (const CalibrationItem& item : items) shapes.push_back(shape_of(item));
  EXPECT_EQ(shapes, c.expected);
}

constexpr auto F = CalibrationKind::FUNCTION;
constexpr auto T = CalibrationKind::TABLE;

// In the first case the found function ends at 86008. Bytes FF, 80, 00 follow as falling x values,
// 3 rows up to 8600E, then the words 7FFF, 8000, 8000, which fall only when read as signed. A
// function at 86008 leaves 8 bytes of the four-column table, two whole rows; one at 86006 would
// leave a row and a half, so that table stays as it was. In the last case the found address 86003
// is odd, and the word function starts one byte earlier.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionRuns,
    ::testing::Values(
        RunCase{"after_mixed_sizes_until_no_function",
                {0xFF, 0xFF, 1,    0,   0, 0,    2, 0,                 // found word function
                 0xFF, 1,    0x80, 2,   0, 3,                          // byte
                 0xFF, 0x7F, 1,    0,   0, 0x80, 2, 0, 0, 0x80, 2, 0,  // signed word
                 0x12, 0x34, 0x56, 0x78},
                {{F, DATA, 2, 2}},
                {"f 86000 2,2,0", "f 86008 3,1,0", "f 8600E 3,2,1"}},
        RunCase{"gap_ends_at_next_found_with_rows_at_the_bottom",
                {0xFF, 1, 0, 2, 0, 3,        // found byte function
                 0xFF, 9, 0, 8, 0, 7, 0, 6,  // four rows, its x at the bottom from the second
                 0xFF, 1, 0, 2, 0, 2},
                {{F, DATA, 3, 1}, {F, DATA + 14, 3, 1}},
                {"f 86000 3,1,0", "f 86006 4,1,0", "f 8600E 3,1,0"}},
        RunCase{"two_rows_are_no_function",
                {0xFF, 1, 0, 2, 0, 3, 0xFF, 5, 0, 6, 0x11, 0x22},
                {{F, DATA, 3, 1}},
                {"f 86000 3,1,0"}},
        RunCase{"erased_memory_is_no_function",
                {0xFF, 1, 0, 2, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
                {{F, DATA, 3, 1}},
                {"f 86000 3,1,0"}},
        RunCase{"back_from_found_cutting_a_table_at_a_whole_row",
                {0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24,  // table, two rows of four
                 0xFF, 1,    0x80, 2,    0,    3,                 // byte function
                 0xFF, 0xFF, 1,    0,    0,    0,    2,    0},    // found word function
                {{T, DATA, 3, 1, 4}, {F, DATA + 14, 2, 2}},
                {"t 86000 4x2", "f 86008 3,1,0", "f 8600E 2,2,0"}},
        RunCase{"back_stops_inside_a_table_row",
                {0x11, 0x12, 0x13, 0x14, 0x21, 0x22,  // table of four columns
                 0xFF, 1,    0x80, 2,    0,    3,    0xFF, 0xFF, 1, 0, 0, 0, 2, 0},
                {{T, DATA, 3, 1, 4}, {F, DATA + 12, 2, 2}},
                {"t 86000 4x3", "f 8600C 2,2,0"}},
        RunCase{"table_of_whole_functions_is_those_functions",
                {0xFF, 1, 0x80, 2, 0, 3, 0xFF, 4, 0x40, 5, 0, 6, 0x11},
                {{T, DATA, 3, 1, 4}},
                {"f 86000 3,1,0", "f 86006 3,1,0"}},
        RunCase{"table_with_other_bytes_stays",
                {0xFF, 1, 0x80, 2, 0, 3, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16},
                {{T, DATA, 3, 1, 4}},
                {"t 86000 4x3"}},
        RunCase{
            "byte_function_at_odd_address_is_a_word_one",
            {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0xF0, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00},
            {{F, DATA + 3, 2, 1}},
            {"f 86002 3,2,0"}}),
    [](const ::testing::TestParamInfo<RunCase>& tested) { return std::string(tested.param.name); });

// A found function whose last row repeats into the next item gives way to
// it, down to its first row at the bottom and no further.
TEST(TrimFunction, EndsPaddingAtTheNextItemOnly) {
  DisasmMemory memory;
  std::vector<std::uint16_t> run(MEMORY_SIZE, 0);
  // Six rows of two words, with x values FFFF, 2000 and then four times 0: the third row is the
  // first at the bottom, and the rows after it only repeat.
  const std::vector<std::uint8_t> bytes = {0xFF, 0xFF, 1, 0, 0, 0x20, 1, 0, 0, 0, 0, 0,
                                           0,    0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0};
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    memory.data()[DATA + k] = bytes[k];
    run[DATA + k] = static_cast<std::uint16_t>(bytes.size() - k);
  }
  const CalibrationBytes data(memory, run);
  // Rows are 4 bytes. A limit of 18 falls inside the fifth row, so 4 whole rows remain; 12 leaves
  // exactly 3. A limit of 10 would cut into the third row, so the function is refused and keeps
  // all 6.
  for (const auto& [limit, trimmed, rows] : std::vector<std::tuple<std::uint32_t, bool, int>>{
           {DATA + 18, true, 4}, {DATA + 12, true, 3}, {DATA + 10, false, 6}}) {
    // Built anew for each limit, because trimming changes the item.
    CalibrationItem function = item_of({F, DATA, 6, 2});
    EXPECT_EQ(trim_function(data, function, limit), trimmed) << limit;
    EXPECT_EQ(std::get<FunctionParams>(function.params).rows, rows) << limit;
  }
}

}  // namespace
}  // namespace ostrak::scan
