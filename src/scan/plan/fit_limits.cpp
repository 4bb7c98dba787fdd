/*
 * Cuts the lists of a directive plan down to a limit and words the loss for the report. Labels and
 * comments go through one template, which ranks the items, keeps the best and leaves those in
 * their given order. Ranges can't simply be dropped, since each one ends where the next begins;
 * they give up their kind instead, turn into hex and are joined to hex neighbours. A list that
 * already fits stays untouched and yields an empty string.
 */
#include "scan/plan/fit_limits.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "directives/directive_line.h"
#include "image/memory.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// Which items to keep: by priority (highest first), rank, then given order.
template <typename Item>
std::vector<bool> chosen(const std::vector<Item>& items, std::size_t limit) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices rather than items, so the caller's order survives; the stable sort lets the
  // earlier item win when priority and rank are equal.
  std::stable_sort(order.begin(), order.end(), [&items](std::size_t a, std::size_t b) {
    if (items[a].priority != items[b].priority) return items[a].priority > items[b].priority;
    return items[a].rank < items[b].rank;
  });
  std::vector<bool> keep(items.size(), false);
  for (std::size_t k = 0; k < order.size() && k < limit; ++k) keep[order[k]] = true;
  return keep;
}

// Drops what `chosen` leaves out and says how many of each kind.
template <typename Item>
std::string keep_within(std::vector<Item>& items, std::size_t limit, const char* heading) {
  if (items.size() <= limit) return {};
  const std::vector<bool> keep = chosen(items, limit);
  // Counted by kind, the lowest priority first.
  std::map<std::pair<Priority, std::string_view>, std::size_t> lost;
  std::vector<Item> kept;
  kept.reserve(limit);
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (keep[k]) {
      kept.push_back(std::move(items[k]));
    } else {
      ++lost[{items[k].priority, items[k].what}];
    }
  }
  std::string counts;
  for (const auto& [kind, count] : lost) {
    counts += cformat("%s%zu %s", counts.empty() ? "" : ", ", count,
                      std::string(kind.second.empty() ? "other" : kind.second).c_str());
  }
  // Must be built before the assignment below: moving items out left the vector's size alone, so
  // items.size() is still the original count.
  const std::string line = cformat("%s: %zu of %zu kept (room for %zu); left out: %s", heading,
                                   kept.size(), items.size(), limit, counts.c_str());
  items = std::move(kept);
  return line;
}

}  // namespace

std::string fit_ranges(std::vector<PlannedRange>& ranges, std::size_t limit) {
  const std::size_t count = ranges.size();
  if (count <= limit) return {};
  // One past the last address of each range, for its length.
  std::vector<std::uint32_t> ends(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t bank = ranges[k].start & BANK_BITS;
    // Relies on ascending ranges. With starts 0x12000 and 0x12400 the first ends at 0x12400; the
    // last range of bank 1 runs to 0x20000.
    ends[k] = k + 1 < count && (ranges[k + 1].start & BANK_BITS) == bank ? ranges[k + 1].start
                                                                         : bank + 0x10000;
  }
  // The ranges as a list, so that merging a range into its neighbour is cheap.
  std::vector<std::size_t> previous(count);
  std::vector<std::size_t> next(count);
  std::vector<bool> alive(count, true);
  for (std::size_t k = 0; k < count; ++k) {
    // The value `count` means "no neighbour" at either end, which is why mergeable tests its
    // indices before it reads a range.
    previous[k] = k == 0 ? count : k - 1;
    next[k] = k + 1;
  }
  const auto mergeable = [&](std::size_t a, std::size_t b) {
    return a < count && b < count &&
           (ranges[a].start & BANK_BITS) == (ranges[b].start & BANK_BITS) &&
           !ranges[a].imported() && !ranges[b].imported() && ranges[a].kind == CMD_HEX &&
           ranges[b].kind == CMD_HEX && ranges[a].priority != Priority::FIXED &&
           ranges[b].priority != Priority::FIXED;
  };
  const auto remove = [&](std::size_t k) {
    alive[k] = false;
    if (previous[k] < count) next[previous[k]] = next[k];
    if (next[k] < count) previous[next[k]] = previous[k];
  };

  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < count; ++k) {
    if (ranges[k].priority != Priority::FIXED) order.push_back(k);
  }
  // Lengths are compared once, as they are before any merge; ranges that grow later are not sorted
  // again.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (ranges[a].priority != ranges[b].priority) return ranges[a].priority < ranges[b].priority;
    return ends[a] - ranges[a].start < ends[b] - ranges[b].start;
  });
  // Falls only when two ranges merge. A range without a hex neighbour still turns into hex, and
  // one beside it may join it later.
  std::size_t left = count;
  std::map<std::string, std::size_t> given_up;
  for (const std::size_t k : order) {
    if (left <= limit) break;
    // An earlier turn may have absorbed this range into the one before it.
    if (!alive[k]) continue;
    if (ranges[k].kind != CMD_HEX || ranges[k].imported()) {
      // Counted before the kind is overwritten, as the report names what the range used to be.
      ++given_up[ranges[k].imported() ? std::string("definition")
                                      : std::string(region_keyword(ranges[k].kind))];
      ranges[k].kind = CMD_HEX;
      ranges[k].line.clear();
    }
    std::size_t kept = k;
    const std::size_t before = previous[k];
    // The earlier range survives because its start covers both. Text between two mergeable hex
    // ranges frees two places, so 10 ranges become 8.
    if (mergeable(before, k)) {
      ends[before] = ends[k];
      remove(k);
      --left;
      kept = before;
    }
    // Looks onward from `kept`, not `k`, which may just have been removed; remove() has already
    // linked `kept` to the next living range.
    const std::size_t after = next[kept];
    if (mergeable(kept, after)) {
      ends[kept] = ends[after];
      remove(after);
      --left;
    }
  }
  std::vector<PlannedRange> survivors;
  for (std::size_t k = 0; k < count; ++k) {
    if (alive[k]) survivors.push_back(std::move(ranges[k]));
  }
  ranges = std::move(survivors);
  std::string counts;
  for (const auto& [kind, number] : given_up) {
    counts += cformat("%s%zu %s", counts.empty() ? "" : ", ", number, kind.c_str());
  }
  return cformat("ranges: %zu of %zu kept (the disassembler holds %zu); listed as hex: %s",
                 ranges.size(), count, limit, counts.empty() ? "none" : counts.c_str());
}

std::string fit_labels(std::vector<PlannedLabel>& labels, std::size_t limit, const char* heading) {
  return keep_within(labels, limit, heading);
}

std::string fit_comments(std::vector<PlannedComment>& comments, std::size_t limit) {
  return keep_within(comments, limit, "comments");
}

}  // namespace ostrak::scan
