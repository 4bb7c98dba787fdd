#pragma once

#include "scan/model/trace_types.h"
#include "scan/trace/decoded_code.h"

namespace ostrak::scan {

// Traces the code the entries reach, and what the code's values, the tables
// it reads and the gaps between it show to be code too.
TraceResult trace_code(const TraceInput& input);
// The same, handing over the instructions the trace decoded to `decoded`
// (when not null): later passes read the same code.
TraceResult trace_code(const TraceInput& input, DecodedCode* decoded);

}  // namespace ostrak::scan
