#include "scan/trace/dispatch/word_table.h"

#include "decode/decoder.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_ENTRIES = 256;

}  // namespace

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

bool WordTable::run(const DispatchSite& site, SiteProgress& /*progress*/) {
  if (!tried_.insert(site.base).second) {
    if (known_.contains(site.base)) outcome_.resolved.insert(site.user);
    return false;
  }
  const std::vector<std::uint32_t> entries =
      table_candidates(map_, site.base, site.user & BANK_BITS, site.limit);
  std::uint32_t accepted = 0;
  for (std::uint32_t entry : entries) {
    const std::uint32_t word = site.base + 2 * accepted;
    if (map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
    if (!trial_.try_code(entry)) break;
    map_.set(word, TraceMap::ARGUMENT);
    map_.set(word + 1, TraceMap::ARGUMENT);
    ++accepted;
  }
  if (accepted == 0) return false;
  outcome_.tables.push_back({site.base, accepted, site.user});
  known_.insert(site.base);
  outcome_.resolved.insert(site.user);
  return true;
}

}  // namespace ostrak::scan
