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

// Which words point at routine entries the tracer knows: in their own bank,
// or (lists in a data bank point into the code banks) in any bank.
class PointerWords {
 public:
  PointerWords(const TraceMap& map, const std::vector<LoadedRange>& loaded)
      : kinds_(MEMORY_SIZE / 2, 0) {
    std::vector<bool> entry_anywhere(WORD_VALUES, false);
    for (const LoadedRange& range : loaded) {
      for (std::uint32_t at = range.first; at <= range.last && at < MEMORY_SIZE; ++at) {
        if (map.has(at, TraceMap::ENTRY)) entry_anywhere[at & 0xFFFF] = true;
      }
    }
    for (const LoadedRange& range : loaded) {
      for (std::uint32_t at = (range.first + 1) & ~1u; at < range.last && at < MEMORY_SIZE;
           at += 2) {
        const std::uint16_t value = map.word(at);
        std::uint8_t kind = 0;
        if (map.has((at & BANK_BITS) | value, TraceMap::ENTRY)) kind |= OWN_BANK;
        if (entry_anywhere[value]) kind |= ANY_BANK;
        kinds_[at / 2] = kind;
      }
    }
  }

  // Two words in a row that point at entries of their own bank, or three that
  // point at entries anywhere: a list of code addresses, not code. (A word of
  // code may point at an entry; its neighbours seldom do too.)
  bool in_list(std::uint32_t address) const {
    const std::int64_t word = address / 2;
    const auto at = [&](std::int64_t index, std::uint8_t kind) {
      const std::int64_t place = word + index;
      return place >= 0 && place < static_cast<std::int64_t>(kinds_.size()) &&
             (kinds_[static_cast<std::size_t>(place)] & kind) != 0;
    };
    if (at(0, OWN_BANK) && (at(-1, OWN_BANK) || at(1, OWN_BANK))) return true;
    if (!at(0, ANY_BANK)) return false;
    const bool before = at(-1, ANY_BANK);
    const bool after = at(1, ANY_BANK);
    return (before && after) || (before && at(-2, ANY_BANK)) || (after && at(2, ANY_BANK));
  }

 private:
  static constexpr std::uint8_t OWN_BANK = 1;
  static constexpr std::uint8_t ANY_BANK = 2;
  std::vector<std::uint8_t> kinds_;
};

// Every 16-bit value that an even word of untraced bytes or a loaded constant
// holds; LISTED when the word sits in a list of code addresses.
std::vector<std::uint8_t> referenced_values(const TraceMap& map,
                                            const std::vector<LoadedRange>& loaded,
                                            const std::vector<RegisterLoad>& loads,
                                            const PointerWords& pointers) {
  std::vector<std::uint8_t> referenced(WORD_VALUES, 0);
  for (const LoadedRange& range : loaded) {
    for (std::uint32_t at = (range.first + 1) & ~1u; at < range.last && at < MEMORY_SIZE;
         at += 2) {
      if (map.any(at, 2, TraceMap::START | TraceMap::CODE)) continue;
      const bool listed = pointers.in_list(at + 2) || (at >= 2 && pointers.in_list(at - 2));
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

// The gap decoded straight from its start (and, past a byte that cannot be
// code, a pointer list or fill, from the next one), and for each instruction
// start how many instructions run from it cleanly to a return or a jump, or
// into traced code: valid ones, branching only to instruction starts of the
// gap or to plausible starts outside it. 0 where no instruction starts or
// the run is not clean. An address that the straight decoding steps over lies
// inside an instruction of the code around it, whatever word points at it.
struct GapStream {
  std::vector<std::uint32_t> run;
  bool straight = true;  // decoded without a break, ending exactly at the gap's end
};

// What the run lengths need of an instruction.
struct Step {
  std::uint32_t target = 0;
  std::uint8_t length = 0;  // 0 where no instruction starts
  ControlFlow flow = FLOW_NEXT;
  bool prefixed = false;
};

void decode_gap(const TraceMap& map, const PointerWords& pointers, std::uint32_t start,
                std::uint32_t end, GapStream& stream, std::vector<Step>& steps) {
  const std::uint32_t size = end - start;
  stream.run.assign(size, 0);
  stream.straight = true;
  steps.assign(size, Step{});
  int pending_bank = -1;
  std::uint32_t step = start;
  while (step < end) {
    const std::uint8_t byte = map.byte(step);
    if (pointers.in_list(step)) {
      stream.straight = false;
      pending_bank = -1;
      step = (step | 1u) + 1;
      continue;
    }
    if (fill_at(map, step)) {
      stream.straight = false;
      pending_bank = -1;
      while (step < end && map.byte(step) == byte) ++step;
      continue;
    }
    const DecodedInstruction instruction = decode_instruction(map.bytes(step), step, pending_bank);
    if (instruction.row->invalid() || !map.loaded(step, instruction.length)) {
      stream.straight = false;
      pending_bank = -1;
      ++step;
      continue;
    }
    pending_bank = instruction.bank;
    steps[step - start] = {instruction.target, instruction.length, instruction.row->flow,
                           instruction.prefixed};
    step = instruction.next();
  }
  if (step != end) stream.straight = false;
  const bool into_code = map.has(end, TraceMap::START);
  for (std::uint32_t i = size; i-- > 0;) {
    const Step& at = steps[i];
    if (at.length == 0) continue;
    const std::uint32_t next = i + at.length;
    if (at.flow == FLOW_BRANCH) {
      const bool inside = at.target >= start && at.target < end;
      if (inside ? steps[at.target - start].length == 0 : !plausible_start(map, at.target)) {
        continue;
      }
    }
    if (at.flow == FLOW_JUMP) {
      if (at.target == start + i || map.has(at.target, TraceMap::LOADED)) stream.run[i] = 1;
      continue;
    }
    if (at.flow == FLOW_RETURN && !at.prefixed) {
      stream.run[i] = 1;
      continue;
    }
    if (next > size) continue;
    if (next == size) {
      if (into_code) stream.run[i] = 1;
      continue;
    }
    if (stream.run[next] > 0) stream.run[i] = stream.run[next] + 1;
  }
}

}  // namespace

std::vector<GapCandidate> gap_candidates(const TraceMap& map,
                                         const std::vector<LoadedRange>& loaded,
                                         const std::vector<RegisterLoad>& loads) {
  const PointerWords pointers(map, loaded);
  const std::vector<std::uint8_t> referenced = referenced_values(map, loaded, loads, pointers);
  std::vector<GapCandidate> strong;
  std::vector<GapCandidate> listed;
  std::vector<GapCandidate> weak;
  std::vector<GapCandidate> prefixes;
  GapStream stream;
  std::vector<Step> steps;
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
      decode_gap(map, pointers, start, end, stream, steps);
      // A gap after a routine's end that decodes straight into traced code is
      // the first part of the code there.
      if (after_end && stream.straight && end <= last && map.has(end, TraceMap::START) &&
          stream.run[0] > 0) {
        prefixes.push_back({start, GapCandidate::Kind::PREFIX});
      }
      for (std::uint32_t candidate = start; candidate < end; ++candidate) {
        const std::uint8_t reference = referenced[candidate & 0xFFFF];
        if ((candidate & 0xFFFF) < ROM_WINDOW || reference == 0) continue;
        // A lone return or jump that a word happens to point at proves nothing.
        if (map.has(candidate, TraceMap::FAILED)) continue;
        const bool first_after_end = candidate == start && after_end;
        if (stream.run[candidate - start] < (first_after_end ? 2 : 3)) continue;
        if (pointers.in_list(candidate)) continue;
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

