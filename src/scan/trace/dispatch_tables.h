#pragma once

#include <cstdint>
#include <vector>

#include "scan/trace/trace_map.h"

namespace ostrak::scan {

// Whether an instruction could start at the address: loaded, not known data,
// not inside traced code, and a valid instruction that overlaps nothing traced.
bool plausible_start(const TraceMap& map, std::uint32_t address);

// The code addresses a word table at `base` may hold: its words, in order, as
// long as each is a plausible instruction start in `code_bank` (bank bits) and
// the table itself does not run into code. At most `limit` words when it is not 0.
std::vector<std::uint32_t> table_candidates(const TraceMap& map, std::uint32_t base,
                                            std::uint32_t code_bank, std::uint32_t limit);

}  // namespace ostrak::scan
