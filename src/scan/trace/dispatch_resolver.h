#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "scan/trace/flow_walker.h"
#include "scan/trace/trace.h"
#include "scan/trace/trace_findings.h"
#include "scan/trace/trace_guess.h"
#include "scan/trace/trace_map.h"

namespace ostrak::scan {

// Runs what the dispatch sites point at: the words of a table (a base plus an
// index), or a list or records reached through a pointer register, for every
// word constant the code loads into that register. Each entry is tried as a
// guess; a table ends at its bound check, where it runs into code, or at an
// entry that is no code unless routines follow it.
class DispatchResolver {
 public:
  DispatchResolver(TraceMap& map, TraceFindings& findings, FlowWalker& walker, Guesser& guesser)
      : map_(map), findings_(findings), walker_(walker), guesser_(guesser) {}

  // Handles the dispatch sites found since the last call, and the pointer
  // sites again for constants loaded since; true when code was added.
  bool resolve();

  std::vector<PointerTable> take_tables() { return std::move(tables_); }
  bool resolved(std::uint32_t user) const { return resolved_.contains(user); }

 private:
  bool run_table(const DispatchSite& site);
  // Whether the table word holds an address that is code now.
  bool entry_is_code(std::uint32_t base, std::uint32_t word, std::uint32_t code_bank);
  bool routines_follow(std::uint32_t word, std::uint32_t code_bank) const;
  bool run_pointers();
  bool run_site(std::size_t index);
  bool run_list(const DispatchSite& site, std::uint32_t base);

  // A constant loaded into a register, and the load that first brought it.
  struct LoadedValue {
    std::uint32_t value = 0;  // bank | value
    std::uint32_t since = 0;  // index of the load + 1
  };
  // How far a pointer site has gone through its register's constants: all
  // that arrived up to `seen` were tried with the data bank `bank_bits`, so
  // they need no second look while that bank stays.
  struct SiteProgress {
    std::uint32_t seen = 0;
    std::uint32_t bank_bits = 0;
    bool valid = false;
  };

  TraceMap& map_;
  TraceFindings& findings_;
  FlowWalker& walker_;
  Guesser& guesser_;
  std::vector<PointerTable> tables_;
  std::vector<DispatchSite> pointer_sites_;
  std::vector<SiteProgress> progress_;  // in step with pointer_sites_
  std::set<std::uint32_t> tried_tables_;
  std::set<std::uint32_t> known_tables_;
  std::set<std::uint32_t> resolved_;
  std::array<std::vector<LoadedValue>, 256> loaded_values_;  // per register, ascending value
  std::array<std::uint32_t, 256> newest_value_{};  // per register, `since` of its newest constant
  std::set<std::pair<std::uint32_t, std::uint32_t>> tried_pointers_;
  std::size_t next_load_ = 0;
  std::size_t next_dispatch_ = 0;
};

}  // namespace ostrak::scan
