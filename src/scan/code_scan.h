#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "definition/layout.h"
#include "image/memory.h"
#include "scan/calibration/find_calibration.h"
#include "scan/layout/bank_layout.h"
#include "scan/layout/vectors.h"
#include "scan/trace/trace.h"

// The steps of a scan that every image of a run goes through: its banks
// loaded into a memory, what the tracer is given, and the calibration found
// in the traced code.
namespace ostrak::scan {

void load_banks(std::span<const std::uint8_t> image, const Layout& layout, DisasmMemory& memory);

// Each loaded bank's addresses, ascending.
std::vector<LoadedRange> loaded_ranges(const Layout& layout);

// The layout as the definition import takes it: each bank's loaded bytes
// from its address 0x2000 on.
definition::ImageLayout definition_layout(const Layout& layout, std::size_t image_size);

CalibrationFindings calibrate(const DisasmMemory& memory, const Layout& layout,
                              const std::vector<VectorTable>& vectors, const TraceInput& input,
                              const TraceResult& trace);

}  // namespace ostrak::scan
