#pragma once

#include <cstdint>
#include <vector>

#include "scan/model/cpu_model.h"
#include "scan/trace/flow_values.h"

namespace ostrak::scan {

// The paths still to follow, each with the routine it belongs to (the root,
// or the target of the call that led there), whether it is an arm of a
// conditional branch (or follows one), and the values along it. States
// are kept for a bounded number of waiting paths: code made of nothing but
// branches must not fill the memory with copies; a path without one starts
// afresh, as a routine does.
class PathQueue {
 public:
  struct Path {
    std::uint32_t address = 0;
    std::uint32_t routine = 0;
    bool arm = false;
  };

  explicit PathQueue(const CpuModel& cpu) : cpu_(cpu) {}

  // The values kept for the path, to adjust; nullptr when none are.
  FlowState* push(const Path& path, const FlowState* state) {
    const bool keep = state != nullptr && states_.size() < MOST_STATES;
    if (keep) states_.push_back(*state);
    pending_.push_back({path, keep});
    return keep ? &states_.back() : nullptr;
  }
  bool empty() const { return pending_.empty(); }
  // The newest path, and the values along it.
  FlowState pop(Path& path) {
    const Pending next = pending_.back();
    pending_.pop_back();
    path = next.path;
    if (!next.has_state) return routine_start(cpu_);
    FlowState state = states_.back();
    states_.pop_back();
    return state;
  }
  void clear() {
    pending_.clear();
    states_.clear();
  }

  // The values where a routine begins: its return address on top of the stack.
  static FlowState routine_start(const CpuModel& cpu) {
    FlowState state(cpu.stack_register, cpu.alternate_stack_register);
    state.set_slot(0, Value::of(ValueKind::RETURN, 0));
    return state;
  }

 private:
  static constexpr std::size_t MOST_STATES = 4096;
  struct Pending {
    Path path;
    bool has_state = false;
  };

  const CpuModel& cpu_;
  std::vector<Pending> pending_;
  std::vector<FlowState> states_;  // in step with the pending paths that carry one
};

}  // namespace ostrak::scan
