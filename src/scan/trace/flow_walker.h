#pragma once

#include <cstdint>

#include "scan/trace/args_analysis.h"
#include "scan/trace/flow_values.h"
#include "scan/trace/path_queue.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// Follows the control flow from a start address and everything it reaches,
// marking each instruction once, with the registers and the stack tracked
// along each path so that pushed addresses and table dispatch are noted.
class FlowWalker {
 public:
  FlowWalker(TraceState& trace, ArgsAnalyzer& args);

  // Traces from `root`. Sure code (the entries, direct flow) warns and stops
  // a path at a doubt; a guess (the state is guessing) fails at the first
  // doubt and returns false, and the caller takes it back.
  bool trace(std::uint32_t root);

 private:
  bool walk(std::uint32_t address, FlowState& values, std::uint32_t routine);
  // Where the path goes after a call, 0 when it ends there; false when the
  // call fails a guess.
  bool after_call(const DecodedInstruction& call, const FlowState& values, bool target_loaded,
                  std::uint32_t& resume);
  bool take_arguments(const DecodedInstruction& call, const FlowState& values,
                      std::uint32_t& resume);
  const CalleeArguments& arguments_of(const DecodedInstruction& call, const FlowState& values);
  void follow_traced(std::uint32_t address, FlowState& values);

  TraceState& trace_;
  TraceMap& map_;
  ArgsAnalyzer& args_;
  CalleeArguments at_site_;  // the last call site's own analysis
  PathQueue paths_;
};

}  // namespace ostrak::scan
