#include "scan/plan/range_limits.h"

#include <algorithm>
#include <sstream>

#include "decode/label_pass.h"
#include "image/command_table.h"
#include "scan/layout/code_probe.h"

namespace ostrak::scan {

ReferenceCut limit_references(std::vector<PlannedRange>& ranges, const DisasmMemory& memory,
                              std::size_t limit) {
  // The ranges as the disassembler's ordered commands, so that its own label
  // pass counts the references.
  CommandTable commands;
  for (const PlannedRange& range : ranges) {
    CommandEntry entry;
    entry.kind = range.kind;
    entry.start = static_cast<std::int32_t>(range.start);
    commands.append(std::move(entry));
  }
  std::ostringstream unused;
  commands.order_commands(unused);
  const ReferenceCount count = count_references(commands, memory, limit);
  if (!count.first_refused) return {count.kept, 0};

  // From the first instruction whose reference would not be kept on, code is hex.
  const std::uint32_t cut_at = *count.first_refused;
  std::vector<PlannedRange> kept;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    const PlannedRange& range = ranges[k];
    if (range.imported()) {
      kept.push_back(range);
    } else if (range.kind != CMD_CODE) {
      append_range(kept, range.start, range.kind, range.priority);
    } else if (range.start >= cut_at) {
      append_range(kept, range.start, CMD_HEX, range.priority);
    } else {
      // Code ranges stay apart: the one after a SKP starts at the byte it skips.
      kept.emplace_back(range.start, CMD_CODE, std::string(), range.priority);
      if (k + 1 == ranges.size() || ranges[k + 1].start > cut_at) {
        append_range(kept, cut_at, CMD_HEX, range.priority);
      }
    }
  }
  ranges = std::move(kept);
  return {count.kept, cut_at};
}

}  // namespace ostrak::scan
