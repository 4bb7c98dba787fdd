#include "scan/plan/range_limits.h"

#include <algorithm>

#include "decode/decoder.h"
#include "scan/layout/code_probe.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t BANK_BITS = 0xF0000;

}  // namespace

ReferenceCut limit_references(std::vector<PlannedRange>& ranges, const DisasmMemory& memory,
                              std::size_t limit) {
  ReferenceCut cut;
  std::vector<PlannedRange> kept;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    PlannedRange range = ranges[k];
    if (range.kind == RangeKind::CODE && cut.cut_at != 0) range.kind = RangeKind::HEX;
    if (range.kind == RangeKind::IMPORTED) {
      kept.push_back(std::move(range));
      continue;
    }
    if (range.kind != RangeKind::CODE) {
      append_range(kept, range.start, range.kind, range.priority);
      continue;
    }
    const std::uint32_t bank = range.start & BANK_BITS;
    const std::uint32_t end = k + 1 < ranges.size() && (ranges[k + 1].start & BANK_BITS) == bank
                                  ? ranges[k + 1].start
                                  : bank + 0x10000;
    append_range(kept, range.start, RangeKind::CODE, range.priority);
    PendingBank pending;
    for (std::uint32_t address = range.start; address < end;) {
      const DecodedInstruction instruction = pending.decode(memory.at(address), address);
      if (instruction.has_target()) {
        if (cut.references == limit) {
          cut.cut_at = address;
          if (address == range.start) kept.pop_back();
          append_range(kept, address, RangeKind::HEX, range.priority);
          break;
        }
        ++cut.references;
      }
      address += instruction.length;
    }
  }
  ranges = std::move(kept);
  return cut;
}

}  // namespace ostrak::scan
