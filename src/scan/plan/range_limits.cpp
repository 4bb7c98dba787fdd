#include "scan/plan/range_limits.h"

#include <algorithm>
#include <sstream>

#include "decode/label_pass.h"
#include "image/command_table.h"
#include "scan/layout/code_probe.h"

namespace ostrak::scan {

namespace {

std::uint32_t window_base(const BankPlacement& bank) {
  return (static_cast<std::uint32_t>(bank.bank) << 16) + BANK_WINDOW_START;
}

}  // namespace

std::size_t drop_short_code(std::vector<PlannedRange>& ranges,
                            const std::vector<BankPlacement>& banks, std::size_t limit) {
  const std::size_t count = ranges.size();
  // One past the last address of each range, for its length.
  std::vector<std::uint32_t> ends(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint32_t bank = ranges[k].start & BANK_BITS;
    ends[k] = k + 1 < count && (ranges[k + 1].start & BANK_BITS) == bank ? ranges[k + 1].start
                                                                         : bank + 0x10000;
  }
  // A range that reaches past what the image holds of its bank stays: it
  // stands for bytes that are not there.
  const auto holds_unloaded = [&](std::size_t k) {
    for (const BankPlacement& bank : banks) {
      const std::uint32_t base = window_base(bank);
      if ((base & BANK_BITS) == (ranges[k].start & BANK_BITS)) return ends[k] > base + bank.size;
    }
    return true;
  };
  const auto absorbs = [&](std::size_t k) {
    return ranges[k].kind == CMD_HEX || (ranges[k].kind == CMD_IGNORE && !holds_unloaded(k));
  };
  // The ranges as a list, so that merging a range into its neighbour is cheap.
  std::vector<std::size_t> previous(count);
  std::vector<std::size_t> next(count);
  std::vector<bool> alive(count, true);
  for (std::size_t k = 0; k < count; ++k) {
    previous[k] = k == 0 ? count : k - 1;
    next[k] = k + 1;
  }
  const auto same_bank = [&](std::size_t a, std::size_t b) {
    return a < count && b < count && (ranges[a].start & BANK_BITS) == (ranges[b].start & BANK_BITS);
  };
  const auto remove = [&](std::size_t k) {
    alive[k] = false;
    if (previous[k] < count) next[previous[k]] = next[k];
    if (next[k] < count) previous[next[k]] = previous[k];
  };

  std::vector<std::size_t> code;
  for (std::size_t k = 0; k < count; ++k) {
    if (ranges[k].kind == CMD_CODE) code.push_back(k);
  }
  std::stable_sort(code.begin(), code.end(), [&](std::size_t a, std::size_t b) {
    return ends[a] - ranges[a].start < ends[b] - ranges[b].start;
  });
  std::size_t left = count;
  std::size_t dropped = 0;
  for (const std::size_t k : code) {
    if (left <= limit) break;
    ranges[k].kind = CMD_HEX;
    ++dropped;
    std::size_t kept = k;
    const std::size_t before = previous[k];
    if (same_bank(before, k) && absorbs(before)) {
      ranges[before].kind = CMD_HEX;
      ends[before] = ends[k];
      remove(k);
      --left;
      kept = before;
    }
    const std::size_t after = next[kept];
    if (same_bank(kept, after) && absorbs(after)) {
      ends[kept] = ends[after];
      remove(after);
      --left;
    }
  }
  std::vector<PlannedRange> kept;
  for (std::size_t k = 0; k < count; ++k) {
    if (alive[k]) kept.push_back(ranges[k]);
  }
  ranges = std::move(kept);
  return dropped;
}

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
      append_range(kept, range.start, range.kind);
    } else if (range.start >= cut_at) {
      append_range(kept, range.start, CMD_HEX);
    } else {
      append_range(kept, range.start, CMD_CODE);
      if (k + 1 == ranges.size() || ranges[k + 1].start > cut_at) {
        append_range(kept, cut_at, CMD_HEX);
      }
    }
  }
  ranges = std::move(kept);
  return {count.kept, cut_at};
}

}  // namespace ostrak::scan
