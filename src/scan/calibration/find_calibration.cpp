#include "scan/calibration/find_calibration.h"

#include "scan/calibration/base_registers.h"
#include "scan/calibration/calibration_code.h"
#include "scan/calibration/calibration_items.h"
#include "scan/calibration/constants.h"
#include "scan/calibration/lookup_calls.h"
#include "scan/calibration/machine.h"

namespace ostrak::scan {

// The analyzers in the order they run: each reads the code and what the ones
// before it found. One machine serves them all: its reset is cheap.
CalibrationFindings find_calibration(const CalibrationInput& input) {
  const CalibrationCode code(input);
  Machine machine(code.machine_config());
  CalibrationFindings out;
  out.bases = find_base_registers(code, machine);
  const LookupFinds lookups = LookupCalls(code, out.bases, machine).run();
  const std::vector<ConstantRead> constants = find_constants(code, out.bases);
  out.calibration = assemble_calibration(code, lookups, constants);
  return out;
}

}  // namespace ostrak::scan
