/*
 * Builds and changes the flag byte of each address. The constructor flags the input's ranges
 * directly, with no log; later set and set_code also log the old byte while a guess runs, and the
 * journal's mark, undo and keep open and close that log. `touched_` gathers the banks written,
 * which lets the final release mask just those.
 */
#include "scan/trace/state/trace_map.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decode/decoder.h"

namespace ostrak::scan {

namespace {

// The banks a range lies in, as bits.
std::uint32_t banks_of(std::uint32_t first, std::uint32_t last) {
  std::uint32_t banks = 0;
  for (std::uint32_t bank = bank_of(first); bank <= bank_of(last); ++bank) banks |= 1u << bank;
  return banks;
}

}  // namespace

TraceMap::TraceMap(GuessJournal& journal, const TraceInput& input) : memory_(input.memory) {
  journal.enlist(*this);
  // Without memory no range is flagged LOADED, and byte() reads through the pointer only where
  // that flag is set.
  if (memory_ == nullptr) return;
  const auto flag_range = [&](const LoadedRange& range, std::uint8_t bits) {
    if (range.first > range.last || range.first >= MEMORY_SIZE) return;
    const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
    touched_ |= banks_of(range.first, last);
    for (std::uint32_t address = range.first; address <= last; ++address) flags_[address] |= bits;
  };
  for (const LoadedRange& range : input.loaded) flag_range(range, LOADED);
  for (const LoadedRange& range : input.data) flag_range(range, DATA | IMPORTED);
  // The vector words that name the entries are data.
  for (const Entry& entry : input.entries) {
    if (entry.kind == EntryKind::VECTOR) flag_range({entry.vector, entry.vector + 1}, DATA);
  }
}

void TraceMap::set(std::uint32_t address, std::uint8_t bits) {
  if (address >= MEMORY_SIZE) return;
  touch(address);
  if (guessing_) changes_.emplace_back(address, flags_[address]);
  flags_[address] |= bits;
}

void TraceMap::set_code(std::uint32_t address, std::uint32_t length) {
  std::uint8_t bits = START | CODE;
  // `at - address` is the distance covered, so the test needs no end address that might overflow.
  for (std::uint32_t at = address; at - address < length && at < MEMORY_SIZE; ++at) {
    touch(at);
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
  // Newest first, so the oldest value lands last: a byte that went 0x08, 0x0C, 0x2C logged 0x08
  // and 0x0C, and ends at 0x08 again.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) flags_[it->first] = it->second;
  changes_.clear();
  guessing_ = false;
}

void TraceMap::keep() {
  changes_.clear();
  guessing_ = false;
}

ZeroedArray<std::uint8_t> TraceMap::release_result_marks() {
  // Eight flags at a time, in the banks that hold any.
  constexpr std::uint64_t KEEP = 0x0101010101010101ull * (START | CODE);
  constexpr std::size_t BANK = BANK_SIZE;
  static_assert(MEMORY_SIZE % BANK == 0 && MEMORY_SIZE / BANK <= 32);
  // `banks & (banks - 1)` drops the lowest set bit: 0b1010 visits bank 1, then bank 3.
  for (std::uint32_t banks = touched_; banks != 0; banks &= banks - 1) {
    const std::size_t first = static_cast<std::size_t>(std::countr_zero(banks)) * BANK;
    for (std::size_t at = first; at < first + BANK; at += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, flags_.data() + at, sizeof eight);
      eight &= KEEP;
      std::memcpy(flags_.data() + at, &eight, sizeof eight);
    }
  }
  return std::move(flags_);
}

bool plausible_start(const TraceMap& map, std::uint32_t address) {
  if (!map.loaded(address, 1)) return false;
  const std::uint8_t flags = map.at(address);
  // Tested before TAKEN, which includes START and would reject it.
  if ((flags & TraceMap::START) != 0) return true;
  if ((flags & TraceMap::TAKEN) != 0) return false;
  InstructionFlow instruction;
  decode_flow(instruction, map.bytes(address), address, -1);
  if (instruction.row->invalid() || !map.loaded(address, instruction.length)) return false;
  // A one-byte instruction gives length 0, for which any() finds nothing. IMPORTED bytes carry
  // DATA too, so here they count as taken, unlike in operands_taken().
  return !map.any(address + 1, instruction.length - 1u, TraceMap::TAKEN);
}

}  // namespace ostrak::scan
