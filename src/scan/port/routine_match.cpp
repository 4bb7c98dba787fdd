#include "scan/port/routine_match.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "scan/port/code_gaps.h"
#include "scan/port/sequence_align.h"
#include "scan/port/token_hash.h"

namespace ostrak::scan {

namespace {

// Two versions of a routine share at least this part of the longer one.
constexpr std::uint32_t ALIKE_PERCENT = 60;
// An instruction of changed code corresponds only inside a run of this many
// that correspond in a row: a lone equal token between changes proves nothing.
constexpr std::uint32_t TRUSTED_RUN = 3;
// Beyond this many edits two routines are too far apart to align (and the
// walk back would keep too much).
constexpr std::uint32_t MOST_EDITS = 600;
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
  std::span<const std::uint64_t> tokens(const CodeIndex& index, const CodeRoutine& routine,
                                        std::vector<std::uint64_t>& buffer) const {
    buffer.clear();
    for (std::uint32_t k = routine.first; k < routine.end; ++k)
      buffer.push_back(index.instructions()[k].loose);
    return buffer;
  }

  void pair(std::uint32_t s, std::uint32_t t) {
    out_.partner[s] = t;
    back_[t] = s;
  }

  // Routines whose code only one routine of each image has.
  void match_identical() {
    struct Seen {
      std::uint32_t sources = 0, targets = 0;
      std::uint32_t source = 0, target = 0;
    };
    std::unordered_map<std::uint64_t, Seen> seen;
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (s_[s].size() == 0) continue;
      Seen& entry = seen[s_[s].hash];
      ++entry.sources;
      entry.source = s;
    }
    for (std::uint32_t t = 0; t < t_.size(); ++t) {
      if (t_[t].size() == 0) continue;
      const auto found = seen.find(t_[t].hash);
      if (found == seen.end()) continue;
      ++found->second.targets;
      found->second.target = t;
    }
    for (const auto& [hash, entry] : seen) {
      if (entry.sources != 1 || entry.targets != 1) continue;
      pair(entry.source, entry.target);
      ++out_.identical;
    }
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
    struct Seen {
      std::uint32_t sources = 0, targets = 0;
      std::uint32_t source = 0, target = 0;
    };
    std::unordered_map<std::uint64_t, Seen> seen;
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (s_[s].size() == 0 || out_.partner[s] != NO_ROUTINE) continue;
      Seen& entry = seen[signature(s, true)];
      ++entry.sources;
      entry.source = s;
    }
    for (std::uint32_t t = 0; t < t_.size(); ++t) {
      if (t_[t].size() == 0 || back_[t] != NO_ROUTINE) continue;
      const auto found = seen.find(signature(t, false));
      if (found == seen.end()) continue;
      ++found->second.targets;
      found->second.target = t;
    }
    bool matched = false;
    for (const auto& [hash, entry] : seen) {
      if (entry.sources != 1 || entry.targets != 1) continue;
      pair(entry.source, entry.target);
      ++out_.by_context;
      matched = true;
    }
    return matched;
  }

  // The alignment of a matched pair, computed once.
  const std::optional<std::vector<AlignedPair>>& alignment(std::uint32_t s) {
    auto& kept = alignments_[s];
    if (!kept) kept = align(s, out_.partner[s]);
    return *kept;
  }

  // The aligned pairs with the gaps between them filled where both gaps are
  // equally long and their instructions differ only in the registers they
  // name directly: the same code, its variables moved.
  std::vector<AlignedPair> filled(const std::vector<AlignedPair>& aligned, const CodeRoutine& a,
                                  const CodeRoutine& b) const {
    std::vector<AlignedPair> all;
    AlignedPair before{0, 0};
    bool started = false;
    const auto fill = [&](std::uint32_t from_a, std::uint32_t from_b, std::uint32_t to_a,
                          std::uint32_t to_b) {
      if (to_a - from_a != to_b - from_b || to_a == from_a) return;
      for (std::uint32_t k = 0; k < to_a - from_a; ++k) {
        if (source_.instructions()[a.first + from_a + k].loose !=
            target_.instructions()[b.first + from_b + k].loose)
          return;
      }
      for (std::uint32_t k = 0; k < to_a - from_a; ++k) all.push_back({from_a + k, from_b + k});
    };
    for (const AlignedPair& pair : aligned) {
      fill(started ? before.a + 1 : 0, started ? before.b + 1 : 0, pair.a, pair.b);
      all.push_back(pair);
      before = pair;
      started = true;
    }
    fill(started ? before.a + 1 : 0, started ? before.b + 1 : 0, a.size(), b.size());
    return all;
  }

  // The corresponding instructions of two routines, when they are alike enough.
  std::optional<std::vector<AlignedPair>> align(std::uint32_t s, std::uint32_t t) {
    const CodeRoutine& a = s_[s];
    const CodeRoutine& b = t_[t];
    const std::uint32_t longer = std::max(a.size(), b.size());
    const std::uint32_t least = (longer * ALIKE_PERCENT + 99) / 100;
    if (std::min(a.size(), b.size()) < least) return std::nullopt;
    const std::uint32_t edits = std::min(a.size() + b.size() - 2 * least, MOST_EDITS);
    return align_tokens(tokens(source_, a, buffer_a_), tokens(target_, b, buffer_b_), edits);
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
      for (const AlignedPair& step : trusted(filled(*aligned, s_[s], t_[t]), s_[s], t_[t])) {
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

  // The tokens of each routine, sorted: the count two routines share bounds
  // how many of their instructions can align.
  static std::vector<std::vector<std::uint64_t>> sorted_tokens(const CodeIndex& index) {
    std::vector<std::vector<std::uint64_t>> all;
    for (const CodeRoutine& routine : index.routines()) {
      std::vector<std::uint64_t>& tokens = all.emplace_back();
      for (std::uint32_t k = routine.first; k < routine.end; ++k)
        tokens.push_back(index.instructions()[k].loose);
      std::sort(tokens.begin(), tokens.end());
    }
    return all;
  }

  static std::uint32_t shared(const std::vector<std::uint64_t>& a,
                              const std::vector<std::uint64_t>& b) {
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

  // Changed routines that are alike to one routine of the other image and no
  // other, each way.
  bool match_alike() {
    if (sorted_source_.empty()) {
      sorted_source_ = sorted_tokens(source_);
      sorted_target_ = sorted_tokens(target_);
    }
    std::vector<std::uint32_t> targets;
    for (std::uint32_t t = 0; t < t_.size(); ++t) {
      if (back_[t] == NO_ROUTINE && t_[t].size() > 0) targets.push_back(t);
    }
    // Per routine, the one alike to it, NO_ROUTINE when none is, or
    // AMBIGUOUS when more than one is.
    constexpr std::uint32_t AMBIGUOUS = NO_ROUTINE - 1;
    std::vector<std::uint32_t> to(s_.size(), NO_ROUTINE);
    std::vector<std::uint32_t> from(t_.size(), NO_ROUTINE);
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<AlignedPair>> aligned;
    const auto note = [AMBIGUOUS](std::uint32_t& slot, std::uint32_t other) {
      slot = slot == NO_ROUTINE ? other : AMBIGUOUS;
    };
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      if (out_.partner[s] != NO_ROUTINE || s_[s].size() == 0) continue;
      for (const std::uint32_t t : targets) {
        const std::uint32_t longer = std::max(s_[s].size(), t_[t].size());
        const std::uint32_t least = (longer * ALIKE_PERCENT + 99) / 100;
        if (std::min(s_[s].size(), t_[t].size()) < least) continue;
        if (shared(sorted_source_[s], sorted_target_[t]) < least) continue;
        auto pairs = align(s, t);
        if (!pairs || pairs->size() < least) continue;
        note(to[s], t);
        note(from[t], s);
        aligned.emplace(std::pair(s, t), std::move(*pairs));
      }
    }
    bool matched = false;
    for (std::uint32_t s = 0; s < s_.size(); ++s) {
      const std::uint32_t t = to[s];
      if (t == NO_ROUTINE || t == AMBIGUOUS || from[t] != s) continue;
      pair(s, t);
      alignments_[s] = std::move(aligned.at(std::pair(s, t)));
      ++out_.changed;
      matched = true;
    }
    return matched;
  }

  // The aligned instructions that lie in runs long enough to trust, or all
  // of them where the routines are the same code.
  static std::vector<AlignedPair> trusted(const std::vector<AlignedPair>& aligned,
                                          const CodeRoutine& a, const CodeRoutine& b) {
    if (a.hash == b.hash && a.size() == b.size()) return aligned;
    std::vector<AlignedPair> kept;
    std::size_t run = 0;
    for (std::size_t k = 0; k <= aligned.size(); ++k) {
      const bool goes_on = k > 0 && k < aligned.size() && aligned[k].a == aligned[k - 1].a + 1 &&
                           aligned[k].b == aligned[k - 1].b + 1;
      if (k > 0 && !goes_on) {
        if (k - run >= TRUSTED_RUN)
          kept.insert(kept.end(), aligned.begin() + static_cast<std::ptrdiff_t>(run),
                      aligned.begin() + static_cast<std::ptrdiff_t>(k));
        run = k;
      }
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
      for (const AlignedPair& step : trusted(filled(*aligned, s_[s], t_[t]), s_[s], t_[t]))
        out_.instruction[s_[s].first + step.a] = t_[t].first + step.b;
    }
  }

  const CodeIndex& source_;
  const CodeIndex& target_;
  const std::vector<CodeRoutine>& s_;
  const std::vector<CodeRoutine>& t_;
  std::vector<std::uint32_t> back_;  // per target routine: the source's, or NO_ROUTINE
  std::vector<std::optional<std::optional<std::vector<AlignedPair>>>> alignments_;
  std::vector<std::uint64_t> buffer_a_, buffer_b_;
  std::vector<std::vector<std::uint64_t>> sorted_source_, sorted_target_;
  RoutineMatch out_;
};

}  // namespace

RoutineMatch match_routines(const CodeIndex& source, const CodeIndex& target) {
  return Matcher(source, target).run();
}

}  // namespace ostrak::scan
