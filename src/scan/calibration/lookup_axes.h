#pragma once

#include <cstdint>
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

}  // namespace ostrak::scan
