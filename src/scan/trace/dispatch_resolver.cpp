#include "scan/trace/dispatch_resolver.h"

#include <algorithm>

#include "scan/layout/code_probe.h"
#include "scan/trace/dispatch_tables.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_LIST_ENTRIES = 128;
constexpr std::uint32_t MOST_TABLE_ENTRIES = 256;
constexpr std::uint32_t BANK_BITS = 0xF0000;

}  // namespace

bool DispatchResolver::resolve() {
  bool progress = false;
  while (next_dispatch_ < findings_.dispatches.size()) {
    const DispatchSite site = findings_.dispatches[next_dispatch_++];
    if (site.kind == DispatchSite::Kind::TABLE && run_table(site)) progress = true;
    if (site.kind != DispatchSite::Kind::TABLE) pointer_sites_.push_back(site);
  }
  if (run_pointers()) progress = true;
  return progress;
}

bool DispatchResolver::run_table(const DispatchSite& site) {
  if (!tried_tables_.insert(site.base).second) {
    if (known_tables_.contains(site.base)) resolved_.insert(site.user);
    return false;
  }
  const std::uint32_t code_bank = site.user & BANK_BITS;
  const std::uint32_t most = site.limit != 0 ? site.limit : MOST_TABLE_ENTRIES;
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
    // table goes on when the two words after the odd one each lead to the
    // start of a routine.
    if (site.limit == 0 && (index > count || !routines_follow(word + 2, code_bank))) break;
  }
  if (count == 0) return false;
  tables_.push_back({site.base, count, site.user});
  known_tables_.insert(site.base);
  resolved_.insert(site.user);
  return true;
}

bool DispatchResolver::entry_is_code(std::uint32_t base, std::uint32_t word,
                                     std::uint32_t code_bank) {
  const std::uint32_t entry = code_bank | map_.word(word);
  // An entry into the table itself is not code.
  if (entry >= base && entry < word + 2) return false;
  if ((entry & 0xFFFF) < BANK_WINDOW_START || !plausible_start(map_, entry)) return false;
  return guesser_.try_code(entry);
}

bool DispatchResolver::routines_follow(std::uint32_t word, std::uint32_t code_bank) const {
  const BankWindow window{map_.bytes(code_bank | BANK_WINDOW_START), BANK_SIZE - BANK_WINDOW_START};
  for (std::uint32_t k = 0; k < 2; ++k) {
    const std::uint32_t at = word + 2 * k;
    if (!map_.loaded(at, 2) || map_.any(at, 2, TraceMap::TAKEN)) return false;
    const std::uint32_t entry = code_bank | map_.word(at);
    if (map_.has(entry, TraceMap::START)) continue;
    if (!map_.loaded(entry, 1) || !looks_like_routine_start(window, entry & 0xFFFF)) return false;
  }
  return true;
}

// A return into a word the code read through a pointer it got elsewhere:
// every word constant loaded into that register in the same bank points at a
// list (or at records) of code addresses. A return into a register the code
// got elsewhere: every such constant is itself a code address.
bool DispatchResolver::run_pointers() {
  for (; next_load_ < findings_.loads.size(); ++next_load_) {
    const RegisterLoad& load = findings_.loads[next_load_];
    std::vector<LoadedValue>& values = loaded_values_[load.reg];
    const std::uint32_t value = load.bank | load.value;
    const auto place = std::lower_bound(
        values.begin(), values.end(), value,
        [](const LoadedValue& known, std::uint32_t wanted) { return known.value < wanted; });
    if (place != values.end() && place->value == value) continue;
    values.insert(place, {value, static_cast<std::uint32_t>(next_load_ + 1)});
    newest_value_[load.reg] = static_cast<std::uint32_t>(next_load_ + 1);
  }
  progress_.resize(pointer_sites_.size());
  bool progress = false;
  for (std::size_t i = 0; i < pointer_sites_.size(); ++i) {
    if (run_site(i)) progress = true;
  }
  return progress;
}

// Each constant of the site's register, in ascending order; one tried before
// with the same data bank is skipped, as its pair is in `tried_pointers_`.
bool DispatchResolver::run_site(std::size_t index) {
  const DispatchSite site = pointer_sites_[index];
  const std::uint32_t bank = site.user & BANK_BITS;
  const std::vector<LoadedValue>& values = loaded_values_[site.reg];
  const SiteProgress before = progress_[index];
  const std::uint32_t first_bits = walker_.data_bank_bits(bank);
  if (before.valid && newest_value_[site.reg] <= before.seen && first_bits == before.bank_bits) {
    return false;
  }
  bool same_bits = true;
  bool progress = false;
  for (const LoadedValue& loaded : values) {
    const std::uint32_t value = loaded.value;
    if ((value & BANK_BITS) != bank) continue;
    const std::uint32_t bits = walker_.data_bank_bits(bank);
    if (bits != first_bits) same_bits = false;
    if (before.valid && loaded.since <= before.seen && bits == before.bank_bits) continue;
    const std::uint32_t base = bits | ((value + site.field) & 0xFFFF);
    if (site.kind == DispatchSite::Kind::REGISTER) {
      // The constant itself is the address returned to.
      const std::uint32_t target = bank | (value & 0xFFFF);
      if (!tried_pointers_.insert({site.user, target}).second) continue;
      if (guesser_.try_code(target)) {
        resolved_.insert(site.user);
        progress = true;
      }
      continue;
    }
    if (!tried_pointers_.insert({site.user, base}).second) continue;
    if (run_list(site, base)) progress = true;
  }
  if (walker_.data_bank_bits(bank) != first_bits) same_bits = false;
  // The values arrive only between calls: all of them were seen now.
  progress_[index] = {static_cast<std::uint32_t>(next_load_), first_bits, same_bits};
  return progress;
}

// The entries a step of `stride` bytes apart (one entry when the pointer
// does not move), while each is code.
bool DispatchResolver::run_list(const DispatchSite& site, std::uint32_t base) {
  const std::uint32_t bank = base & BANK_BITS;
  const std::uint32_t code_bank = site.user & BANK_BITS;
  std::uint32_t count = 0;
  for (; count < MOST_LIST_ENTRIES; ++count) {
    if (count > 0 && site.stride == 0) break;
    const std::uint32_t word =
        bank | ((base + count * static_cast<std::uint32_t>(site.stride)) & 0xFFFF);
    if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
    if (!guesser_.try_code(code_bank | map_.word(word))) break;
    map_.set(word, TraceMap::ARGUMENT);
    map_.set(word + 1, TraceMap::ARGUMENT);
  }
  if (count == 0) return false;
  resolved_.insert(site.user);
  if (site.stride == 2 || site.stride == 0) tables_.push_back({base, count, site.user});
  return true;
}

}  // namespace ostrak::scan
