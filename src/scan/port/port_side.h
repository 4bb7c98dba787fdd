#pragma once

#include <vector>

#include "definition/layout.h"
#include "image/memory.h"
#include "scan/calibration/find_calibration.h"
#include "scan/model/scan_types.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

// What the port reads of one scanned image: its bytes, its traced code, where
// the code starts, the calibration found in it and where its addresses lie in
// the image file.
struct PortSide {
  const DisasmMemory* memory = nullptr;
  const std::vector<LoadedRange>* loaded = nullptr;  // ascending
  const TraceResult* trace = nullptr;
  const std::vector<Entry>* entries = nullptr;
  const CalibrationFindings* calibration = nullptr;
  const definition::ImageLayout* layout = nullptr;

  // The 20-bit address a 16-bit data address of the instruction's code reads:
  // in the bank the code selects for its data, else in the instruction's own.
  std::uint32_t data_address(std::uint32_t instruction, std::uint32_t value) const {
    const std::uint32_t bank =
        trace->data_bank >= 0 ? bank_base(trace->data_bank) : (instruction & BANK_BITS);
    return bank | (value & 0xFFFF);
  }
};

}  // namespace ostrak::scan
