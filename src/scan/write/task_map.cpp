/*
 * Works out which tasks reach each routine by walking calls outward from the task starts.
 * task_graph gathers the raw graph from the trace, with roots and calls possibly repeated, and the
 * TaskMap constructor sorts it and does the whole walk once. Later queries only map an address to
 * its routine start and look up the stored list.
 */
#include "scan/write/task_map.h"

#include <algorithm>
#include <set>

namespace ostrak::scan {

TaskGraph task_graph(const TaskInput& input) {
  TaskGraph graph;
  if (input.trace == nullptr) return graph;
  const TraceResult& trace = *input.trace;
  if (input.entries != nullptr) {
    for (const Entry& entry : *input.entries) graph.roots.push_back(entry.address);
  }
  if (input.memory != nullptr) {
    for (const PointerTable& table : trace.tables) {
      for (std::uint32_t word = 0; word < table.count; ++word) {
        // The routines run in the bank of the code that pushes them.
        const std::uint32_t target =
            (table.user & BANK_BITS) | little_endian_word(input.memory->at(table.start + 2 * word));
        // A table word that the trace does not confirm as a start is dropped, so it makes no task.
        if (trace.starts_at(target)) graph.roots.push_back(target);
      }
    }
  }
  for (const Subroutine& sub : trace.subroutines) graph.starts.push_back(sub.address);
  const DecodedCode& code = trace.code;
  for (std::size_t k = 0; k < code.size(); ++k) {
    if (code.row(k).flow != FLOW_CALL) continue;
    graph.calls.push_back({code.address(k), code[k].target});
  }
  return graph;
}

TaskMap::TaskMap(const TaskGraph& graph) {
  std::vector<std::uint32_t> roots = graph.roots;
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  starts_ = roots;
  starts_.insert(starts_.end(), graph.starts.begin(), graph.starts.end());
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());

  std::map<std::uint32_t, std::vector<std::uint32_t>> callees;
  // A call site lies inside its routine, so it is filed under that routine's start; routine_of
  // searches starts_, which must be complete and sorted by now.
  for (const RoutineCall& call : graph.calls) callees[routine_of(call.site)].push_back(call.target);

  for (const std::uint32_t root : roots) {
    // Marking targets as seen before they are opened ends the walk on recursion and lists a root
    // once per routine.
    std::set<std::uint32_t> seen = {root};
    std::vector<std::uint32_t> open = {root};
    while (!open.empty()) {
      const std::uint32_t routine = open.back();
      open.pop_back();
      tasks_[routine].push_back(root);
      const auto called = callees.find(routine);
      if (called == callees.end()) continue;
      for (const std::uint32_t target : called->second) {
        if (seen.insert(target).second) open.push_back(target);
      }
    }
  }
}

std::uint32_t TaskMap::routine_of(std::uint32_t address) const {
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), address);
  if (after == starts_.begin()) return address;
  const std::uint32_t start = *(after - 1);
  // With starts 0x2000 and 0x2100, 0x20F0 gives 0x2000. An address whose nearest start lies in
  // another bank stands for itself.
  return bank_of(start) == bank_of(address) ? start : address;
}

std::vector<std::uint32_t> TaskMap::tasks_of(std::uint32_t address) const {
  const auto found = tasks_.find(routine_of(address));
  return found == tasks_.end() ? std::vector<std::uint32_t>{} : found->second;
}

}  // namespace ostrak::scan
