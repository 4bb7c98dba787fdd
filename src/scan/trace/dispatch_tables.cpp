/*
 * Settles what it can from the map's marks, and decodes only where those leave the address open.
 */
#include "scan/trace/dispatch_tables.h"

#include "decode/decoder.h"

namespace ostrak::scan {

bool plausible_start(const TraceMap& map, std::uint32_t address) {
  if (!map.loaded(address, 1)) return false;
  const std::uint8_t flags = map.at(address);
  if ((flags & TraceMap::START) != 0) return true;
  if ((flags & TraceMap::TAKEN) != 0) return false;
  InstructionFlow instruction;
  decode_flow(instruction, map.bytes(address), address, -1);
  if (instruction.row->invalid() || !map.loaded(address, instruction.length)) return false;
  // The first byte was tested above; a three-byte instruction has just address + 1 and + 2 left.
  return !map.any(address + 1, instruction.length - 1u, TraceMap::TAKEN);
}

}  // namespace ostrak::scan
