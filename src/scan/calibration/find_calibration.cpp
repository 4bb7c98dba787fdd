#include "scan/calibration/find_calibration.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "scan/calibration/calibration_analysis.h"

namespace ostrak::scan {

namespace {

constexpr int IDLE_RUNS = 2;

}  // namespace

CalibrationFindings CalibrationAnalysis::run() {
  machine_ = std::make_unique<Machine>(config_);
  index_code();
  run_start_up();
  find_bases();
  std::map<std::uint32_t, Find> entry_find;  // lookup entry -> its first find
  std::vector<std::size_t> missed;
  // A callee that ran twice without multiplying looks nothing up: its
  // other calls are not run (most calls are of such routines).
  std::unordered_map<std::uint32_t, int> idle;
  for (std::size_t k = 0; k < calls_.size(); ++k) {
    const auto quiet = idle.find(calls_[k].second);
    if (quiet != idle.end() && quiet->second >= IDLE_RUNS) continue;
    bool multiplied = false;
    const std::vector<Find> finds = look_up(k, multiplied);
    if (!multiplied) ++idle[calls_[k].second];
    for (const Find& find : finds) finds_.emplace_back(calls_[k].first, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls_[k].second, finds.front());
    } else {
      missed.push_back(k);
    }
  }
  // Calls that read where a lookup routine reads its data, run again.
  std::vector<std::uint32_t> bodies;
  for (const auto& [entry, find] : entry_find) bodies.push_back(find.body);
  std::sort(bodies.begin(), bodies.end());
  std::size_t retried = calls_.size();
  for (const MissedRead& read : missed_reads_) {
    const std::size_t k = read.call;
    if (k == retried || !std::binary_search(bodies.begin(), bodies.end(), read.instruction))
      continue;
    retried = k;
    bool multiplied = false;
    const std::vector<Find> finds =
        read.known ? look_up(k, multiplied, true) : look_up_from_elsewhere(k, read.pointer);
    for (const Find& find : finds) finds_.emplace_back(calls_[k].first, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls_[k].second, finds.front());
      missed.erase(std::find(missed.begin(), missed.end(), k));
    }
  }
  for (const std::size_t k : missed) {
    if (entry_find.count(calls_[k].second) != 0) ++out_.calibration.unresolved_calls;
  }
  collect_constants();
  assemble();
  // Entries by the instruction of the shared body that read the data.
  std::map<std::uint32_t, LookupRoutine> routines;
  for (const auto& [entry, find] : entry_find) {
    LookupRoutine& routine = routines[find.body];
    routine.kind = find.kind;
    routine.entries.push_back(entry);
  }
  for (auto& [body, routine] : routines) out_.calibration.routines.push_back(std::move(routine));
  out_.bases = bases_;
  return std::move(out_);
}

CalibrationFindings find_calibration(const CalibrationInput& input) {
  CalibrationAnalysis analysis(input);
  return analysis.run();
}

}  // namespace ostrak::scan
