#include "scan/trace/dispatch/word_table.h"

#include "scan/layout/code_probe.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_ENTRIES = 256;
// Words after an odd entry that must lead to routine starts for the table
// to go on without a bound check.
constexpr std::uint32_t ROUTINES_AFTER_ODD = 2;

}  // namespace

bool WordTable::run(const DispatchSite& site, SiteProgress& /*progress*/) {
  if (!tried_.insert(site.base).second) {
    if (known_.contains(site.base)) outcome_.resolved.insert(site.user);
    return false;
  }
  const std::uint32_t code_bank = site.user & BANK_BITS;
  const std::uint32_t most =
      site.limit != 0 && site.limit < MOST_ENTRIES ? site.limit : MOST_ENTRIES;
  std::uint32_t count = 0;  // words up to the last entry that is code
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
    if (site.limit == 0 && (index > count || !routines_follow(word + 2, code_bank))) break;
  }
  if (count == 0) return false;
  outcome_.tables.push_back({site.base, count, site.user});
  known_.insert(site.base);
  outcome_.resolved.insert(site.user);
  return true;
}

bool WordTable::entry_is_code(std::uint32_t base, std::uint32_t word, std::uint32_t code_bank) {
  const std::uint32_t entry = code_bank | map_.word(word);
  // An entry into the table itself is not code.
  if (entry >= base && entry < word + 2) return false;
  if ((entry & 0xFFFFu) < BANK_WINDOW_START || !plausible_start(map_, entry)) return false;
  return trial_.try_code(entry);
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
