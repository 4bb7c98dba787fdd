#pragma once

#include <cstddef>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_bytes.h"

namespace ostrak::scan {

// Functions lie in runs of one shape that the code indexes at run time, so
// that no call names most of them. After each found function and back from
// it, the bytes that form whole functions up to the next item are taken as
// more functions: each starts at the type's top and falls to its bottom. The
// found function's size is tried first and its y signedness kept; a run back
// into a table before it cuts the table at a whole row. A byte function
// found at an odd address that is the high bytes of a word function becomes
// that word function. `items` (functions and tables, ascending, disjoint)
// gains them in order; returns how many were added.
std::size_t add_function_runs(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items);

// Ends a function before `limit` when only rows that repeat its bottom one
// lie there; false when its rows reach `limit` before the bottom.
bool trim_function(const CalibrationBytes& bytes, CalibrationItem& function, std::uint32_t limit);

// Of two overlapping finds, the word function one byte after a word
// function at an odd address: words of data lie at even addresses.
bool word_aligned_over(const CalibrationItem& kept, const CalibrationItem& next);

// Moves `added` (ascending) into `items` (ascending), keeping the order.
void merge_by_address(std::vector<CalibrationItem>& items, std::vector<CalibrationItem>& added);

}  // namespace ostrak::scan
