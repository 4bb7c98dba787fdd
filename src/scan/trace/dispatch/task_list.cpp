/*
 * Gathers sites during the trace and reads their lists only in `run_late`, sorted by base so that
 * the next list can bound each one. `run` returns false because it has added no code yet.
 */
#include "scan/trace/dispatch/task_list.h"

#include <algorithm>

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_TASKS = 256;

}  // namespace

bool TaskList::run(const DispatchSite& site, SiteProgress& /*progress*/) {
  sites_.push_back(site);
  return false;
}

bool TaskList::run_late() {
  std::vector<DispatchSite> sites = std::move(sites_);
  sites_.clear();
  std::stable_sort(sites.begin(), sites.end(),
                   [](const DispatchSite& a, const DispatchSite& b) { return a.base < b.base; });
  bool added = false;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // Lists stand one after the other: each ends where the next begins.
    std::uint32_t bound = sites[i].base + 2 * MOST_TASKS;
    for (std::size_t k = i + 1; k < sites.size(); ++k) {
      // Sites with the same base are passed over, as they would leave no room: bases 0x8000,
      // 0x8000 and 0x8040 give both of the first two the bound 0x8040, at most 32 words.
      if (sites[k].base > sites[i].base) {
        bound = std::min(bound, sites[k].base);
        break;
      }
    }
    if (run_list(sites[i], bound)) added = true;
  }
  return added;
}

bool TaskList::run_list(const DispatchSite& site, std::uint32_t bound) {
  const std::uint32_t code_bank = site.user & BANK_BITS;
  std::uint32_t word = site.base;
  for (; word + 2 <= bound; word += 2) {
    // Checked anew for each word, since code reached from an earlier task may by now cover this
    // one.
    if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::TAKEN)) break;
    const std::uint32_t task = code_bank | map_.word(word);
    if ((task & 0xFFFFu) < BANK_WINDOW_START || !plausible_start(map_, task) ||
        !trial_.try_code(task, true)) {
      break;
    }
    map_.set(word, TraceMap::ARGUMENT);
    map_.set(word + 1, TraceMap::ARGUMENT);
  }
  // `word` stands at the first word not accepted, so the distance from the base counts just the
  // accepted ones.
  const std::uint32_t count = (word - site.base) / 2;
  if (count == 0) return false;
  outcome_.tables.push_back({site.base, count, site.user});
  outcome_.resolved.insert(site.user);
  return true;
}

}  // namespace ostrak::scan
