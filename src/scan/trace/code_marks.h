#pragma once

#include "decode/decoder.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Takes a decoded instruction as code: marks its bytes, counts it and its
// oddities, and notes what later stages read from it (word constants loaded
// into registers, data banks selected). `shared`: how many of its bytes are
// code already, of another instruction (a SKP and the one it steps over).
void mark_instruction(TraceState& state, const DecodedInstruction& instruction,
                      std::uint32_t shared = 0);

}  // namespace ostrak::scan
