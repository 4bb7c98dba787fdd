#include "scan/trace/dispatch/word_table.h"

#include <algorithm>

#include "scan/layout/code_probe.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_ENTRIES = 256;
// Words after an odd entry that must lead to routine starts for the table
// to go on without a bound check.
constexpr std::uint32_t ROUTINES_AFTER_ODD = 2;
// The most words a table that stopped at an odd entry may go on by up to the
// next table's start.
constexpr std::uint32_t MOST_WORDS_TO_NEXT_TABLE = 32;

}  // namespace

bool WordTable::run(const DispatchSite& site, SiteProgress& /*progress*/) {
  if (!tried_.insert(site.base).second) {
    if (known_.contains(site.base)) outcome_.resolved.insert(site.user);
    return false;
  }
  const std::uint32_t code_bank = site.user & BANK_BITS;
  std::uint32_t most = site.limit != 0 && site.limit < MOST_ENTRIES ? site.limit : MOST_ENTRIES;
  const std::uint32_t records = records_.first_above(site.base);
  if (records != 0) most = std::min(most, (records - site.base) / 2);
  std::uint32_t count = 0;  // words up to the last entry that is code
  bool odd_end = false;     // the table stopped at an odd entry
  for (std::uint32_t index = 0; index < most; ++index) {
    const std::uint32_t word = site.base + 2 * index;
    if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
    if (entry_is_code(site.base, word, code_bank)) {
      for (std::uint32_t k = count; k <= index; ++k) {
        map_.set(site.base + 2 * k, TraceMap::ARGUMENT);
        map_.set(site.base + 2 * k + 1, TraceMap::ARGUMENT);
      }
      count = index + 1;
      continue;
    }
    // An odd entry (a state that never comes, a word of data) inside the
    // table: its bound check says how far the table goes; without one, the
    // table goes on when the words after the odd one lead to routine starts.
    if (site.limit == 0 && (index > count || !routines_follow(word + 2, code_bank))) {
      odd_end = true;
      break;
    }
  }
  if (count == 0) return false;
  outcome_.tables.push_back({site.base, count, site.user});
  known_.insert(site.base);
  outcome_.resolved.insert(site.user);
  if (odd_end) open_[site.base] = {outcome_.tables.size() - 1, code_bank};
  close_open_tables(site.base);
  return true;
}

void WordTable::close_open_tables(std::uint32_t base) {
  // The open table just below this one, and this one: each is bounded by the
  // next table known above it. One that the bound does not let go on stays
  // open for a nearer table found later.
  auto open = open_.lower_bound(base);
  if (open != open_.begin()) close(std::prev(open));
  open = open_.find(base);
  if (open != open_.end()) close(open);
}

void WordTable::close(std::map<std::uint32_t, OpenTable>::iterator open) {
  const auto next = known_.upper_bound(open->first);
  if (next != known_.end() && extend(open->first, open->second, *next)) open_.erase(open);
}

// True when the table went on.
bool WordTable::extend(std::uint32_t base, const OpenTable& open, std::uint32_t bound) {
  PointerTable& table = outcome_.tables[open.listed];
  const std::uint32_t from = base + 2 * table.count;
  if (bound <= from || (bound - from) % 2 != 0 || (bound - from) / 2 > MOST_WORDS_TO_NEXT_TABLE) {
    return false;
  }
  const std::uint32_t words = (bound - from) / 2;
  std::uint32_t plausible = 0;
  for (std::uint32_t k = 0; k < words; ++k) {
    const std::uint32_t word = from + 2 * k;
    if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::TAKEN)) return false;
    const std::uint32_t entry = open.code_bank | map_.word(word);
    if ((entry & 0xFFFFu) >= BANK_WINDOW_START && plausible_start(map_, entry)) ++plausible;
  }
  // Most words between must be code addresses: a state that never comes is
  // one odd word among them, a block of data is not.
  if (4 * plausible < 3 * words) return false;
  std::uint32_t word = from;
  // A routine an entry leads to may run into the words after it.
  for (; word < bound && !map_.any(word, 2, TraceMap::TAKEN); word += 2) {
    map_.set(word, TraceMap::ARGUMENT);
    map_.set(word + 1, TraceMap::ARGUMENT);
    entry_is_code(base, word, open.code_bank);
  }
  table.count = (word - base) / 2;
  return true;
}

bool WordTable::entry_is_code(std::uint32_t base, std::uint32_t word, std::uint32_t code_bank) {
  const std::uint32_t entry = code_bank | map_.word(word);
  // An entry into the table itself is not code.
  if (entry >= base && entry < word + 2) return false;
  if ((entry & 0xFFFFu) < BANK_WINDOW_START || !plausible_start(map_, entry)) return false;
  return trial_.try_code(entry, true);
}

bool WordTable::routines_follow(std::uint32_t word, std::uint32_t code_bank) const {
  const BankWindow window{map_.bytes(code_bank | BANK_WINDOW_START), BANK_SIZE - BANK_WINDOW_START};
  for (std::uint32_t k = 0; k < ROUTINES_AFTER_ODD; ++k) {
    const std::uint32_t at = word + 2 * k;
    if (!map_.loaded(at, 2) || map_.any(at, 2, TraceMap::TAKEN)) return false;
    const std::uint32_t entry = code_bank | map_.word(at);
    if (map_.has(entry, TraceMap::START)) continue;
    if (!map_.loaded(entry, 1) || !looks_like_routine_start(window, entry & 0xFFFFu)) {
      return false;
    }
  }
  return true;
}

}  // namespace ostrak::scan
