/*
 * Pairs still unpartnered routines of two code indexes when each is the other's only alike
 * routine. The constructor turns each routine into tokens, kept once in code order and once
 * sorted. The search compares sorted tokens first, as a cheap filter, and aligns the ordered ones
 * only for pairs that pass.
 */
#include "scan/port/alike_routines.h"

#include <algorithm>
#include <map>
#include <utility>

#include "scan/port/routine_align.h"

namespace ostrak::scan {

namespace {

// Both lists must be sorted. A repeated token counts as often as both hold it: {3,3,5} and {3,5,5}
// share 2.
std::uint32_t shared(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::uint32_t count = 0;
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] < b[j]) {
      ++i;
    } else if (b[j] < a[i]) {
      ++j;
    } else {
      ++count;
      ++i;
      ++j;
    }
  }
  return count;
}

void index_tokens(const CodeIndex& index, std::vector<std::vector<std::uint64_t>>& in_order,
                  std::vector<std::vector<std::uint64_t>>& sorted) {
  for (const CodeRoutine& routine : index.routines()) {
    in_order.push_back(routine_tokens(index, routine));
    sorted.push_back(in_order.back());
    std::sort(sorted.back().begin(), sorted.back().end());
  }
}

}  // namespace

AlikeRoutines::AlikeRoutines(const CodeIndex& source, const CodeIndex& target)
    : source_(source), target_(target) {
  index_tokens(source, source_tokens_, source_sorted_);
  index_tokens(target, target_tokens_, target_sorted_);
}

// `partner` is indexed by source routine and `back` by target routine, in the order of the token
// lists.
std::vector<AlikePair> AlikeRoutines::find(const std::vector<std::uint32_t>& partner,
                                           const std::vector<std::uint32_t>& back) const {
  std::vector<std::uint32_t> targets;
  for (std::uint32_t t = 0; t < back.size(); ++t) {
    if (back[t] == NO_ROUTINE && !target_tokens_[t].empty()) targets.push_back(t);
  }
  // Per routine, the one alike to it, NO_ROUTINE when none is, AMBIGUOUS
  // when more than one is.
  constexpr std::uint32_t AMBIGUOUS = NO_ROUTINE - 1;
  std::vector<std::uint32_t> to(partner.size(), NO_ROUTINE);
  std::vector<std::uint32_t> from(back.size(), NO_ROUTINE);
  // Once a second match makes a slot AMBIGUOUS, further ones leave it so.
  const auto note = [](std::uint32_t& slot, std::uint32_t other) {
    slot = slot == NO_ROUTINE ? other : AMBIGUOUS;
  };
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<AlignedPair>> aligned;
  for (std::uint32_t s = 0; s < partner.size(); ++s) {
    if (partner[s] != NO_ROUTINE || source_tokens_[s].empty()) continue;
    for (const std::uint32_t t : targets) {
      const std::uint32_t least = alike_least(source_tokens_[s].size(), target_tokens_[t].size());
      // The shared count cannot exceed the shorter list, so this spares the merge.
      if (std::min(source_tokens_[s].size(), target_tokens_[t].size()) < least) continue;
      if (shared(source_sorted_[s], target_sorted_[t]) < least) continue;
      auto pairs = align_alike(source_tokens_[s], target_tokens_[t]);
      if (!pairs) continue;
      note(to[s], t);
      note(from[t], s);
      aligned.emplace(std::pair(s, t), std::move(*pairs));
    }
  }
  std::vector<AlikePair> found;
  for (std::uint32_t s = 0; s < to.size(); ++s) {
    const std::uint32_t t = to[s];
    // With sources 1 and 2 both alike to target 7, from[7] is AMBIGUOUS and neither is paired.
    if (t == NO_ROUTINE || t == AMBIGUOUS || from[t] != s) continue;
    found.push_back({s, t, std::move(aligned.at(std::pair(s, t)))});
  }
  return found;
}

}  // namespace ostrak::scan
