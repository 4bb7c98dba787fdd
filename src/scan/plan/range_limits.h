#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/memory.h"
#include "scan/layout/bank_layout.h"
#include "scan/plan/range_plan.h"

namespace ostrak::scan {

// The disassembler keeps the jump and call references of the code ranges in
// address order up to a limit and complains past it. Counts them as it does
// and, past the limit, lists the code from the first instruction that would
// not be kept as hex. Returns the references kept, and where the cut is (0
// when there is none).
struct ReferenceCut {
  std::size_t references = 0;
  std::uint32_t cut_at = 0;
};
ReferenceCut limit_references(std::vector<PlannedRange>& ranges, const DisasmMemory& memory,
                              std::size_t limit);

}  // namespace ostrak::scan
