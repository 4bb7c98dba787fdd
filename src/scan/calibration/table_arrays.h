#pragma once

#include <cstddef>
#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_bytes.h"

namespace ostrak::scan {

// Tables of one shape lie in arrays. Where two found tables of one shape lie
// a whole number of rows apart, and the next or previous found table of that
// shape lies a part of that distance (two rows or more) from them, the
// distance between them is tiled with tables of that size. Data after the
// last table of an array, up to the next item, that is a whole number of its
// tables and holds none of the `constants` (ascending addresses the code
// reads directly) is tiled too. `items` (functions and tables, ascending,
// disjoint) gains them in order; returns how many were added.
std::size_t add_table_arrays(const CalibrationBytes& bytes, std::vector<CalibrationItem>& items,
                             const std::vector<std::uint32_t>& constants);

}  // namespace ostrak::scan
