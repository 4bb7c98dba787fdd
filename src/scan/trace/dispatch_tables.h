#pragma once

#include <cstdint>

#include "scan/trace/trace_map.h"

namespace ostrak::scan {

// Whether an instruction could start at the address: loaded, not known data,
// not inside traced code, and a valid instruction that overlaps nothing traced.
bool plausible_start(const TraceMap& map, std::uint32_t address);

}  // namespace ostrak::scan
