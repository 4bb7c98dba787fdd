#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scan/trace/args_analysis.h"
#include "scan/trace/flow_values.h"
#include "scan/trace/trace_findings.h"
#include "scan/trace/trace_map.h"

namespace ostrak::scan {

// Follows the control flow from a start address and everything it reaches,
// marking each instruction once, with the registers and the stack tracked
// along each path so that pushed addresses and table dispatch are noted.
class FlowWalker {
 public:
  FlowWalker(TraceMap& map, ArgsAnalyzer& args, TraceFindings& findings,
             std::uint8_t stack_register);

  // Traces from `root`. Sure code (the entries, direct flow) warns and stops
  // a path at a doubt; a guess (the map is guessing) fails at the first doubt
  // and returns false, and the caller takes it back.
  bool trace(std::uint32_t root);

  // Decoded instructions so far; the caller stops guessing past a budget.
  std::uint64_t work() const { return work_; }
  // Oddities of the instructions marked so far (see trace_oddity.h).
  std::uint32_t oddities() const { return oddities_; }

  // The bank the code usually selects for data reads (8065), -1 while unknown;
  // tables and lists are read there.
  int data_bank();
  std::uint32_t data_bank_bits(std::uint32_t code_bank_bits);
  // The bank selects past `size` are about to be taken back with a guess.
  void cut_selects(std::size_t size);

 private:
  // A path still to follow, and the routine it belongs to: the root, or the
  // target of the call that led there. Its state waits on `states_` when it
  // carries one; a path without starts afresh.
  struct Pending {
    std::uint32_t address;
    std::uint32_t routine;
    bool has_state;
  };

  void queue(std::uint32_t address, std::uint32_t routine, const FlowState* state);
  FlowState starting_state() const;

  bool walk(std::uint32_t address, FlowState& state, std::uint32_t routine);
  void follow_traced(std::uint32_t address, FlowState& state);
  bool skips_one_byte(std::uint32_t address, std::uint32_t& joined) const;
  bool shares_one_byte(const DecodedInstruction& instruction) const;
  bool doubt(std::uint32_t address, const char* what, std::uint32_t other = 0);
  bool take_arguments(const DecodedInstruction& call, std::uint32_t& resume);
  const CalleeArguments& arguments_of(const DecodedInstruction& call);
  void dispatch(const DecodedInstruction& instruction, const FlowState& state);
  void guess_pushed(const FlowState& state, int from_offset, std::uint32_t bank,
                    std::uint32_t site);

  TraceMap& map_;
  ArgsAnalyzer& args_;
  CalleeArguments at_site_;  // the last call site's own analysis
  TraceFindings& findings_;
  std::uint8_t stack_register_;
  std::vector<Pending> pending_;
  std::vector<FlowState> states_;  // in step with the pending paths that carry one
  std::uint64_t work_ = 0;
  std::uint32_t oddities_ = 0;

  std::size_t counted_selects_ = 0;
  std::array<std::uint32_t, 16> select_counts_{};  // per bank, of the selects found
  int data_bank_ = -1;
};

}  // namespace ostrak::scan
