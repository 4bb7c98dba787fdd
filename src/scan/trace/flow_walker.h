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
  // doubt and returns false, and the caller takes it back. A guess where
  // traced code leads (`led_by_code`: a dispatch) takes a call out of the
  // image's code on an arm of a conditional branch (behind a test that a
  // module is fitted) as sure code does, and the first other doubt on such
  // an arm too: a block that never runs (patched out) ends there, with a
  // warning, and the rest stays. An arm that lands inside traced code is not
  // spared: that is decoding out of step with code, as data does.
  bool trace(std::uint32_t root, bool led_by_code = false);

 private:
  // False when a doubt fails the guess; `path.arm` then says whether the
  // doubt came on an arm of a conditional branch.
  bool walk(PathQueue::Path& path, FlowState& values);
  // Whether a call's target is no code the image holds: outside the image,
  // or erased or zeroed bytes (a module that may be fitted, a block erased).
  bool leaves_code(std::uint32_t target) const {
    return !map_.has(target, TraceMap::LOADED) || map_.fill_at(target);
  }
  // A doubt that the path lands inside traced code or its data.
  bool doubt_into_code(std::uint32_t address, const char* what) {
    into_code_ = true;
    return trace_.doubt(address, what);
  }
  // Where the path goes after a call, 0 when it ends there; false when the
  // call fails a guess. `on_arm`: the call lies on an arm of a branch.
  bool after_call(const DecodedInstruction& call, const FlowState& values, bool on_arm,
                  std::uint32_t& resume);
  bool take_arguments(const DecodedInstruction& call, const FlowState& values,
                      std::uint32_t& resume);
  const CalleeArguments& arguments_of(const DecodedInstruction& call, const FlowState& values);
  void follow_traced(std::uint32_t address, FlowState& values);
  // Queues the target of a conditional branch with the values on that arm.
  void push_arm(const DecodedInstruction& branch, std::uint32_t routine, const FlowState& values);

  TraceState& trace_;
  TraceMap& map_;
  ArgsAnalyzer& args_;
  CalleeArguments at_site_;  // the last call site's own analysis
  PathQueue paths_;
  bool into_code_ = false;    // the path's last doubt: it landed inside traced code
  bool led_by_code_ = false;  // the guess being traced is one where traced code leads
};

}  // namespace ostrak::scan
