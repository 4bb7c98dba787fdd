#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/dispatch/record_starts.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// A return into a word read from a table (a base plus an index): each entry
// is tried as a guess; the table ends at its bound check, where it runs into
// code, or at an entry that is no code unless routines follow it (a task
// list may hold states that never come). A table is run once, whichever site
// reads it. Tables read with one index (a state's handler, its timer, ...)
// stand one after the other: a table that stopped at an odd entry goes on up
// to the next table's start when the words between are mostly code addresses.
// Nor does a table run into an array of records that code walks with a
// pointer (one it loads with a record's start and returns into a word at an
// offset from): only the word of a record that dispatch pushes is an entry,
// and the pointer's own resolver tries those; the other words are data.
class WordTable final : public DispatchResolver {
 public:
  WordTable(TraceMap& map, CodeTrial& trial, const RecordStarts& records, DispatchOutcome& outcome)
      : map_(map), trial_(trial), records_(records), outcome_(outcome) {}

  bool reruns() const override { return false; }
  bool run(const DispatchSite& site, SiteProgress& progress) override;

 private:
  // Whether the table word holds an address that is code now.
  bool entry_is_code(std::uint32_t base, std::uint32_t word, std::uint32_t code_bank);
  bool routines_follow(std::uint32_t word, std::uint32_t code_bank) const;

  // A table that stopped at an odd entry, kept by its first word until the
  // next table's start bounds it.
  struct OpenTable {
    std::size_t listed = 0;  // its place in the outcome's tables
    std::uint32_t code_bank = 0;
  };
  bool extend(std::uint32_t base, const OpenTable& open, std::uint32_t bound);
  void close_open_tables(std::uint32_t base);
  void close(std::map<std::uint32_t, OpenTable>::iterator open);

  TraceMap& map_;
  CodeTrial& trial_;
  const RecordStarts& records_;
  DispatchOutcome& outcome_;
  std::set<std::uint32_t> tried_;
  std::set<std::uint32_t> known_;
  std::map<std::uint32_t, OpenTable> open_;
};

}  // namespace ostrak::scan
