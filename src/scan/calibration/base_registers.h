#pragma once

#include <vector>

#include "scan/calibration/calibration_code.h"
#include "scan/calibration/find_calibration.h"
#include "scan/calibration/machine.h"

namespace ostrak::scan {

// The base registers: run the start-up on the machine with every input
// unknown, and take the registers it leaves holding an address of the
// image's data that the code outside the start-up never writes (one stray
// write allowed) and reads through at least once.
std::vector<BaseRegister> find_base_registers(const CalibrationCode& code, Machine& machine);

}  // namespace ostrak::scan
