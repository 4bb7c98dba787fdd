#pragma once

#include <cstdint>
#include <vector>

#include "scan/calibration/calibration_code.h"
#include "scan/calibration/find_calibration.h"

namespace ostrak::scan {

// A byte or word of data the code reads directly.
struct ConstantRead {
  std::uint32_t instruction = 0;
  std::uint32_t address = 0;
  std::uint8_t width = 1;
  bool is_signed = false;
};

// The bytes and words read through a base register or at an absolute
// address, where they are free data.
std::vector<ConstantRead> find_constants(const CalibrationCode& code,
                                         const std::vector<BaseRegister>& bases);

}  // namespace ostrak::scan
