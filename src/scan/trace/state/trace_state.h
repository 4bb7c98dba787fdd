#pragma once

#include <cstdint>
#include <vector>

#include "scan/model/cpu_model.h"
#include "scan/model/trace_types.h"
#include "scan/trace/state/bank_selects.h"
#include "scan/trace/state/guess_journal.h"
#include "scan/trace/state/trace_findings.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// Everything the tracer learns, in one place: the map of the memory, the
// findings, the data banks the code selects. A guess is tried between
// begin() and commit() or rollback(), which reach every part at once.
class TraceState {
 public:
  explicit TraceState(const TraceInput& input);
  TraceState(const TraceState&) = delete;
  TraceState& operator=(const TraceState&) = delete;

  const CpuModel& cpu() const { return cpu_; }
  const std::vector<LoadedRange>& loaded() const { return loaded_; }
  TraceMap& map() { return map_; }
  const TraceMap& map() const { return map_; }
  TraceFindings& findings() { return findings_; }
  const TraceFindings& findings() const { return findings_; }

  void begin() { journal_.begin(); }
  void commit() { journal_.commit(); }
  void rollback() { journal_.rollback(); }
  bool guessing() const { return journal_.guessing(); }

  // Something that does not look like code: sure code warns and goes on
  // (true); a guess fails (false), and the doubt is kept until the next one.
  bool doubt(std::uint32_t address, const char* what, std::uint32_t other = 0);
  // A warning that sure code and a guess give alike (a failed guess takes it back).
  void warn(std::uint32_t address, const char* what, std::uint32_t other = 0);
  // Gives the doubt that last failed a guess as a warning: the guess goes on
  // without the path it ended.
  void warn_last_doubt() { warn(last_doubt_.address, last_doubt_.what, last_doubt_.other); }

  void select_bank(std::uint8_t bank) { selects_.add(bank); }
  // The bank the code usually selects for data reads (8065), -1 while unknown;
  // tables and lists are read there.
  int data_bank() const { return selects_.data_bank(); }
  // The bank bits data reads use: the data bank's, or the code's own.
  std::uint32_t data_bank_bits(std::uint32_t code_bank_bits) const;

  // Instructions decoded so far, by every part; guessing stops past a budget.
  std::uint64_t work() const { return work_; }
  void count_work() { ++work_; }

 private:
  GuessJournal journal_;  // first: the parts below enlist in it as they are made
  const CpuModel& cpu_;
  const std::vector<LoadedRange>& loaded_;
  TraceMap map_;
  TraceFindings findings_;
  BankSelects selects_;
  std::uint64_t work_ = 0;
  struct Doubt {
    std::uint32_t address = 0;
    const char* what = "";
    std::uint32_t other = 0;
  };
  Doubt last_doubt_;
};

}  // namespace ostrak::scan
