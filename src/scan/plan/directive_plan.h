#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "definition/import.h"
#include "image/memory.h"
#include "scan/calibration/calibration.h"
#include "scan/layout/bank_layout.h"
#include "scan/layout/vectors.h"
#include "scan/plan/calibration_plan.h"
#include "scan/plan/directive_kinds.h"
#include "scan/plan/names.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

struct PlanInput {
  const DisasmMemory* memory = nullptr;
  const Layout* layout = nullptr;
  const std::vector<Entry>* entries = nullptr;
  const std::vector<VectorTable>* vectors = nullptr;  // the banks' interrupt vector tables
  const TraceResult* trace = nullptr;
  // What definition files gave (--xdf), or none. Its ranges, labels and
  // comments come first; the scan's own fill the room they leave.
  const definition::Import* import = nullptr;
  // What the scan found of the calibration, or none. It takes the room the
  // definitions leave, and its names the room the scan's own names leave.
  const Calibration* calibration = nullptr;
  DirectiveLimits limits;
};

struct DirectivePlan {
  std::vector<PlannedRange> ranges;  // ascending
  Names names;
  std::array<std::size_t, COMMAND_KIND_LIMIT> range_counts{};  // the scan's own, by kind
  std::size_t imported_ranges = 0;
  std::size_t argument_sites = 0;   // call sites whose arguments are listed as data
  std::size_t pointer_tables = 0;   // tables of code addresses listed as words
  std::size_t references = 0;       // jumps, branches and calls inside the code ranges
  std::size_t imported_labels = 0;  // labels and comments of the definitions written
  std::size_t imported_comments = 0;
  CalibrationCounts calibration;
  std::vector<std::string> dropped;  // what a limit left out
  std::vector<std::string> warnings;
};

// Everything the directive file says besides its head: the ranges of every
// bank, the labels and the comments, within the disassembler's limits.
DirectivePlan plan_directives(const PlanInput& input);

}  // namespace ostrak::scan
