#include "scan/trace_gaps.h"

#include <algorithm>
#include <array>

#include "decode/decoder.h"
#include "scan/dispatch_tables.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t ROM_WINDOW = 0x2000;
constexpr std::uint32_t WORD_VALUES = 0x10000;
constexpr std::uint32_t BANK_BITS = 0xF0000;
constexpr int LONGEST_RUN = 96;  // instructions decoded straight before giving up
constexpr std::uint32_t FILL_RUN = 8;

bool fill_at(const TraceMap& map, std::uint32_t address) {
  const std::uint8_t first = map.byte(address);
  if (first != 0xFF && first != 0x00) return false;
  for (std::uint32_t at = address + 1; at < address + FILL_RUN; ++at) {
    if (!map.loaded(at, 1) || map.byte(at) != first) return false;
  }
  return true;
}

// Every 16-bit value that an even word of untraced bytes or a loaded constant holds.
std::vector<bool> referenced_values(const TraceMap& map, const std::vector<LoadedRange>& loaded,
                                    const std::vector<RegisterLoad>& loads) {
  std::vector<bool> referenced(WORD_VALUES, false);
  for (const LoadedRange& range : loaded) {
    for (std::uint32_t at = (range.first + 1) & ~1u; at < range.last && at < MEMORY_SIZE;
         at += 2) {
      if (map.any(at, 2, TraceMap::START | TraceMap::CODE)) continue;
      referenced[map.word(at)] = true;
    }
  }
  for (const RegisterLoad& load : loads) referenced[load.value] = true;
  return referenced;
}

// The traced instruction that ends right before `address`, if any.
bool instruction_before(const TraceMap& map, std::uint32_t address, DecodedInstruction& found) {
  for (std::uint32_t back = 1; back <= MAX_INSTRUCTION_LENGTH && back <= address; ++back) {
    const std::uint32_t start = address - back;
    if (!map.has(start, TraceMap::CODE)) return false;
    if (!map.has(start, TraceMap::START)) continue;
    found = decode_instruction(map.bytes(start), start, -1);
    return found.next() == address;
  }
  return false;
}

// A gap after a return, a jump or data the tracer placed (table words,
// arguments) is where a routine that follows another would begin.
bool follows_end(const TraceMap& map, std::uint32_t address) {
  if (map.has(address - 1, TraceMap::ARGUMENT)) return true;
  DecodedInstruction before;
  if (!instruction_before(map, address, before)) return false;
  const ControlFlow flow = before.row->flow;
  return flow == FLOW_JUMP || (flow == FLOW_RETURN && !before.prefixed);
}

}  // namespace

int clean_run(const TraceMap& map, std::uint32_t start) {
  std::array<std::uint32_t, LONGEST_RUN> starts{};
  std::array<std::uint32_t, LONGEST_RUN> targets{};
  int count = 0;
  int branches = 0;
  std::uint32_t at = start;
  int pending_bank = -1;
  bool ended = false;
  while (count < LONGEST_RUN) {
    if (map.has(at, TraceMap::START)) {
      ended = true;
      break;
    }
    if (!map.loaded(at, 1) || map.has(at, TraceMap::TAKEN) || fill_at(map, at)) return 0;
    const DecodedInstruction instruction = decode_instruction(map.bytes(at), at, pending_bank);
    if (instruction.row->invalid() || !map.loaded(at, instruction.length) ||
        map.any(at + 1, instruction.length - 1u, TraceMap::TAKEN)) {
      return 0;
    }
    pending_bank = instruction.bank;
    starts[static_cast<std::size_t>(count++)] = at;
    const ControlFlow flow = instruction.row->flow;
    if (flow == FLOW_BRANCH) targets[static_cast<std::size_t>(branches++)] = instruction.target;
    if (flow == FLOW_JUMP) {
      if (instruction.target != at && !map.has(instruction.target, TraceMap::LOADED)) return 0;
      ended = true;
      break;
    }
    if (flow == FLOW_RETURN && !instruction.prefixed) {
      ended = true;
      break;
    }
    at = instruction.next();
  }
  if (!ended) return 0;
  const auto first = starts.begin();
  const auto last = starts.begin() + count;
  for (int i = 0; i < branches; ++i) {
    const std::uint32_t target = targets[static_cast<std::size_t>(i)];
    const bool inside = target >= start && target <= starts[static_cast<std::size_t>(count - 1)];
    if (inside ? !std::binary_search(first, last, target) : !plausible_start(map, target)) {
      return 0;
    }
  }
  return count;
}

std::vector<std::uint32_t> gap_candidates(const TraceMap& map,
                                          const std::vector<LoadedRange>& loaded,
                                          const std::vector<RegisterLoad>& loads) {
  const std::vector<bool> referenced = referenced_values(map, loaded, loads);
  std::vector<std::uint32_t> strong;
  std::vector<std::uint32_t> weak;
  std::vector<std::uint32_t> prefixes;
  std::vector<bool> boundary;
  for (const LoadedRange& range : loaded) {
    const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
    std::uint32_t at = range.first;
    while (at <= last) {
      if (map.has(at, TraceMap::TAKEN)) {
        ++at;
        continue;
      }
      const std::uint32_t start = at;
      std::uint32_t end = start;
      while (end <= last && !map.has(end, TraceMap::TAKEN)) ++end;
      const bool after_end = start > range.first && follows_end(map, start);
      // Where the gap's own code would put its instructions, decoded straight
      // from its start, up to the first byte that cannot be code.
      boundary.assign(end - start, false);
      std::uint32_t clear_until = start;
      if (after_end) {
        std::uint32_t step = start;
        while (step < end && !fill_at(map, step)) {
          const DecodedInstruction instruction = decode_instruction(map.bytes(step), step, -1);
          if (instruction.row->invalid()) break;
          boundary[step - start] = true;
          step = instruction.next();
        }
        clear_until = std::min(step, end);
        if (step == end && end <= last && map.has(end, TraceMap::START) &&
            clean_run(map, start) > 0) {
          prefixes.push_back(start);
        }
      }
      for (std::uint32_t candidate = start; candidate < end; ++candidate) {
        if ((candidate & 0xFFFF) < ROM_WINDOW || !referenced[candidate & 0xFFFF]) continue;
        if (candidate < clear_until && !boundary[candidate - start]) continue;
        if (!plausible_start(map, candidate)) continue;
        // A lone return or jump that a word happens to point at proves nothing.
        const bool first_after_end = candidate == start && after_end;
        if (clean_run(map, candidate) < (first_after_end ? 2 : 3)) continue;
        (first_after_end ? strong : weak).push_back(candidate);
      }
      at = end;
    }
  }
  strong.insert(strong.end(), weak.begin(), weak.end());
  strong.insert(strong.end(), prefixes.begin(), prefixes.end());
  return strong;
}

}  // namespace ostrak::scan
