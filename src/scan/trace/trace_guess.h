#pragma once

#include <cstdint>

#include "scan/trace/flow_walker.h"
#include "scan/trace/trace_findings.h"
#include "scan/trace/trace_map.h"

namespace ostrak::scan {

// Tries an address that the abstract values or the gaps suggest as code:
// traces it and all it reaches with every doubt fatal, and takes the whole
// guess back when anything fails or when its instructions look like data.
// An address whose guess failed is not tried again: what made it fail stays.
class Guesser {
 public:
  Guesser(TraceMap& map, TraceFindings& findings, FlowWalker& walker)
      : map_(map), findings_(findings), walker_(walker) {}

  // True when the address is code now (traced before, or by this guess).
  bool try_code(std::uint32_t address);

 private:
  TraceMap& map_;
  TraceFindings& findings_;
  FlowWalker& walker_;
};

}  // namespace ostrak::scan
