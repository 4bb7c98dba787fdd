#include "scan/trace/dispatch_tables.h"

#include "decode/decoder.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t BANK_BITS = 0xF0000;
constexpr std::uint32_t MOST_ENTRIES = 256;

}  // namespace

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

std::vector<std::uint32_t> table_candidates(const TraceMap& map, std::uint32_t base,
                                            std::uint32_t code_bank, std::uint32_t limit) {
  std::vector<std::uint32_t> entries;
  const std::uint32_t most = limit != 0 && limit < MOST_ENTRIES ? limit : MOST_ENTRIES;
  const std::uint32_t bank = code_bank & BANK_BITS;
  for (std::uint32_t i = 0; i < most; ++i) {
    const std::uint32_t at = base + 2 * i;
    if (!map.loaded(at, 2) || map.any(at, 2, TraceMap::START | TraceMap::CODE)) break;
    const std::uint32_t entry = bank | map.word(at);
    // An entry into the table itself is not code.
    if (entry >= base && entry < at + 2) break;
    if ((entry & 0xFFFF) < BANK_WINDOW_START) break;
    if (!plausible_start(map, entry)) break;
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace ostrak::scan
