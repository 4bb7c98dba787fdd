/*
 * Runs a whole trace and packs what it found into a TraceResult. The walker follows the entries,
 * the dispatcher resolves what that turned up, and the gap scanner then proposes addresses for the
 * guesser to try as code. They all work on one TraceState, so what one step finds is there for the
 * next. The result is collected after the run, and its marks then drive the final decoding.
 */
#include "scan/trace/trace.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "scan/trace/args_analysis.h"
#include "scan/trace/dispatch/dispatcher.h"
#include "scan/trace/flow_walker.h"
#include "scan/trace/state/trace_state.h"
#include "scan/trace/trace_gaps.h"
#include "scan/trace/trace_guess.h"

namespace ostrak::scan {

namespace {

constexpr int GAP_ROUNDS = 4;
constexpr std::size_t MOST_WARNINGS = 1000;

// The order of the work: the code the entries reach directly; what the
// abstract values found on the way (pushed addresses, tables, lists), until
// nothing new turns up; then rounds over the gaps left, each candidate a
// guess, each success followed by what it found in turn.
class Tracer {
 public:
  explicit Tracer(const TraceInput& input)
      : input_(input),
        trace_(input),
        args_(trace_),
        walker_(trace_, args_),
        guesser_(trace_, walker_),
        dispatcher_(trace_, guesser_) {}

  void run() {
    for (const Entry& entry : input_.entries) walker_.trace(entry.address);
    dispatcher_.resolve();
    gap_rounds();
    // What waited for the rest of the code may lead to more, and that to
    // more lists in turn.
    while (dispatcher_.finish()) gap_rounds();
  }

  TraceResult result() {
    TraceFindings& findings = trace_.findings();
    TraceResult result;
    std::map<std::uint32_t, std::uint32_t> callers;
    // Counts the calls per target, in address order: calls to 8200, 8100 and 8200 give 8100 once,
    // then 8200 twice.
    for (const CallSite& call : findings.calls) ++callers[call.target];
    for (const auto& [address, count] : callers) result.subroutines.push_back({address, count});
    result.arguments = findings.arguments.take();
    std::sort(result.arguments.begin(), result.arguments.end(),
              [](const InlineArguments& a, const InlineArguments& b) { return a.call < b.call; });
    result.tables = dispatcher_.take_tables();
    std::sort(result.tables.begin(), result.tables.end(),
              [](const PointerTable& a, const PointerTable& b) { return a.start < b.start; });
    std::set<std::uint32_t> unresolved(findings.unresolved.begin(), findings.unresolved.end());
    // Asked only at the end, since a later guess may still resolve a site; the set keeps a site
    // listed twice from coming out twice.
    for (const DispatchSite& site : findings.dispatches) {
      if (!dispatcher_.resolved(site.user)) unresolved.insert(site.user);
    }
    result.unresolved.assign(unresolved.begin(), unresolved.end());
    result.warnings = findings.warnings.take();
    // Texts made by warn() start with the address as five or more hex digits, so 20-bit addresses
    // sort in order, and equal warnings end up side by side for unique().
    std::sort(result.warnings.begin(), result.warnings.end());
    result.warnings.erase(std::unique(result.warnings.begin(), result.warnings.end()),
                          result.warnings.end());
    // Counted without duplicates: 1003 warnings leave the first 1000 and a line for the other 3,
    // 1001 lines in all.
    if (result.warnings.size() > MOST_WARNINGS) {
      const std::size_t more = result.warnings.size() - MOST_WARNINGS;
      result.warnings.resize(MOST_WARNINGS);
      result.warnings.push_back("and " + std::to_string(more) + " more warnings");
    }
    result.instructions = findings.instructions.value();
    result.code_bytes = findings.code_bytes.value();
    result.data_bank = trace_.data_bank();
    result.marks = trace_.map().release_result_marks();
    return result;
  }

 private:
  void gap_rounds() {
    for (int round = 0; round < GAP_ROUNDS; ++round) {
      const std::vector<GapCandidate> candidates = gaps_.candidates(trace_);
      // The strong candidates first, then the weaker ones still free.
      const std::size_t found = try_gaps(candidates, true) + try_gaps(candidates, false);
      if (found == 0) break;
    }
  }

  std::size_t try_gaps(const std::vector<GapCandidate>& candidates, bool strong) {
    std::size_t found = 0;
    for (const GapCandidate& gap : candidates) {
      const bool is_strong =
          gap.kind == GapCandidate::Kind::AFTER_END || gap.kind == GapCandidate::Kind::LISTED;
      // An earlier success from the same list may have traced over this address since the list was
      // made.
      if (is_strong != strong || trace_.map().has(gap.address, TraceMap::TAKEN)) continue;
      if (guesser_.try_code(gap.address, false)) {
        ++found;
        dispatcher_.resolve();
      }
    }
    return found;
  }

  const TraceInput& input_;
  // The parts below take trace_ or one another in their constructors, so the order of these
  // members matters.
  TraceState trace_;
  ArgsAnalyzer args_;
  FlowWalker walker_;
  Guesser guesser_;
  Dispatcher dispatcher_;
  GapScanner gaps_;
};

}  // namespace

TraceResult trace_code(const TraceInput& input) {
  if (input.memory == nullptr) {
    // With no memory nothing is traced, but the marks still have their full size, all zero.
    TraceResult result;
    result.marks = ZeroedArray<std::uint8_t>(MEMORY_SIZE);
    return result;
  }
  Tracer tracer(input);
  tracer.run();
  TraceResult result = tracer.result();
  result.code = DecodedCode(*input.memory, result.marks.data(), TraceResult::START, input.loaded,
                            result.instructions);
  return result;
}

}  // namespace ostrak::scan
