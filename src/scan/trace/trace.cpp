#include "scan/trace/trace.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "scan/trace/args_analysis.h"
#include "scan/trace/dispatch_resolver.h"
#include "scan/trace/flow_walker.h"
#include "scan/trace/trace_findings.h"
#include "scan/trace/trace_gaps.h"
#include "scan/trace/trace_guess.h"
#include "scan/trace/trace_map.h"

namespace ostrak::scan {

namespace {

constexpr std::uint8_t STACK_8065 = 0x20;
constexpr std::uint8_t STACK_8061 = 0x10;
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
        map_(input),
        args_(map_, stack_register()),
        walker_(map_, args_, findings_, stack_register()),
        guesser_(map_, findings_, walker_),
        dispatch_(map_, findings_, walker_, guesser_) {}

  void run() {
    for (const Entry& entry : input_.entries) walker_.trace(entry.address);
    resolve();
    for (int round = 0; round < GAP_ROUNDS; ++round) {
      const std::vector<GapCandidate> candidates =
          gaps_.candidates(map_, input_.loaded, findings_.loads, walker_.data_bank());
      // The strong candidates first, then the weaker ones still free.
      const std::size_t found = try_gaps(candidates, true) + try_gaps(candidates, false);
      if (found == 0) break;
    }
  }

  TraceResult result() {
    TraceResult result;
    std::map<std::uint32_t, std::uint32_t> callers;
    for (const CallSite& call : findings_.calls) ++callers[call.target];
    for (const auto& [address, count] : callers) result.subroutines.push_back({address, count});
    result.arguments = std::move(findings_.arguments);
    std::sort(result.arguments.begin(), result.arguments.end(),
              [](const InlineArguments& a, const InlineArguments& b) { return a.call < b.call; });
    result.tables = dispatch_.take_tables();
    std::sort(result.tables.begin(), result.tables.end(),
              [](const PointerTable& a, const PointerTable& b) { return a.start < b.start; });
    std::set<std::uint32_t> unresolved(findings_.unresolved.begin(), findings_.unresolved.end());
    for (const DispatchSite& site : findings_.dispatches) {
      if (!dispatch_.resolved(site.user)) unresolved.insert(site.user);
    }
    result.unresolved.assign(unresolved.begin(), unresolved.end());
    result.warnings = std::move(findings_.warnings);
    std::sort(result.warnings.begin(), result.warnings.end());
    result.warnings.erase(std::unique(result.warnings.begin(), result.warnings.end()),
                          result.warnings.end());
    if (result.warnings.size() > MOST_WARNINGS) {
      const std::size_t more = result.warnings.size() - MOST_WARNINGS;
      result.warnings.resize(MOST_WARNINGS);
      result.warnings.push_back("and " + std::to_string(more) + " more warnings");
    }
    result.instructions = findings_.instructions;
    result.code_bytes = findings_.code_bytes;
    result.data_bank = walker_.data_bank();
    result.marks = map_.release_result_marks();
    return result;
  }

 private:
  std::uint8_t stack_register() const { return input_.cpu == Cpu::I8061 ? STACK_8061 : STACK_8065; }

  // Traces the pushed addresses, tables and lists found so far, and what
  // those find in turn.
  void resolve() {
    bool progress = true;
    while (progress) {
      progress = false;
      while (next_guess_ < findings_.guesses.size()) {
        const CodeGuess guess = findings_.guesses[next_guess_++];
        if (guesser_.try_code(guess.address)) progress = true;
      }
      if (dispatch_.resolve()) progress = true;
    }
  }

  std::size_t try_gaps(const std::vector<GapCandidate>& candidates, bool strong) {
    std::size_t found = 0;
    for (const GapCandidate& gap : candidates) {
      const bool is_strong =
          gap.kind == GapCandidate::Kind::AFTER_END || gap.kind == GapCandidate::Kind::LISTED;
      if (is_strong != strong || map_.has(gap.address, TraceMap::TAKEN)) continue;
      if (guesser_.try_code(gap.address)) {
        ++found;
        resolve();
      }
    }
    return found;
  }

  const TraceInput& input_;
  TraceMap map_;
  TraceFindings findings_;
  ArgsAnalyzer args_;
  FlowWalker walker_;
  Guesser guesser_;
  DispatchResolver dispatch_;
  GapScanner gaps_;
  std::size_t next_guess_ = 0;
};

}  // namespace

TraceResult trace_code(const TraceInput& input) {
  if (input.memory == nullptr) {
    TraceResult result;
    result.marks.assign(MEMORY_SIZE, 0);
    return result;
  }
  Tracer tracer(input);
  tracer.run();
  return tracer.result();
}

}  // namespace ostrak::scan
