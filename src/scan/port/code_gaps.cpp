#include "scan/port/code_gaps.h"

#include <algorithm>

#include "scan/port/routine_align.h"
#include "scan/port/routine_match.h"

namespace ostrak::scan {

namespace {

// Longer stretches are not aligned: they hold too much unrelated code.
constexpr std::uint32_t MOST_INSTRUCTIONS = 1500;

// The corresponding pairs that keep one order in both images: the longest
// chain in which the target's instructions rise with the source's.
std::vector<AlignedPair> in_order(const std::vector<std::uint32_t>& instruction) {
  std::vector<AlignedPair> pairs;
  for (std::uint32_t s = 0; s < instruction.size(); ++s) {
    if (instruction[s] != NO_INSTRUCTION) pairs.push_back({s, instruction[s]});
  }
  // Longest increasing chain: tails[k] is the pair ending the best chain of
  // length k + 1 with the least target; back links rebuild the chain.
  std::vector<std::size_t> tails;
  std::vector<std::size_t> before(pairs.size(), pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), pairs[k].b,
                         [&](std::size_t tail, std::uint32_t b) { return pairs[tail].b < b; });
    if (at != tails.begin()) before[k] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<AlignedPair> chain;
  for (std::size_t k = tails.empty() ? pairs.size() : tails.back(); k < pairs.size(); k = before[k])
    chain.push_back(pairs[k]);
  std::reverse(chain.begin(), chain.end());
  return chain;
}

class GapAligner {
 public:
  GapAligner(const CodeIndex& source, const CodeIndex& target,
             std::vector<std::uint32_t>& instruction)
      : source_(source.instructions()), target_(target.instructions()), instruction_(instruction) {
    taken_.assign(target_.size(), false);
    for (const std::uint32_t t : instruction) {
      if (t != NO_INSTRUCTION) taken_[t] = true;
    }
  }

  void run() {
    const std::vector<AlignedPair> anchors = in_order(instruction_);
    std::uint32_t source_from = 0;
    std::uint32_t target_from = 0;
    for (const AlignedPair& anchor : anchors) {
      align(source_from, anchor.a, target_from, anchor.b);
      source_from = anchor.a + 1;
      target_from = anchor.b + 1;
    }
    align(source_from, static_cast<std::uint32_t>(source_.size()), target_from,
          static_cast<std::uint32_t>(target_.size()));
  }

 private:
  // Aligns the free instructions of source [s0, s1) with those of target [t0, t1).
  void align(std::uint32_t s0, std::uint32_t s1, std::uint32_t t0, std::uint32_t t1) {
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> targets;
    for (std::uint32_t s = s0; s < s1; ++s) {
      if (instruction_[s] == NO_INSTRUCTION) sources.push_back(s);
    }
    for (std::uint32_t t = t0; t < t1; ++t) {
      if (!taken_[t]) targets.push_back(t);
    }
    if (sources.empty() || targets.empty()) return;
    if (std::max(sources.size(), targets.size()) > MOST_INSTRUCTIONS) return;
    std::vector<std::uint64_t> a;
    std::vector<std::uint64_t> b;
    for (const std::uint32_t s : sources) a.push_back(source_[s].loose);
    for (const std::uint32_t t : targets) b.push_back(target_[t].loose);
    const auto aligned = align_alike(a, b);
    if (!aligned) return;
    // Runs of instructions that follow each other in the code of both images.
    std::vector<AlignedPair> in_code;
    for (const AlignedPair& pair : *aligned) in_code.push_back({sources[pair.a], targets[pair.b]});
    for (const auto& [first, end] : trusted_runs(in_code)) {
      const std::size_t length = end - first;
      if (!once(a, (*aligned)[first].a, length) || !once(b, (*aligned)[first].b, length)) continue;
      for (std::size_t k = first; k < end; ++k) {
        instruction_[in_code[k].a] = in_code[k].b;
        taken_[in_code[k].b] = true;
      }
    }
  }

  // Whether the run of `length` tokens from `first` occurs nowhere else in
  // the stretch: a run that does could be either, as a routine that matches
  // two routines is no match.
  static bool once(const std::vector<std::uint64_t>& tokens, std::size_t first,
                   std::size_t length) {
    for (std::size_t at = 0; at + length <= tokens.size(); ++at) {
      if (at != first && std::equal(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                    tokens.begin() + static_cast<std::ptrdiff_t>(at + length),
                                    tokens.begin() + static_cast<std::ptrdiff_t>(first)))
        return false;
    }
    return true;
  }

  const std::vector<CodeInstruction>& source_;
  const std::vector<CodeInstruction>& target_;
  std::vector<std::uint32_t>& instruction_;
  std::vector<bool> taken_;
};

}  // namespace

void align_code_gaps(const CodeIndex& source, const CodeIndex& target,
                     std::vector<std::uint32_t>& instruction) {
  GapAligner(source, target, instruction).run();
}

}  // namespace ostrak::scan
