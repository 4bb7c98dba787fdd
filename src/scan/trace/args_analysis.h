#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scan/trace/flow_values.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// How a routine returns to its caller: right after the call, after argument
// bytes it read through its return address, never (every way through it ends
// in a loop on itself or a jump to the reset entry), or nobody can tell.
struct CalleeArguments {
  enum class Kind : std::uint8_t { NONE, TAKES, NEVER, UNKNOWN };
  Kind kind = Kind::NONE;
  std::uint8_t count = 0;            // bytes skipped after the call
  std::vector<std::uint8_t> widths;  // 1 or 2 per argument; sums to count
  // A test on the way could not be settled: a count the caller sets in a
  // register, say. Each call site then gets its own analysis.
  bool unsettled = false;
};

// Finds the routines that take inline arguments by running their first
// instructions on abstract values: the return address is a symbol, reads
// through it are arguments, and the symbol plus n coming back to a RET (or
// being stored back where the return address was) means n bytes are skipped.
// Calls the routine makes are followed too, so a helper that edits its
// caller's return address is seen. Results are kept per routine.
class ArgsAnalyzer {
 public:
  explicit ArgsAnalyzer(const TraceState& trace);

  const CalleeArguments& analyse(std::uint32_t callee);
  // The same for one call site, whose argument bytes after the call (at
  // `next`) and the caller's registers at the call are known: a routine that
  // takes one byte, or two when a bit of the first is set, or a count and then
  // that many, or as many as the caller put in a register, gets its true length.
  CalleeArguments analyse_at(std::uint32_t callee, std::uint32_t next, const FlowState& caller);

 private:
  CalleeArguments run(std::uint32_t callee, std::uint32_t next = 0,
                      const FlowState* caller = nullptr);

  const TraceMap& map_;
  const CpuModel& cpu_;
  std::unordered_map<std::uint32_t, CalleeArguments> results_;
  std::uint64_t total_steps_ = 0;
};

}  // namespace ostrak::scan
