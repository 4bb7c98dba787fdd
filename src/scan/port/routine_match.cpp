#include "scan/port/routine_match.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "scan/port/alike_routines.h"
#include "scan/port/code_gaps.h"
#include "scan/port/routine_align.h"
#include "scan/port/sequence_align.h"
#include "scan/port/token_hash.h"

namespace ostrak::scan {

namespace {

// Each round matches on what the last one matched; rounds end when one
// matches nothing, and this many at most.
constexpr int MOST_ROUNDS = 16;
// The class of a matched routine in a signature: its pair, apart from hashes.
constexpr std::uint64_t PAIR_CLASS = 0x5041495200000000ull;

class Matcher {
 public:
  Matcher(const CodeIndex& source, const CodeIndex& target)
      : source_(source), target_(target), s_(source.routines()), t_(target.routines()) {
    out_.partner.assign(s_.size(), NO_ROUTINE);
    back_.assign(t_.size(), NO_ROUTINE);
    alignments_.resize(s_.size());
  }

  RoutineMatch run() {
    match_identical();
    for (int round = 0; round < MOST_ROUNDS; ++round) {
      const bool by_context = match_by_context();
      const bool by_calls = match_by_calls();
      if (!by_context && !by_calls && !match_alike()) break;
    }
    correspond_instructions();
    align_code_gaps(source_, target_, out_.instruction);
    return std::move(out_);
  }

 private:
  void pair(std::uint32_t s, std::uint32_t t) {
    out_.partner[s] = t;
    back_[t] = s;
  }

  // Pairs the routines whose key only one routine of each image without a
  // partner has; returns how many.
  template <class Key>
  std::uint32_t pair_unique(Key key) {
    struct Seen {
      std::uint32_t sources = 0, targets = 0;
      std::uint32_t source = 0, target = 0;
    };
    std::unordered_map<std::uint64_t, Seen> seen;
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (s_[s].size() == 0 || out_.partner[s] != NO_ROUTINE) continue;
      Seen& entry = seen[key(s, true)];
      ++entry.sources;
      entry.source = s;
    }
    for (std::uint32_t t = 0; t < t_.size(); ++t) {
      if (t_[t].size() == 0 || back_[t] != NO_ROUTINE) continue;
      const auto found = seen.find(key(t, false));
      if (found == seen.end()) continue;
      ++found->second.targets;
      found->second.target = t;
    }
    std::uint32_t paired = 0;
    for (const auto& [hash, entry] : seen) {
      if (entry.sources != 1 || entry.targets != 1) continue;
      pair(entry.source, entry.target);
      ++paired;
    }
    return paired;
  }

  // Routines whose code only one routine of each image has.
  void match_identical() {
    out_.identical = pair_unique([this](std::uint32_t routine, bool is_source) {
      return (is_source ? s_ : t_)[routine].hash;
    });
  }

  std::uint64_t class_of(std::uint32_t routine, bool is_source) const {
    if (routine == NO_ROUTINE) return 0;
    const std::uint32_t source =
        is_source ? (out_.partner[routine] != NO_ROUTINE ? routine : NO_ROUTINE) : back_[routine];
    if (source != NO_ROUTINE) return PAIR_CLASS | source;
    return (is_source ? s_ : t_)[routine].hash;
  }

  std::uint64_t signature(std::uint32_t routine, bool is_source) const {
    const CodeRoutine& r = (is_source ? s_ : t_)[routine];
    std::uint64_t hash = mix_token(r.hash, r.callees.size());
    for (const std::uint32_t callee : r.callees)
      hash = mix_token(hash, class_of(callee, is_source));
    std::vector<std::uint64_t> callers;
    for (const std::uint32_t caller : r.callers) callers.push_back(class_of(caller, is_source));
    std::sort(callers.begin(), callers.end());
    hash = mix_token(hash, callers.size());
    for (const std::uint64_t caller : callers) hash = mix_token(hash, caller);
    return hash;
  }

  // Routines of the same code that the routines they call and that call them
  // tell apart.
  bool match_by_context() {
    const std::uint32_t paired = pair_unique(
        [this](std::uint32_t routine, bool is_source) { return signature(routine, is_source); });
    out_.by_context += paired;
    return paired > 0;
  }

  // The alignment of a matched pair, computed once.
  const std::optional<std::vector<AlignedPair>>& alignment(std::uint32_t s) {
    auto& kept = alignments_[s];
    if (!kept) kept = align(s, out_.partner[s]);
    return *kept;
  }

  // The corresponding instructions of two routines, when they are alike.
  std::optional<std::vector<AlignedPair>> align(std::uint32_t s, std::uint32_t t) const {
    return align_alike(routine_tokens(source_, s_[s]), routine_tokens(target_, t_[t]));
  }

  // Whether the target routine is one of several of the same code that the
  // source has fewer of: which of them the source's routine is, is not known.
  bool one_of_copies(std::uint32_t s, std::uint32_t t) const {
    if (s_[s].hash != t_[t].hash) return false;
    const auto unmatched = [](const std::vector<CodeRoutine>& routines,
                              const std::vector<std::uint32_t>& partners, std::uint64_t hash) {
      std::uint32_t count = 0;
      for (std::uint32_t k = 0; k < routines.size(); ++k)
        count += routines[k].hash == hash && partners[k] == NO_ROUTINE ? 1 : 0;
      return count;
    };
    return unmatched(t_, back_, t_[t].hash) > unmatched(s_, out_.partner, s_[s].hash);
  }

  // The routines the corresponding calls of matched pairs lead to.
  bool match_by_calls() {
    std::map<std::uint32_t, std::vector<std::uint32_t>> forward;
    std::map<std::uint32_t, std::vector<std::uint32_t>> backward;
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (out_.partner[s] == NO_ROUTINE) continue;
      const std::uint32_t t = out_.partner[s];
      const auto& aligned = alignment(s);
      if (!aligned) continue;
      for (const AlignedPair& step : trusted(*aligned, s_[s], t_[t])) {
        const std::uint32_t cs = source_.instructions()[s_[s].first + step.a].callee;
        const std::uint32_t ct = target_.instructions()[t_[t].first + step.b].callee;
        if (cs == NO_ROUTINE || ct == NO_ROUTINE) continue;
        if (out_.partner[cs] != NO_ROUTINE || back_[ct] != NO_ROUTINE) continue;
        forward[cs].push_back(ct);
        backward[ct].push_back(cs);
      }
    }
    const auto single = [](std::vector<std::uint32_t>& list) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      return list.size() == 1;
    };
    for (auto& [t, sources] : backward) single(sources);
    bool matched = false;
    for (auto& [s, targets] : forward) {
      if (!single(targets)) continue;
      const std::uint32_t t = targets.front();
      if (backward[t].size() != 1 || back_[t] != NO_ROUTINE) continue;
      if (s_[s].size() == 0 || t_[t].size() == 0 || one_of_copies(s, t)) continue;
      auto aligned = align(s, t);
      if (!aligned) continue;
      pair(s, t);
      alignments_[s] = std::move(aligned);
      if (s_[s].hash == t_[t].hash) {
        ++out_.by_context;
      } else {
        ++out_.changed;
      }
      matched = true;
    }
    return matched;
  }

  // Changed routines that are alike to one routine of the other image and no
  // other, each way.
  bool match_alike() {
    std::vector<AlikePair> found = alike_.find(out_.partner, back_);
    for (AlikePair& alike : found) {
      pair(alike.source, alike.target);
      alignments_[alike.source] = std::move(alike.aligned);
      ++out_.changed;
    }
    return !found.empty();
  }

  // The aligned instructions that lie in runs long enough to trust, or all
  // of them where the routines are the same code.
  static std::vector<AlignedPair> trusted(const std::vector<AlignedPair>& aligned,
                                          const CodeRoutine& a, const CodeRoutine& b) {
    if (a.hash == b.hash && a.size() == b.size()) return aligned;
    std::vector<AlignedPair> kept;
    for (const auto& [first, end] : trusted_runs(aligned)) {
      kept.insert(kept.end(), aligned.begin() + static_cast<std::ptrdiff_t>(first),
                  aligned.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return kept;
  }

  void correspond_instructions() {
    out_.instruction.assign(source_.instructions().size(), NO_INSTRUCTION);
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (out_.partner[s] == NO_ROUTINE) continue;
      const std::uint32_t t = out_.partner[s];
      const auto& aligned = alignment(s);
      if (!aligned) continue;
      for (const AlignedPair& step : trusted(*aligned, s_[s], t_[t]))
        out_.instruction[s_[s].first + step.a] = t_[t].first + step.b;
    }
  }

  const CodeIndex& source_;
  const CodeIndex& target_;
  const std::vector<CodeRoutine>& s_;
  const std::vector<CodeRoutine>& t_;
  std::vector<std::uint32_t> back_;  // per target routine: the source's, or NO_ROUTINE
  std::vector<std::optional<std::optional<std::vector<AlignedPair>>>> alignments_;
  AlikeRoutines alike_{source_, target_};
  RoutineMatch out_;
};

}  // namespace

RoutineMatch match_routines(const CodeIndex& source, const CodeIndex& target) {
  return Matcher(source, target).run();
}

}  // namespace ostrak::scan
