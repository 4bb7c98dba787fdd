/*
 * Finds the code in a memory image by following it from the given entries, then by trying further
 * addresses that may be code. Tracing fills map_ and findings_; resolve() works through the
 * guesses and dispatches found there, and since accepted code may add more, it repeats until a
 * pass brings nothing new. Gap candidates come next, with resolve() after each one accepted.
 * Whatever is not a given entry goes through try_code(), which takes back the marks and findings
 * of a trace that fails. run() must come before result(), which moves the findings out.
 */
#include "scan/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "scan/args_analysis.h"
#include "scan/dispatch_tables.h"
#include "scan/flow_walker.h"
#include "scan/trace_findings.h"
#include "scan/trace_gaps.h"
#include "scan/trace_map.h"

namespace ostrak::scan {

namespace {

constexpr std::uint8_t STACK_8065 = 0x20;
constexpr std::uint8_t STACK_8061 = 0x10;
// Guesses stop once this many instructions were decoded while tracing: random
// bytes must not keep the tracer busy.
constexpr std::uint64_t GUESS_BUDGET = 4'000'000;
// An upper bound: the rounds end sooner when one of them accepts nothing.
constexpr int GAP_ROUNDS = 6;
// A guess may hold one odd instruction per this many.
constexpr std::uint32_t ODDITY_RATE = 32;
constexpr std::uint32_t MOST_LIST_ENTRIES = 128;
constexpr std::uint32_t BANK_BITS = 0xF0000;

class Tracer {
 public:
  explicit Tracer(const TraceInput& input)
      : map_(input),
        args_(map_, input.cpu == Cpu::I8061 ? STACK_8061 : STACK_8065),
        walker_(map_, args_, findings_, input.cpu == Cpu::I8061 ? STACK_8061 : STACK_8065) {}

  void run(const TraceInput& input) {
    auto t0 = std::chrono::steady_clock::now();
    for (const Entry& entry : input.entries) walker_.trace(entry.address);
    resolve();
    if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "entries %.2f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "strong %u oddities %u\n", findings_.instructions, walker_.oddities());
    // Gaps: the strongest candidates first, each kind again while it finds
    // code, since new code changes what the remaining gaps look like.
    for (int round = 0; round < (std::getenv("NO_GAPS") ? 0 : GAP_ROUNDS); ++round) {
      auto t1 = std::chrono::steady_clock::now();
      const std::vector<GapCandidate> candidates =
          gap_candidates(map_, input.loaded, findings_.loads);
      if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "round %d candidates %zu %.2f ms\n", round, candidates.size(), std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count());
      if (std::getenv("GAP_WATCH")) for (const auto& c : candidates) if (c.address >= std::strtoul(std::getenv("GAP_WATCH"), nullptr, 16) && c.address < std::strtoul(std::getenv("GAP_WATCH"), nullptr, 16) + 0x40) std::fprintf(stderr, "cand %05X %d\n", c.address, (int)c.kind);
      // The strong candidates first, then the weaker ones that are still free.
      const std::size_t strong = try_gaps(candidates, true);
      const std::size_t weak = try_gaps(candidates, false);
      if (strong + weak == 0) break;
    }
  }

  // Returns how many candidates were accepted. Both passes of a round walk the same list, so TAKEN
  // is looked up at each turn: code accepted since the list was made may already cover the
  // address.
  std::size_t try_gaps(const std::vector<GapCandidate>& candidates, bool strong) {
    std::size_t found = 0;
    for (const GapCandidate& gap : candidates) {
      const bool is_strong =
          gap.kind == GapCandidate::Kind::AFTER_END || gap.kind == GapCandidate::Kind::LISTED;
      if (is_strong != strong || map_.has(gap.address, TraceMap::TAKEN)) continue;
      const std::uint32_t had = findings_.instructions;
      const std::uint32_t odd = walker_.oddities();
      if (try_code(gap.address)) {
        if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "gap %05X %u %d odd %u\n", gap.address, findings_.instructions - had, (int)gap.kind, walker_.oddities() - odd);
        ++found;
        // Done before the next candidate, so that code reached from this gap is marked by the time
        // that candidate is judged.
        resolve();
      }
    }
    return found;
  }

  // Traces what the abstract values found: guesses and tables, until no more turn up.
  void resolve() {
    bool progress = true;
    while (progress) {
      progress = false;
      while (next_guess_ < findings_.guesses.size()) {
        const CodeGuess guess = findings_.guesses[next_guess_++];
        if (try_code(guess.address)) progress = true;
      }
      while (next_dispatch_ < findings_.dispatches.size()) {
        // A copy, because run_table() traces code that may append to findings_.dispatches and move
        // its elements while the site is still being read.
        const DispatchSite site = findings_.dispatches[next_dispatch_++];
        if (site.kind == DispatchSite::Kind::TABLE && run_table(site)) progress = true;
        if (site.kind == DispatchSite::Kind::POINTER) pointer_sites_.push_back(site);
      }
      // Runs on every pass, even without new sites, since a newly found load can give an old site
      // its list.
      if (run_pointers()) progress = true;
    }
  }

  TraceResult result() {
    if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "work %llu args %llu\n", (unsigned long long)walker_.work(), (unsigned long long)args_.steps());
    TraceResult result;
    std::map<std::uint32_t, std::uint32_t> callers;
    // Three calls to one target make one subroutine with a count of 3, and the map leaves the
    // targets in address order.
    for (const CallSite& call : findings_.calls) ++callers[call.target];
    for (const auto& [address, count] : callers) result.subroutines.push_back({address, count});
    result.arguments = std::move(findings_.arguments);
    std::sort(result.arguments.begin(), result.arguments.end(),
              [](const InlineArguments& a, const InlineArguments& b) { return a.call < b.call; });
    result.tables = std::move(tables_);
    std::sort(result.tables.begin(), result.tables.end(),
              [](const PointerTable& a, const PointerTable& b) { return a.start < b.start; });
    std::set<std::uint32_t> unresolved(findings_.unresolved.begin(), findings_.unresolved.end());
    // A dispatch counts as unresolved until a table or list has given its user at least one
    // accepted entry. The set merges these with the walker's own and drops duplicates.
    for (const DispatchSite& site : findings_.dispatches) {
      if (!resolved_.contains(site.user)) unresolved.insert(site.user);
    }
    result.unresolved.assign(unresolved.begin(), unresolved.end());
    result.warnings = std::move(findings_.warnings);
    result.instructions = findings_.instructions;
    result.code_bytes = findings_.code_bytes;
    result.marks = map_.release_result_marks();
    return result;
  }

  const ArgsAnalyzer& args() const { return args_; }

 private:
  // Traces a guess with every doubt fatal; takes it back when it fails.
  bool try_code(std::uint32_t address) {
    // Code already traced counts as a success, so a table that points at known routines is
    // accepted, even once the budget is spent.
    if (map_.has(address, TraceMap::START)) return true;
    if (map_.has(address, TraceMap::FAILED) || walker_.work() > GUESS_BUDGET ||
        !plausible_start(map_, address)) {
      // No FAILED mark is left here, so an address that is implausible now can be tried again
      // after the map has changed.
      return false;
    }
    const TraceFindings::Sizes before = findings_.sizes();
    const std::uint32_t odd_before = walker_.oddities();
    map_.begin();
    if (walker_.trace(address)) {
      // Data decodes into valid instructions too, but odd ones.
      const std::uint32_t added = findings_.instructions - before.instructions;
      const std::uint32_t odd = walker_.oddities() - odd_before;
      // One odd instruction among 32 passes (32 <= 32), one among 31 does not (32 > 31), and a
      // trace with none passes at any length.
      if (odd * ODDITY_RATE <= added) {
        map_.commit();
        return true;
      }
      if (std::getenv("GAP_DEBUG")) std::fprintf(stderr, "oddreject %05X %u %u\n", address, added, odd);
    }
    if (std::getenv("FAIL_DEBUG")) std::fprintf(stderr, "fail %05X %s\n", address, walker_.last_doubt_.c_str());
    map_.rollback();
    findings_.cut(before);
    // Set after the rollback, which would otherwise be free to undo it. Later tries at this
    // address return false at once, whatever has been learned since.
    map_.set_for_good(address, TraceMap::FAILED);
    return false;
  }

  // A return into a word the code read through a pointer it got elsewhere:
  // every word constant loaded into that register points at a list (or at
  // records) of code addresses.
  bool run_pointers() {
    for (; next_load_ < findings_.loads.size(); ++next_load_) {
      const RegisterLoad& load = findings_.loads[next_load_];
      // The bank is kept with the value, so that a site can be matched only with constants of its
      // own bank. next_load_ makes sure each load is added once.
      loaded_values_[load.reg].insert(load.bank | load.value);
    }
    bool progress = false;
    for (std::size_t i = 0; i < pointer_sites_.size(); ++i) {
      const DispatchSite site = pointer_sites_[i];
      const std::uint32_t bank = site.user & BANK_BITS;
      const std::set<std::uint32_t> values = loaded_values_[site.reg];
      for (std::uint32_t value : values) {
        if ((value & BANK_BITS) != bank) continue;
        // The sum wraps within 16 bits: value 0x2FFF0 with field 0x20 gives 0x0010, not an address
        // in the next bank. The data bank is then put above it.
        const std::uint32_t base = walker_.data_bank_bits(bank) | ((value + site.field) & 0xFFFF);
        // Every call goes over all the sites again, so each pair of user and base is tried once
        // only, whether or not it gave a list.
        if (!tried_pointers_.insert({site.user, base}).second) continue;
        if (run_list(site, base)) progress = true;
      }
    }
    return progress;
  }

  bool run_list(const DispatchSite& site, std::uint32_t base) {
    const std::uint32_t bank = base & BANK_BITS;
    const std::uint32_t code_bank = site.user & BANK_BITS;
    std::uint32_t count = 0;
    for (; count < MOST_LIST_ENTRIES; ++count) {
      // A stride of 0 names a single word, so there is no second entry to look at.
      if (count > 0 && site.stride == 0) break;
      const std::uint32_t word =
          bank | ((base + count * static_cast<std::uint32_t>(site.stride)) & 0xFFFF);
      // Checked afresh for each word, because a routine traced from an earlier entry may start
      // right behind the list, and that ends it.
      if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
      // The list word holds 16 bits and takes the bank of the code that jumps, which may differ
      // from the bank the list lies in.
      const std::uint32_t entry = code_bank | map_.word(word);
      if (!try_code(entry)) break;
      map_.set(word, TraceMap::ARGUMENT);
      map_.set(word + 1, TraceMap::ARGUMENT);
    }
    if (count == 0) return false;
    resolved_.insert(site.user);
    // A table is recorded as a start and a count, without a stride, so only adjacent words or a
    // single one fit. Wider records leave just their ARGUMENT marks.
    if (site.stride == 2 || site.stride == 0) tables_.push_back({base, count, site.user});
    return true;
  }

  bool run_table(const DispatchSite& site) {
    // A base is walked once, with the limit and bank of the first site that names it. A later site
    // is resolved if that walk succeeded, but returns false because it brought no new code.
    if (!tried_tables_.insert(site.base).second) {
      if (known_tables_.contains(site.base)) resolved_.insert(site.user);
      return false;
    }
    const std::vector<std::uint32_t> entries =
        table_candidates(map_, site.base, site.user & BANK_BITS, site.limit);
    std::uint32_t accepted = 0;
    for (std::uint32_t entry : entries) {
      // The loop stops at the first entry refused, so the count accepted is also the index of the
      // current entry: the third one is read from base + 4.
      const std::uint32_t word = site.base + 2 * accepted;
      if (map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
      if (!try_code(entry)) break;
      map_.set(word, TraceMap::ARGUMENT);
      map_.set(word + 1, TraceMap::ARGUMENT);
      ++accepted;
    }
    if (accepted == 0) return false;
    tables_.push_back({site.base, accepted, site.user});
    known_tables_.insert(site.base);
    resolved_.insert(site.user);
    return true;
  }

  // map_ and findings_ stand before args_ and walker_ because members are built in this order and
  // those two are handed them.
  TraceMap map_;
  TraceFindings findings_;
  ArgsAnalyzer args_;
  FlowWalker walker_;
  std::vector<PointerTable> tables_;
  std::vector<DispatchSite> pointer_sites_;
  // Holds the failed bases too; known_tables_ has only those that gave an entry.
  std::set<std::uint32_t> tried_tables_;
  std::set<std::uint32_t> known_tables_;
  std::set<std::uint32_t> resolved_;
  std::map<std::uint8_t, std::set<std::uint32_t>> loaded_values_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> tried_pointers_;
  std::size_t next_load_ = 0;
  std::size_t next_guess_ = 0;
  std::size_t next_dispatch_ = 0;
};

}  // namespace

TraceResult trace_code(const TraceInput& input) {
  // Without memory there is nothing to trace, but the marks still get their full size, all zero.
  if (input.memory == nullptr) {
    TraceResult result;
    result.marks.assign(MEMORY_SIZE, 0);
    return result;
  }
  Tracer tracer(input);
  tracer.run(input);
  return tracer.result();
}

}  // namespace ostrak::scan
