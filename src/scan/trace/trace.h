#pragma once

#include "scan/model/trace_types.h"

namespace ostrak::scan {

// Traces the code the entries reach, and what the code's values, the tables
// it reads and the gaps between it show to be code too.
TraceResult trace_code(const TraceInput& input);

}  // namespace ostrak::scan
