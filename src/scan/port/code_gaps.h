#pragma once

#include <cstdint>
#include <vector>

#include "scan/port/code_index.h"

namespace ostrak::scan {

// Corresponds the code between corresponding instructions that lie in the
// same order in both images: routines that one image splits where the other
// does not, and changed routines no match reached. Between two such anchors,
// the instructions of each image that correspond to none are aligned; where
// the two stretches are alike, their runs of equal instructions correspond.
// `instruction` maps each source instruction to the target's (see
// RoutineMatch) and gains the new pairs.
void align_code_gaps(const CodeIndex& source, const CodeIndex& target,
                     std::vector<std::uint32_t>& instruction);

}  // namespace ostrak::scan
