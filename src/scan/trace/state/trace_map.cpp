#include "scan/trace/state/trace_map.h"

#include <algorithm>
#include <cstring>

#include "decode/decoder.h"

namespace ostrak::scan {

namespace {

void flag_range(std::vector<std::uint8_t>& flags, const LoadedRange& range, std::uint8_t bits) {
  if (range.first > range.last || range.first >= MEMORY_SIZE) return;
  const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
  for (std::uint32_t address = range.first; address <= last; ++address) flags[address] |= bits;
}

}  // namespace

TraceMap::TraceMap(GuessJournal& journal, const TraceInput& input)
    : memory_(input.memory), flags_(MEMORY_SIZE, 0) {
  journal.enlist(*this);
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
  if (guessing_) changes_.emplace_back(address, flags_[address]);
  flags_[address] |= bits;
}

void TraceMap::set_code(std::uint32_t address, std::uint32_t length) {
  std::uint8_t bits = START | CODE;
  for (std::uint32_t at = address; at - address < length && at < MEMORY_SIZE; ++at) {
    if (guessing_) changes_.emplace_back(at, flags_[at]);
    flags_[at] |= bits;
    bits = CODE;
  }
}

void TraceMap::mark() {
  changes_.clear();
  guessing_ = true;
}

void TraceMap::undo() {
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) flags_[it->first] = it->second;
  changes_.clear();
  guessing_ = false;
}

void TraceMap::keep() {
  changes_.clear();
  guessing_ = false;
}

std::vector<std::uint8_t> TraceMap::release_result_marks() {
  // Eight flags at a time: the map covers every bank.
  constexpr std::uint64_t KEEP = 0x0101010101010101ull * (START | CODE);
  for (std::size_t at = 0; at + 8 <= flags_.size(); at += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, flags_.data() + at, sizeof eight);
    eight &= KEEP;
    std::memcpy(flags_.data() + at, &eight, sizeof eight);
  }
  for (std::size_t at = flags_.size() & ~std::size_t{7}; at < flags_.size(); ++at) {
    flags_[at] &= START | CODE;
  }
  return std::move(flags_);
}

bool plausible_start(const TraceMap& map, std::uint32_t address) {
  if (!map.loaded(address, 1)) return false;
  const std::uint8_t flags = map.at(address);
  if ((flags & TraceMap::START) != 0) return true;
  if ((flags & TraceMap::TAKEN) != 0) return false;
  InstructionFlow instruction;
  decode_flow(instruction, map.bytes(address), address, -1);
  if (instruction.row->invalid() || !map.loaded(address, instruction.length)) return false;
  return !map.any(address + 1, instruction.length - 1u, TraceMap::TAKEN);
}

}  // namespace ostrak::scan
