/*
 * Decodes an outer instruction and the one starting at its second byte, and compares where both
 * end, to tell shared bytes from a real overlap.
 */
#include "scan/trace/shared_bytes.h"

namespace ostrak::scan {

bool skips_one_byte(const TraceMap& map, std::uint32_t address, std::uint32_t& joined) {
  // Address 0 has no byte before it, and `address - 1` would wrap.
  if (address == 0 || !map.has(address - 1, TraceMap::START)) return false;
  InstructionFlow outer;
  decode_flow(outer, map.bytes(address - 1), address - 1, -1);
  if (!outer.prefixed && outer.row->operation != OP_SKIP) return false;
  InstructionFlow inner;
  decode_flow(inner, map.bytes(address), address, -1);
  if (inner.row->invalid() || inner.next() != outer.next()) return false;
  joined = outer.next();
  return true;
}

bool shares_one_byte(const TraceMap& map, const DecodedInstruction& instruction) {
  if (!instruction.prefixed && instruction.row->operation != OP_SKIP) return false;
  const std::uint32_t inner_start = instruction.address + 1;
  if (!map.has(inner_start, TraceMap::START)) return false;
  InstructionFlow inner;
  // The inner instruction is already marked as traced, so its validity is not tested again.
  decode_flow(inner, map.bytes(inner_start), inner_start, -1);
  return inner.next() == instruction.next();
}

}  // namespace ostrak::scan
