#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/calibration/calibration.h"

// What the calls of one lookup agree on: the input that picks a table's rows
// and its columns, and what feeds a function and where its result goes.
namespace ostrak::scan {

struct TableAxes {
  LookupInput rows;
  LookupInput columns;
  // Calls whose inputs differ: each call's, in call order (empty when they agree).
  std::vector<TableInputs> differing;
};

struct FunctionFeed {
  LookupInput input;
  std::uint32_t output = 0;  // a RAM address, 20-bit in the bank window
  bool has_output = false;
  bool inputs_differ = false;
  // The tables whose rows (y) or columns (x) it scales, ascending.
  std::vector<std::uint32_t> rows_of;
  std::vector<std::uint32_t> columns_of;
};

// A side the calls agree on where every call that tells says the same.
TableAxes table_axes(const Calibration& calibration, std::uint32_t table);
FunctionFeed function_feed(const Calibration& calibration, std::uint32_t function);

// What a reader is told of an item's inputs, in one line: a table's
// "rows: Func_8A123 of [00BE]; columns: [00C4]", a function's "input [00BE];
// output to [00C2], rows of Table_8D7F0"; empty when nothing is known.
std::string inputs_text(const Calibration& calibration, const CalibrationItem& item);

// How many tables have both axes, one, none; how many functions a known input.
struct InputCounts {
  std::size_t both = 0;
  std::size_t one = 0;
  std::size_t none = 0;
  std::size_t functions = 0;
  std::size_t functions_with_input = 0;
};
InputCounts input_counts(const Calibration& calibration);

}  // namespace ostrak::scan
