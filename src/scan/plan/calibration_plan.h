#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "definition/import.h"
#include "scan/calibration/calibration.h"
#include "scan/plan/directive_kinds.h"
#include "scan/plan/names.h"

namespace ostrak::scan {

// What becomes of a find where definition files are read: the definitions
// win, so a find that touches one of their regions is left to them (and
// counted as agreeing where it is their item, of the same kind and shape).
enum class FindFate : std::uint8_t { WRITTEN, AGREES, LEFT };

// What became of the calibration the scan found.
struct CalibrationCounts {
  std::vector<FindFate> fates;  // of each item of the calibration, in its order
  std::size_t found = 0;        // functions, tables and constants found
  std::size_t agreeing = 0;     // at an item of the definitions, of the same kind and shape
  std::size_t added = 0;        // written: where the definitions have nothing
  std::size_t labels = 0;       // labels and comments written for them
  std::size_t comments = 0;
};

// The calibration's ranges among the definitions' regions, each find as its
// fate says (decided here, once: the directive file and the definition file
// written follow it). The result is ascending and disjoint, like the regions.
std::vector<definition::Region> merge_calibration_regions(const Calibration& calibration,
                                                          const definition::Import* import,
                                                          CalibrationCounts& counts);

// The labels and comments of the calibration's items written as the scan's
// own regions, appended for the plan to fit within the limits: the labels of
// functions and tables take turns with the scan's subroutine names, those of
// constants come after; the line at each item before the inline comments at
// the instructions that read it. `named` gives the names of the readers.
void add_calibration_names(const Calibration& calibration, const std::vector<FindFate>& fates,
                           const LineStarts& starts, const std::vector<PlannedLabel>& named,
                           std::vector<PlannedLabel>& labels,
                           std::vector<PlannedComment>& comments);

}  // namespace ostrak::scan
