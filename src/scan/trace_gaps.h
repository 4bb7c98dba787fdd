#pragma once

#include <cstdint>
#include <vector>

#include "scan/trace.h"
#include "scan/trace_findings.h"
#include "scan/trace_map.h"

namespace ostrak::scan {

// Untraced addresses that may start code, strongest first. Each is only a
// candidate: the caller traces it as a guess and keeps it when nothing fails.
//  - a gap that follows the end of a routine (a return or a jump, or table
//    words) and whose first address a word of data or a loaded constant holds;
//  - any other address such a word holds, unless decoding the gap from its
//    start steps over it: then it lies inside an instruction of the gap's code;
//  - the start of a gap that follows the end of a routine and decodes straight
//    into traced code: the first part of a routine entered further on.
// Every candidate decodes cleanly to a return or a jump, and the branches on
// the way land on instruction starts.
struct GapCandidate {
  enum class Kind : std::uint8_t { AFTER_END, LISTED, INSIDE, PREFIX };
  std::uint32_t address = 0;
  Kind kind = Kind::INSIDE;
};

std::vector<GapCandidate> gap_candidates(const TraceMap& map,
                                         const std::vector<LoadedRange>& loaded,
                                         const std::vector<RegisterLoad>& loads);

}  // namespace ostrak::scan
