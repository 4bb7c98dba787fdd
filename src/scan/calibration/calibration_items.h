#pragma once

#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_code.h"
#include "scan/calibration/constants.h"
#include "scan/calibration/lookup_calls.h"

namespace ostrak::scan {

// The items from what the analyzers found: one per address with the first
// find's shape, tables sized to the next item and their arrays, runs of
// functions next to the found ones, arrays of tables, and the constants
// between them; each labelled, with the routines that read it, and the
// instructions that read each item.
Calibration assemble_calibration(const CalibrationCode& code, const LookupFinds& lookups,
                                 const std::vector<ConstantRead>& constants);

}  // namespace ostrak::scan
