#pragma once

#include "decode/decoder.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Takes a decoded instruction as code: marks its bytes, counts it and its
// oddities, and notes what later stages read from it (word constants loaded
// into registers, data banks selected).
void mark_instruction(TraceState& state, const DecodedInstruction& instruction);

}  // namespace ostrak::scan
