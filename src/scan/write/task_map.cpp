#include "scan/write/task_map.h"

#include <algorithm>
#include <set>

namespace ostrak::scan {

TaskMap::TaskMap(const TaskInput& input) {
  if (input.trace == nullptr) return;
  const TraceResult& trace = *input.trace;
  std::vector<std::uint32_t> roots;
  if (input.entries != nullptr) {
    for (const Entry& entry : *input.entries) roots.push_back(entry.address);
  }
  if (input.memory != nullptr) {
    for (const PointerTable& table : trace.tables) {
      for (std::uint32_t word = 0; word < table.count; ++word) {
        // The routines run in the bank of the code that pushes them.
        const std::uint32_t target =
            (table.user & BANK_BITS) | little_endian_word(input.memory->at(table.start + 2 * word));
        if (trace.starts_at(target)) roots.push_back(target);
      }
    }
  }
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

  starts_ = roots;
  for (const Subroutine& sub : trace.subroutines) starts_.push_back(sub.address);
  std::sort(starts_.begin(), starts_.end());
  starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());

  std::map<std::uint32_t, std::vector<std::uint32_t>> callees;
  for (const CallEdge& call : trace.calls) callees[routine_of(call.site)].push_back(call.target);

  for (const std::uint32_t root : roots) {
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
  return bank_of(start) == bank_of(address) ? start : address;
}

std::vector<std::uint32_t> TaskMap::tasks_of(std::uint32_t address) const {
  const auto found = tasks_.find(routine_of(address));
  return found == tasks_.end() ? std::vector<std::uint32_t>{} : found->second;
}

}  // namespace ostrak::scan
