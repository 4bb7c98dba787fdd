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

constexpr std::uint8_t REFERENCED = 1;
constexpr std::uint8_t LISTED = 2;  // by a word beside one that points at traced code

bool points_at_code(const TraceMap& map, std::uint32_t word) {
  return map.loaded(word, 2) && map.has((word & BANK_BITS) | map.word(word), TraceMap::START);
}

// Every 16-bit value that an even word of untraced bytes or a loaded constant
// holds; LISTED when the word sits in a list of code addresses.
std::vector<std::uint8_t> referenced_values(const TraceMap& map,
                                            const std::vector<LoadedRange>& loaded,
                                            const std::vector<RegisterLoad>& loads) {
  std::vector<std::uint8_t> referenced(WORD_VALUES, 0);
  for (const LoadedRange& range : loaded) {
    for (std::uint32_t at = (range.first + 1) & ~1u; at < range.last && at < MEMORY_SIZE;
         at += 2) {
      if (map.any(at, 2, TraceMap::START | TraceMap::CODE)) continue;
      const bool listed = points_at_code(map, at + 2) || (at >= 2 && points_at_code(map, at - 2));
      referenced[map.word(at)] |= listed ? REFERENCED | LISTED : REFERENCED;
    }
  }
  for (const RegisterLoad& load : loads) referenced[load.value] |= REFERENCED;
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

// Words that point at traced instructions of their own bank, two in a row:
// a list of code addresses, not code. (A word of code points at a traced
// instruction now and then; two neighbours seldom do.)
bool in_pointer_list(const TraceMap& map, std::uint32_t address) {
  const std::uint32_t word = address & ~1u;
  if (!points_at_code(map, word)) return false;
  return points_at_code(map, word + 2) || (word >= 2 && points_at_code(map, word - 2));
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

std::vector<GapCandidate> gap_candidates(const TraceMap& map,
                                         const std::vector<LoadedRange>& loaded,
                                         const std::vector<RegisterLoad>& loads) {
  const std::vector<std::uint8_t> referenced = referenced_values(map, loaded, loads);
  std::vector<GapCandidate> strong;
  std::vector<GapCandidate> listed;
  std::vector<GapCandidate> weak;
  std::vector<GapCandidate> prefixes;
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
      // from its start; past a byte that cannot be code, from the next one.
      // An address that this steps over lies inside an instruction of the
      // code around it, whatever word happens to point at it.
      boundary.assign(end - start, false);
      bool straight = true;
      std::uint32_t step = start;
      while (step < end) {
        const std::uint8_t byte = map.byte(step);
        if (in_pointer_list(map, step)) {
          straight = false;
          step = (step | 1u) + 1;
          continue;
        }
        if (fill_at(map, step)) {
          straight = false;
          while (step < end && map.byte(step) == byte) ++step;
          continue;
        }
        const DecodedInstruction instruction = decode_instruction(map.bytes(step), step, -1);
        if (instruction.row->invalid()) {
          straight = false;
          ++step;
          continue;
        }
        boundary[step - start] = true;
        step = instruction.next();
      }
      // A gap after a routine's end that decodes straight into traced code is
      // the first part of the code there.
      if (after_end && straight && step == end && end <= last &&
          map.has(end, TraceMap::START) && clean_run(map, start) > 0) {
        prefixes.push_back({start, GapCandidate::Kind::PREFIX});
      }
      for (std::uint32_t candidate = start; candidate < end; ++candidate) {
        const std::uint8_t reference = referenced[candidate & 0xFFFF];
        if ((candidate & 0xFFFF) < ROM_WINDOW || reference == 0) continue;
        if (!boundary[candidate - start]) continue;
        if (in_pointer_list(map, candidate) || !plausible_start(map, candidate)) continue;
        // A lone return or jump that a word happens to point at proves nothing.
        const bool first_after_end = candidate == start && after_end;
        if (clean_run(map, candidate) < (first_after_end ? 2 : 3)) continue;
        if (first_after_end) {
          strong.push_back({candidate, GapCandidate::Kind::AFTER_END});
        } else if ((reference & LISTED) != 0) {
          listed.push_back({candidate, GapCandidate::Kind::LISTED});
        } else {
          weak.push_back({candidate, GapCandidate::Kind::INSIDE});
        }
      }
      at = end;
    }
  }
  strong.insert(strong.end(), listed.begin(), listed.end());
  strong.insert(strong.end(), weak.begin(), weak.end());
  strong.insert(strong.end(), prefixes.begin(), prefixes.end());
  return strong;
}

}  // namespace ostrak::scan
