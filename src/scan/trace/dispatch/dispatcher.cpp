/*
 * Hands each dispatch site the tracer found to the resolver for its kind, and repeats until a
 * whole pass adds no code. Resolvers try addresses as guesses, and the code this adds can bring
 * new sites and register constants, which the next pass picks up. Tables gather in a shared
 * outcome, which is trimmed and moved out at the end.
 */
#include "scan/trace/dispatch/dispatcher.h"

#include <algorithm>

#include "scan/trace/dispatch/pointer_list.h"
#include "scan/trace/dispatch/pushed_address.h"
#include "scan/trace/dispatch/register_return.h"
#include "scan/trace/dispatch/task_list.h"
#include "scan/trace/dispatch/word_table.h"

namespace ostrak::scan {

Dispatcher::Dispatcher(TraceState& trace, CodeTrial& trial)
    : trace_(trace), constants_(trace), records_(trace, constants_) {
  using Kind = DispatchSite::Kind;
  resolvers_[static_cast<std::size_t>(Kind::PUSHED)] = std::make_unique<PushedAddress>(trial);
  resolvers_[static_cast<std::size_t>(Kind::TABLE)] =
      std::make_unique<WordTable>(trace.map(), trial, records_, outcome_);
  resolvers_[static_cast<std::size_t>(Kind::POINTER)] =
      std::make_unique<PointerList>(trace.map(), trial, constants_, outcome_);
  resolvers_[static_cast<std::size_t>(Kind::REGISTER)] =
      std::make_unique<RegisterReturn>(trial, constants_, outcome_);
  resolvers_[static_cast<std::size_t>(Kind::TASK_LIST)] =
      std::make_unique<TaskList>(trace.map(), trial, outcome_);
}

// Cuts each table short at the first byte table or record that starts inside it on a word
// boundary. With a start of 0x4000 and 8 words, a start at 0x4005 is passed over as odd, and one
// at 0x4006 leaves 3 words. The tables are moved out, so call this once, after resolving is done.
std::vector<PointerTable> Dispatcher::take_tables() {
  std::vector<std::uint32_t> starts;
  for (const std::uint32_t read : trace_.findings().byte_tables) {
    starts.push_back(trace_.data_bank_bits(read & BANK_BITS) | (read & ~BANK_BITS));
  }
  constants_.update();
  const std::vector<std::uint32_t> records = records_.all();
  starts.insert(starts.end(), records.begin(), records.end());
  std::sort(starts.begin(), starts.end());
  for (PointerTable& table : outcome_.tables) {
    const std::uint32_t end = table.start + 2 * table.count;
    // Searching past the table's own start keeps a record at that same address from cutting it to
    // zero words.
    for (auto at = std::upper_bound(starts.begin(), starts.end(), table.start);
         at != starts.end() && *at < end; ++at) {
      if ((*at - table.start) % 2 != 0) continue;  // inside a word: no table starts there
      table.count = (*at - table.start) / 2;
      break;
    }
  }
  return std::move(outcome_.tables);
}

bool Dispatcher::finish() {
  resolve();
  bool added = false;
  for (const auto& kind : resolvers_) {
    if (kind->run_late()) added = true;
  }
  // Code from the late runs may hold new sites, so the passes start again; the late runs
  // themselves are not repeated.
  if (added) resolve();
  return added;
}

bool Dispatcher::resolve() {
  bool added = false;
  while (pass()) added = true;
  return added;
}

// Takes the new pushed addresses and sites once, using cursors that persist between passes, then
// runs every rerun site again.
bool Dispatcher::pass() {
  const TraceFindings& findings = trace_.findings();
  bool progress = false;
  SiteProgress once;
  // The constants first: a table stops where records the code loads begin.
  constants_.update();
  while (next_pushed_ < findings.pushed.size()) {
    // Copied, since running it can trace code that appends to this list and moves its elements;
    // the loop reads the size afresh for the same reason.
    const DispatchSite site = findings.pushed[next_pushed_++];
    if (resolver(site.kind).run(site, once)) progress = true;
  }
  while (next_site_ < findings.dispatches.size()) {
    const DispatchSite site = findings.dispatches[next_site_++];
    DispatchResolver& kind = resolver(site.kind);
    if (kind.reruns()) {
      reruns_.push_back({site, {}});
    } else if (kind.run(site, once)) {
      progress = true;
    }
  }
  // Code added by the loops above may have loaded more constants, which the reruns should see in
  // this pass.
  constants_.update();
  for (std::size_t i = 0; i < reruns_.size(); ++i) {
    const DispatchSite site = reruns_[i].site;
    SiteProgress progress_now = reruns_[i].progress;
    if (resolver(site.kind).run(site, progress_now)) progress = true;
    reruns_[i].progress = progress_now;
  }
  return progress;
}

}  // namespace ostrak::scan
