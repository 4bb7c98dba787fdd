#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// The code addresses a word table at `base` may hold: its words, in order, as
// long as each is a plausible instruction start in `code_bank` (bank bits) and
// the table itself does not run into code. At most `limit` words when it is not 0.
std::vector<std::uint32_t> table_candidates(const TraceMap& map, std::uint32_t base,
                                            std::uint32_t code_bank, std::uint32_t limit);

// A return into a word read from a table (a base plus an index): each entry
// is tried as a guess; the table ends at the first entry that is no code, at
// its bound check, or where it runs into code. A table is run once, whichever
// site reads it.
class WordTable final : public DispatchResolver {
 public:
  WordTable(TraceMap& map, CodeTrial& trial, DispatchOutcome& outcome)
      : map_(map), trial_(trial), outcome_(outcome) {}

  bool reruns() const override { return false; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;

 private:
  TraceMap& map_;
  CodeTrial& trial_;
  DispatchOutcome& outcome_;
  std::set<std::uint32_t> tried_;
  std::set<std::uint32_t> known_;
};

}  // namespace ostrak::scan
