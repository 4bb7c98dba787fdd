#include "scan/trace/trace_map.h"

#include <algorithm>

namespace ostrak::scan {

namespace {

void flag_range(std::vector<std::uint8_t>& flags, const LoadedRange& range, std::uint8_t bits) {
  if (range.first > range.last || range.first >= MEMORY_SIZE) return;
  const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
  for (std::uint32_t address = range.first; address <= last; ++address) flags[address] |= bits;
}

}  // namespace

TraceMap::TraceMap(const TraceInput& input) : memory_(input.memory), flags_(MEMORY_SIZE, 0) {
  if (memory_ == nullptr) return;
  for (const LoadedRange& range : input.loaded) flag_range(flags_, range, LOADED);
  for (const LoadedRange& range : input.data) flag_range(flags_, range, DATA | IMPORTED);
  // The vector words that name the entries are data.
  for (const Entry& entry : input.entries) {
    if (entry.kind == EntryKind::VECTOR) flag_range(flags_, {entry.vector, entry.vector + 1}, DATA);
  }
}

void TraceMap::set(std::uint32_t address, std::uint8_t bits) {
  if (address >= MEMORY_SIZE) return;
  if (guessing_) journal_.emplace_back(address, flags_[address]);
  flags_[address] |= bits;
}

void TraceMap::begin() {
  journal_.clear();
  guessing_ = true;
}

void TraceMap::rollback() {
  for (auto it = journal_.rbegin(); it != journal_.rend(); ++it) flags_[it->first] = it->second;
  journal_.clear();
  guessing_ = false;
}

void TraceMap::commit() {
  journal_.clear();
  guessing_ = false;
}

std::vector<std::uint8_t> TraceMap::release_result_marks() {
  for (std::uint8_t& flag : flags_) flag &= START | CODE;
  return std::move(flags_);
}

}  // namespace ostrak::scan
