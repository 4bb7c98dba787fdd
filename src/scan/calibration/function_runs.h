#pragma once

#include <cstddef>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_bytes.h"

namespace ostrak::scan {

// Functions lie in runs of one shape that the code indexes at run time, so
// that no call names most of them. From each found function on, the bytes
// that form whole functions, up to the next item, are taken as more
// functions: each starts at the type's top and falls to its bottom. The
// found function's size is tried first and its y signedness kept.
// `items` (functions and tables, ascending, disjoint) gains them in order;
// returns how many were added.
std::size_t add_function_runs(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items);

}  // namespace ostrak::scan
