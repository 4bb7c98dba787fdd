#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "scan/trace/flow_values.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// What a return goes to, as the values of its path say: back to the caller
// (nothing to note), or a dispatch site for the resolvers (a pushed constant,
// a table or list word, a register set elsewhere), or unresolved.
void note_return(TraceState& trace, const DecodedInstruction& instruction, const FlowState& values);

// The constants a path pushed and left on the stack from `from_offset` up to
// where it began: each is an address the code may return into later.
void note_pushed(TraceState& trace, const FlowState& values, int from_offset, std::uint32_t site);

}  // namespace ostrak::scan
