/*
 * Pairs up the equal tokens of two sequences along a shortest edit script. The entry function
 * strips the common head and tail, hands what is left to the edit-distance search, then joins the
 * three runs of pairs with their positions moved back to the full sequences. The search goes
 * forward one edit count at a time, storing each round, and then walks the stored rounds backwards
 * from the end to recover the path. Running out of edits gives no result at all, not a partial
 * one.
 */
#include "scan/port/sequence_align.h"

#include <algorithm>

namespace ostrak::scan {

namespace {

// The middle of the sequences, after their common head and tail, by the
// greedy method of the shortest edit script: V holds, per diagonal k = x - y,
// the furthest x reached with d edits; each round's V is kept to walk back.
std::optional<std::vector<AlignedPair>> middle(std::span<const std::uint64_t> a,
                                               std::span<const std::uint64_t> b,
                                               std::uint32_t max_edits) {
  const auto n = static_cast<std::int64_t>(a.size());
  const auto m = static_cast<std::int64_t>(b.size());
  // Deleting all of a and inserting all of b takes n + m edits, so a larger limit would only
  // enlarge the buffer.
  const std::int64_t most = std::min<std::int64_t>(n + m, max_edits);
  // One spare slot on each side of -most..most: even with most = 0 the first step reads at(1),
  // whose 0 starts the path at x = 0.
  std::vector<std::int64_t> v(static_cast<std::size_t>(2 * most + 3), 0);
  const std::int64_t zero = most + 1;
  const auto at = [&](std::int64_t k) -> std::int64_t& {
    return v[static_cast<std::size_t>(zero + k)];
  };
  // Round d keeps V for diagonals -d..d, from rounds[d * d] on.
  std::vector<std::int64_t> rounds;
  std::int64_t found = -1;
  for (std::int64_t d = 0; d <= most && found < 0; ++d) {
    for (std::int64_t k = -d; k <= d; k += 2) {
      std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      std::int64_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at(k) = x;
      if (x >= n && y >= m) found = d;
    }
    // Stores all 2d + 1 diagonals, also those this round skipped, so that the index stays d * d +
    // (k + d): for d = 2, k = -1 it is 5.
    for (std::int64_t k = -d; k <= d; ++k) rounds.push_back(at(k));
  }
  if (found < 0) return std::nullopt;
  const auto kept = [&](std::int64_t d, std::int64_t k) {
    return rounds[static_cast<std::size_t>(d * d + (k + d))];
  };
  std::vector<AlignedPair> pairs;
  std::int64_t x = n;
  std::int64_t y = m;
  for (std::int64_t d = found; d > 0; --d) {
    const std::int64_t k = x - y;
    // Must choose exactly as the forward step did, from round d - 1, or the walk leaves the path
    // that was found.
    const bool down = k == -d || (k != d && kept(d - 1, k - 1) < kept(d - 1, k + 1));
    const std::int64_t before_k = down ? k + 1 : k - 1;
    const std::int64_t before_x = kept(d - 1, before_k);
    const std::int64_t before_y = before_x - before_k;
    while (x > before_x && y > before_y) {
      --x;
      --y;
      pairs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
    }
    x = before_x;
    y = before_y;
  }
  // What remains is the run of equal tokens before the first edit, on diagonal 0.
  while (x > 0 && y > 0) {
    --x;
    --y;
    pairs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

}  // namespace

std::optional<std::vector<AlignedPair>> align_tokens(std::span<const std::uint64_t> a,
                                                     std::span<const std::uint64_t> b,
                                                     std::uint32_t max_edits) {
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  // Counting only past the head keeps a token from being paired twice: for "aa" and "aaa" the head
  // takes 2, so the tail stays 0.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const auto inner = middle(a.subspan(head, a.size() - head - tail),
                            b.subspan(head, b.size() - head - tail), max_edits);
  if (!inner) return std::nullopt;
  std::vector<AlignedPair> pairs;
  pairs.reserve(head + inner->size() + tail);
  for (std::size_t k = 0; k < head; ++k)
    pairs.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k)});
  for (const AlignedPair& pair : *inner) {
    pairs.push_back(
        {static_cast<std::uint32_t>(pair.a + head), static_cast<std::uint32_t>(pair.b + head)});
  }
  for (std::size_t k = tail; k > 0; --k) {
    pairs.push_back(
        {static_cast<std::uint32_t>(a.size() - k), static_cast<std::uint32_t>(b.size() - k)});
  }
  return pairs;
}

}  // namespace ostrak::scan
