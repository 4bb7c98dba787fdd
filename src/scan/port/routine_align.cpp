/*
 * Decides whether two token sequences are alike and which of their aligned pairs stand in long
 * enough runs to rely on.
 */
#include "scan/port/routine_align.h"

#include <algorithm>

namespace ostrak::scan {

std::vector<std::uint64_t> routine_tokens(const CodeIndex& index, const CodeRoutine& routine) {
  std::vector<std::uint64_t> tokens;
  tokens.reserve(routine.size());
  for (std::uint32_t k = routine.first; k < routine.end; ++k)
    tokens.push_back(index.instructions()[k].loose);
  return tokens;
}

std::optional<std::vector<AlignedPair>> align_alike(const std::vector<std::uint64_t>& a,
                                                    const std::vector<std::uint64_t>& b) {
  const std::uint32_t least = alike_least(a.size(), b.size());
  if (std::min(a.size(), b.size()) < least) return std::nullopt;
  // Sharing the least number of tokens bounds the edits: lengths 10 and 7 need 6 in common,
  // leaving 10 + 7 - 12 = 5.
  const auto edits = static_cast<std::uint32_t>(
      std::min<std::size_t>(a.size() + b.size() - 2 * least, MOST_EDITS));
  auto aligned = align_tokens(a, b, edits);
  if (!aligned || aligned->size() < least) return std::nullopt;
  return aligned;
}

std::vector<std::pair<std::size_t, std::size_t>> trusted_runs(
    const std::vector<AlignedPair>& aligned) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t first = 0;
  // Goes one step past the last pair to close the final run; an empty list gives none.
  for (std::size_t k = 1; k <= aligned.size(); ++k) {
    const bool goes_on = k < aligned.size() && aligned[k].a == aligned[k - 1].a + 1 &&
                         aligned[k].b == aligned[k - 1].b + 1;
    if (goes_on) continue;
    // Pairs (0,0), (1,1), (2,2), (4,3) give the one run [0, 3).
    if (k - first >= TRUSTED_RUN) runs.emplace_back(first, k);
    first = k;
  }
  return runs;
}

}  // namespace ostrak::scan
