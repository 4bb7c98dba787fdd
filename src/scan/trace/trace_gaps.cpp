#include "scan/trace/trace_gaps.h"

#include <algorithm>
#include <cstring>

#include "decode/decoder.h"
#include "scan/model/fill.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t WORD_VALUES = 0x10000;

constexpr std::uint8_t REFERENCED = 1;
constexpr std::uint8_t LISTED = 2;  // by a word in a list of code addresses

// The traced instruction that ends right before `address`, if any.
bool instruction_before(const TraceMap& map, std::uint32_t address, InstructionFlow& found) {
  for (std::uint32_t back = 1; back <= MAX_INSTRUCTION_LENGTH && back <= address; ++back) {
    const std::uint32_t start = address - back;
    if (!map.has(start, TraceMap::CODE)) return false;
    if (!map.has(start, TraceMap::START)) continue;
    found = InstructionFlow{};
    decode_flow(found, map.bytes(start), start, -1);
    return found.next() == address;
  }
  return false;
}

// A gap after a return, a jump or data the tracer placed (table words,
// arguments) is where a routine that follows another would begin.
bool follows_end(const TraceMap& map, std::uint32_t address) {
  if (map.has(address - 1, TraceMap::ARGUMENT)) return true;
  InstructionFlow before;
  if (!instruction_before(map, address, before)) return false;
  const ControlFlow flow = before.row->flow;
  return flow == FLOW_JUMP || (flow == FLOW_RETURN && !before.prefixed);
}

// The first address from `at` on (at most last + 1) that nothing has taken;
// eight flags at a time through the long runs of traced code.
std::uint32_t past_taken(const std::uint8_t* flags, std::uint32_t at, std::uint32_t last) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  // The taken bits of a flag byte lie at 0, 1, 2 and 4: folded onto bit 0.
  static_assert(TraceMap::TAKEN == 0x17);
  while (last - at >= 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, flags + at, sizeof eight);
    if (((eight | eight >> 1 | eight >> 2 | eight >> 4) & ONES) != ONES) break;
    at += 8;
  }
  while (at <= last && (flags[at] & TraceMap::TAKEN) != 0) ++at;
  return at;
}

// The first address from `at` on (at most last + 1) that something has
// taken; eight flags at a time through the long untraced runs.
std::uint32_t past_free(const std::uint8_t* flags, std::uint32_t at, std::uint32_t last) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  while (last - at >= 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, flags + at, sizeof eight);
    if (((eight | eight >> 1 | eight >> 2 | eight >> 4) & ONES) != 0) break;
    at += 8;
  }
  while (at <= last && (flags[at] & TraceMap::TAKEN) == 0) ++at;
  return at;
}

}  // namespace

// Which words point at routine entries the tracer knows: in their own bank,
// or (lists in a data bank point into the code banks) in any bank. Entries
// only ever get added between two calls, so each call looks only at the
// entries that are new and at the words holding their values.
void GapScanner::classify_pointers(const TraceMap& map, const std::vector<LoadedRange>& loaded) {
  if (pointer_kinds_.empty()) index_words(map, loaded);
  const std::uint8_t* flags = map.flags();
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  static_assert(TraceMap::ENTRY == 1u << 5);
  for (std::uint32_t bank = 0; bank < static_cast<std::uint32_t>(BANK_COUNT); ++bank) {
    if (!scan_bank_[bank]) continue;
    for (std::uint32_t chunk = bank_base(bank); chunk < bank_base(bank + 1); chunk += 8) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, flags + chunk, sizeof eight);
      // The entry bit of each of the eight flags, gathered into one byte.
      const auto bits =
          static_cast<std::uint8_t>((((eight >> 5) & ONES) * 0x0102040810204080ull) >> 56);
      std::uint8_t& known = entry_bits_[chunk / 8];
      if (bits == known) continue;
      for (std::uint32_t k = 0; k < 8; ++k) {
        if ((bits >> k & 1u) != 0 && (known >> k & 1u) == 0) add_entry(map, chunk + k);
      }
      known = bits;
    }
  }
}

// The loaded words, grouped by the value they hold.
void GapScanner::index_words(const TraceMap& map, const std::vector<LoadedRange>& loaded) {
  pointer_kinds_ = ZeroedArray<std::uint8_t>(MEMORY_SIZE / 2 + 2 * KIND_PAD);
  entry_anywhere_.assign(WORD_VALUES, 0);
  entry_bits_ = ZeroedArray<std::uint8_t>(MEMORY_SIZE / 8);
  scan_bank_.fill(false);
  // A counting sort of the loaded even words by value, in two passes over
  // the ranges.
  value_start_.assign(WORD_VALUES + 1, 0);
  const auto each_word = [&](auto&& take) {
    for (const LoadedRange& range : loaded) {
      for (std::uint32_t at = (range.first + 1) & ~1u; at < range.last && at < MEMORY_SIZE; at += 2)
        take(at);
    }
  };
  std::size_t words = 0;
  for (const LoadedRange& range : loaded) {
    if (range.first <= range.last && range.first < MEMORY_SIZE) {
      const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
      for (std::uint32_t bank = bank_of(range.first); bank <= bank_of(last); ++bank)
        scan_bank_[bank] = true;
    }
  }
  each_word([&](std::uint32_t at) {
    ++value_start_[little_endian_word(map.bytes(at)) + 1u];
    ++words;
  });
  for (std::uint32_t value = 0; value < WORD_VALUES; ++value) {
    value_start_[value + 1] += value_start_[value];
  }
  // Each value's words go in at its start, which moves on to the next
  // value's start; the starts then move back by one value.
  words_by_value_.assign(words, 0);
  each_word([&](std::uint32_t at) {
    words_by_value_[value_start_[little_endian_word(map.bytes(at))]++] = at;
  });
  for (std::uint32_t value = WORD_VALUES; value > 0; --value) {
    value_start_[value] = value_start_[value - 1];
  }
  value_start_[0] = 0;
}

void GapScanner::add_entry(const TraceMap& map, std::uint32_t entry) {
  const std::uint32_t value = entry & 0xFFFF;
  const bool anywhere = map.has(entry, TraceMap::LOADED) && entry_anywhere_[value] == 0;
  if (anywhere) entry_anywhere_[value] = 1;
  for (std::uint32_t i = value_start_[value]; i < value_start_[value + 1]; ++i) {
    const std::uint32_t at = words_by_value_[i];
    if (anywhere) pointer_kinds_[KIND_PAD + at / 2] |= ANY_BANK;
    if ((at & BANK_BITS) == (entry & BANK_BITS)) pointer_kinds_[KIND_PAD + at / 2] |= OWN_BANK;
  }
}

// The tables of the constants the code loads, one per loaded bank; the
// words that name a value are looked at only when a candidate asks for it.
void GapScanner::index_loads(const std::vector<LoadedRange>& loaded,
                             const GuessList<RegisterLoad>& loads, int data_bank) {
  data_bank_ = data_bank;
  bank_slot_.fill(0);
  std::size_t slots = 0;
  for (const LoadedRange& range : loaded) {
    const std::size_t bank = bank_of(range.first);
    if (bank < BANK_COUNT && bank_slot_[bank] == 0) bank_slot_[bank] = ++slots;
  }
  // The loads change little from call to call: only the last call's marks
  // are cleared, not the tables.
  if (loaded_values_.size() != (slots + 1) * WORD_VALUES) {
    loaded_values_ = ZeroedArray<std::uint8_t>((slots + 1) * WORD_VALUES);
  } else {
    for (const std::size_t set : loaded_set_) loaded_values_[set] = 0;
  }
  loaded_set_.clear();
  for (const RegisterLoad& load : loads) {
    const std::size_t bank = bank_of(load.bank) & (BANK_COUNT - 1);
    if (bank_slot_[bank] == 0) continue;
    const std::size_t at = bank_slot_[bank] * WORD_VALUES + load.value;
    if (loaded_values_[at] == 0) loaded_set_.push_back(at);
    loaded_values_[at] = 1;
  }
}

// Whether the address is named by a constant the code of its bank loads or by
// an even word of untraced bytes; LISTED when such a word sits beside a list
// of code addresses. A word names an address of its own bank, or of any bank
// when it lies in the data bank (or while the data bank is not known); a word
// in a bank without a table of its own names any bank too.
std::uint8_t GapScanner::reference(const TraceMap& map, std::uint32_t address) const {
  const std::uint32_t value = address & 0xFFFF;
  const std::size_t slot = bank_slot_[bank_of(address) & (BANK_COUNT - 1)];
  std::uint8_t found =
      slot != 0 && loaded_values_[slot * WORD_VALUES + value] != 0 ? REFERENCED : 0;
  if (value < BANK_WINDOW_START) return found;
  const std::uint8_t* flags = map.flags();
  for (std::uint32_t i = value_start_[value]; i < value_start_[value + 1]; ++i) {
    const std::uint32_t at = words_by_value_[i];
    if (((flags[at] | flags[at + 1]) & (TraceMap::START | TraceMap::CODE)) != 0) continue;
    const bool anywhere = data_bank_ < 0 || static_cast<int>(bank_of(at)) == data_bank_;
    const std::size_t table = anywhere ? 0 : bank_slot_[bank_of(at)];
    if (table != 0 && table != slot) continue;
    found |= REFERENCED;
    if (in_list(at + 2) || (at >= 2 && in_list(at - 2))) return REFERENCED | LISTED;
  }
  return found;
}

// Decodes the gap straight from its start (and, past a byte that cannot be
// code, a pointer list or fill, from the next one) and finds for each
// instruction start how many instructions run from it cleanly to a return or
// a jump, or into traced code: valid ones, branching only to instruction
// starts of the gap or to plausible starts outside it; 0 where no instruction
// starts or the run is not clean. An address that the straight decoding
// steps over lies inside an instruction of the code around it, whatever word
// points at it. Returns whether the decoding went straight through.
bool GapScanner::decode_gap(const TraceMap& map, std::uint32_t start, std::uint32_t end) {
  const std::uint32_t size = end - start;
  steps_.clear();
  starts_.clear();
  bool straight = true;
  PendingBank bank;
  std::uint32_t step = start;
  while (step < end) {
    const std::uint8_t byte = map.byte(step);
    if (in_list(step)) {
      straight = false;
      bank.clear();
      step = (step | 1u) + 1;
      continue;
    }
    if (map.fill_at(step)) {
      straight = false;
      bank.clear();
      while (step < end && map.byte(step) == byte) ++step;
      continue;
    }
    InstructionFlow instruction;
    bank.decode_flow(instruction, map.bytes(step), step);
    if (instruction.row->invalid() || !map.loaded(step, instruction.length)) {
      straight = false;
      bank.clear();
      ++step;
      continue;
    }
    steps_.push_back(
        {instruction.target, instruction.length, instruction.row->flow, instruction.prefixed});
    starts_.push_back(step - start);
    step = instruction.next();
  }
  if (step != end) straight = false;
  const bool into_code = map.has(end, TraceMap::START);
  // The starts are few beside the bytes: the runs go beside them, found
  // backwards, rather than in an array over the whole gap.
  run_.assign(starts_.size(), 0);
  const auto is_start = [&](std::uint32_t offset) {
    return std::binary_search(starts_.begin(), starts_.end(), offset);
  };
  for (std::size_t k = starts_.size(); k-- > 0;) {
    const std::uint32_t i = starts_[k];
    const Step& at = steps_[k];
    const std::uint32_t next = i + at.length;
    if (at.flow == FLOW_BRANCH) {
      const bool inside = at.target >= start && at.target < end;
      if (inside ? !is_start(at.target - start) : !plausible_start(map, at.target)) continue;
    }
    if (at.flow == FLOW_JUMP) {
      if (at.target == start + i || map.has(at.target, TraceMap::LOADED)) run_[k] = 1;
      continue;
    }
    if (at.flow == FLOW_RETURN && !at.prefixed) {
      run_[k] = 1;
      continue;
    }
    if (next > size) continue;
    if (next == size) {
      if (into_code) run_[k] = 1;
      continue;
    }
    // The next instruction follows in the list when it starts right here.
    if (k + 1 < starts_.size() && starts_[k + 1] == next && run_[k + 1] > 0)
      run_[k] = run_[k + 1] + 1;
  }
  return straight;
}

std::vector<GapCandidate> GapScanner::candidates(const TraceState& trace) {
  const TraceMap& map = trace.map();
  const std::vector<LoadedRange>& loaded = trace.loaded();
  classify_pointers(map, loaded);
  index_loads(loaded, trace.findings().loads, trace.data_bank());
  std::vector<GapCandidate> strong;
  std::vector<GapCandidate> listed;
  std::vector<GapCandidate> weak;
  std::vector<GapCandidate> prefixes;
  const std::uint8_t* flags = map.flags();
  std::vector<std::uint64_t> seen_now;
  for (const LoadedRange& range : loaded) {
    const std::uint32_t last = std::min(range.last, MEMORY_SIZE - 1);
    std::uint32_t at = range.first;
    while (at <= last) {
      if ((flags[at] & TraceMap::TAKEN) != 0) {
        at = past_taken(flags, at, last);
        continue;
      }
      const std::uint32_t start = at;
      std::uint32_t end = start;
      end = past_free(flags, end, last);
      at = end;
      // A gap the last round saw as it is: all its candidates were tried then.
      const std::uint64_t key = std::uint64_t{start} << 32 | end;
      seen_now.push_back(key);
      if (std::binary_search(seen_.begin(), seen_.end(), key)) continue;
      const bool after_end = start > range.first && follows_end(map, start);
      const bool straight = decode_gap(map, start, end);
      // A gap after a routine's end that decodes straight into traced code is
      // the first part of the code there; erased bytes padding the end of the
      // routine before are not part of it.
      if (after_end && straight && end <= last && map.has(end, TraceMap::START) &&
          !starts_.empty() && starts_[0] == 0 && run_[0] > 0) {
        std::uint32_t first = start;
        while (first < end && map.byte(first) == ERASED) ++first;
        if (first < end) prefixes.push_back({first, GapCandidate::Kind::PREFIX});
      }
      // Only the instruction starts of the gap can run cleanly.
      for (std::size_t k = 0; k < starts_.size(); ++k) {
        const std::uint32_t offset = starts_[k];
        const std::uint32_t candidate = start + offset;
        // A lone return or jump that a word happens to point at proves nothing.
        const bool first_after_end = offset == 0 && after_end;
        if (run_[k] < (first_after_end ? 2u : 3u)) continue;
        if ((candidate & 0xFFFF) < BANK_WINDOW_START) continue;
        const std::uint8_t referenced = reference(map, candidate);
        if (referenced == 0 || map.has(candidate, TraceMap::FAILED) || in_list(candidate)) continue;
        if (first_after_end) {
          strong.push_back({candidate, GapCandidate::Kind::AFTER_END});
        } else if ((referenced & LISTED) != 0) {
          listed.push_back({candidate, GapCandidate::Kind::LISTED});
        } else {
          weak.push_back({candidate, GapCandidate::Kind::INSIDE});
        }
      }
    }
  }
  std::sort(seen_now.begin(), seen_now.end());
  seen_ = std::move(seen_now);
  strong.insert(strong.end(), listed.begin(), listed.end());
  strong.insert(strong.end(), weak.begin(), weak.end());
  strong.insert(strong.end(), prefixes.begin(), prefixes.end());
  return strong;
}

}  // namespace ostrak::scan
