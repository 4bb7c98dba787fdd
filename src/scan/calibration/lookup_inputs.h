#pragma once

#include <vector>

#include "scan/calibration/calibration.h"
#include "scan/calibration/calibration_code.h"
#include "scan/calibration/find_calibration.h"
#include "scan/calibration/lookup_calls.h"
#include "scan/calibration/machine.h"

namespace ostrak::scan {

// Follows where each lookup's arguments come from: every call of a table or
// function lookup is run again from the straight code before it, with the
// lookups that code calls run too, and the origins of the values beside the
// machine's bits, and the base registers of ROM and RAM known. A table's row is the value the
// callee multiplies by the column count, its column the rest of the cell's index; a function's
// input is what its result was computed from besides its own data, and its output the RAM the code
// writes the result to. Fills `calibration`'s inputs.
void find_lookup_inputs(const CalibrationCode& code, const std::vector<BaseRegister>& bases,
                        const std::vector<BaseRegister>& ram_bases, const LookupFinds& lookups,
                        Machine& machine, Calibration& calibration);

}  // namespace ostrak::scan
