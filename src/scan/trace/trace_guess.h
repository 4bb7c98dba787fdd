#pragma once

#include <cstdint>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/flow_walker.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Tries an address that the abstract values or the gaps suggest as code:
// traces it and all it reaches with every doubt fatal (but one on an arm of
// a branch, where traced code leads there), and takes the whole guess back
// when anything fails or when its instructions look like data. An address
// whose guess failed is not tried again: what made it fail stays.
class Guesser final : public CodeTrial {
 public:
  Guesser(TraceState& trace, FlowWalker& walker) : trace_(trace), walker_(walker) {}

  // True when the address is code now (traced before, or by this guess).
  bool try_code(std::uint32_t address, bool led_by_code) override;

 private:
  TraceState& trace_;
  FlowWalker& walker_;
};

}  // namespace ostrak::scan
