#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "scan/layout/bank_layout.h"
#include "scan/plan/directive_kinds.h"

namespace ostrak::scan {

// Gives up ranges, lowest priority first and among equals the shortest, until
// at most `limit` are left: each becomes hex and merges with hex beside it in
// its bank. Ranges of priority FIXED stay. Returns a line for the report
// ("ranges: ...") or nothing when all fit.
std::string fit_ranges(std::vector<PlannedRange>& ranges, std::size_t limit);

// Keeps at most `limit` labels or comments: the highest priority first, then
// the lowest rank, then the earlier. The rest are dropped and counted by
// kind in the returned line ("labels: ..."), or nothing when all fit. The
// order of those kept is the order given.
std::string fit_labels(std::vector<PlannedLabel>& labels, std::size_t limit, const char* heading);
std::string fit_comments(std::vector<PlannedComment>& comments, std::size_t limit);

}  // namespace ostrak::scan
