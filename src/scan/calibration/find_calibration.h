#pragma once

#include <cstdint>
#include <vector>

#include "image/memory.h"
#include "scan/calibration/calibration.h"
#include "scan/model/scan_types.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

struct CalibrationInput {
  const DisasmMemory* memory = nullptr;
  Cpu cpu = Cpu::I8061;
  const std::vector<LoadedRange>* loaded = nullptr;  // ascending
  const std::vector<Entry>* entries = nullptr;
  const TraceResult* trace = nullptr;
  // Bytes that are neither code nor calibration (vector tables), ascending.
  std::vector<LoadedRange> reserved;
};

// A register the start-up loads once with an address in the image, that the
// code then reads the calibration through.
struct BaseRegister {
  std::uint8_t reg = 0;
  std::uint16_t value = 0;
};

struct CalibrationFindings {
  Calibration calibration;
  std::vector<BaseRegister> bases;  // ascending register
};

// Finds the calibration from the traced code: runs the start-up to learn the
// base registers, runs every call into its callee to see a lookup routine
// take a data address and interpolate, and collects the bytes and words the
// code reads through base registers or absolute addresses.
CalibrationFindings find_calibration(const CalibrationInput& input);

}  // namespace ostrak::scan
