#pragma once

#include <cstdint>

#include "decode/decoder.h"
#include "scan/trace/state/trace_map.h"

namespace ostrak::scan {

// Code shares bytes between two instructions in two ways: a jump into the
// byte after a 0xFE prefix, or into the byte a SKP steps over. Both
// instructions then go on at the same place.

// Whether `address` is the second byte of a traced prefixed instruction or
// SKP whose inner instruction ends where it does; `joined` is where both go on.
bool skips_one_byte(const TraceMap& map, std::uint32_t address, std::uint32_t& joined);

// Whether the instruction is a prefixed one or a SKP whose second byte starts
// a traced instruction that ends where it does.
bool shares_one_byte(const TraceMap& map, const DecodedInstruction& instruction);

}  // namespace ostrak::scan
