#include "scan/trace_map.h"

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
  for (const LoadedRange& range : input.data) flag_range(flags_, range, DATA);
  // The vector words that name the entries are data.
  for (const Entry& entry : input.entries) {
    if (entry.kind == EntryKind::VECTOR) flag_range(flags_, {entry.vector, entry.vector + 1}, DATA);
  }
}

bool TraceMap::loaded(std::uint32_t address, std::uint32_t length) const {
  if (length == 0 || address >= MEMORY_SIZE || MEMORY_SIZE - address < length) return false;
  const std::uint32_t last = address + length - 1;
  if ((address >> 16) != (last >> 16)) return false;
  for (std::uint32_t at = address; at <= last; ++at) {
    if ((flags_[at] & LOADED) == 0) return false;
  }
  return true;
}

bool TraceMap::any(std::uint32_t address, std::uint32_t length, std::uint8_t bits) const {
  for (std::uint32_t at = address; at - address < length && at < MEMORY_SIZE; ++at) {
    if ((flags_[at] & bits) != 0) return true;
  }
  return false;
}

void TraceMap::set(std::uint32_t address, std::uint8_t bits) {
  if (address >= MEMORY_SIZE) return;
  if (guessing_) journal_.emplace_back(address, flags_[address]);
  flags_[address] |= bits;
}

std::uint8_t TraceMap::byte(std::uint32_t address) const {
  return has(address, LOADED) ? *memory_->at(address) : 0;
}

std::uint16_t TraceMap::word(std::uint32_t address) const {
  return static_cast<std::uint16_t>(byte(address) | (byte(address + 1) << 8));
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
