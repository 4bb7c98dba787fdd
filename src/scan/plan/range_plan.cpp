#include "scan/plan/range_plan.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "decode/decoder.h"
#include "listing/data_ranges.h"
#include "scan/layout/code_probe.h"
#include "scan/plan/gap_data.h"

namespace ostrak::scan {

namespace {

// WORD is the low byte of a word item, WORD_HIGH its high byte.
enum ByteClass : std::uint8_t { GAP, CODE, BYTE, WORD, WORD_HIGH, IMPORTED };

// The end of the run of `kind` that starts at `from`: eight classes at a
// time through the long runs of code and gaps.
std::uint32_t run_end(const std::vector<std::uint8_t>& classes, std::uint32_t from,
                      std::uint8_t kind) {
  constexpr std::uint64_t ONES = 0x0101010101010101ull;
  const auto size = static_cast<std::uint32_t>(classes.size());
  std::uint32_t end = from;
  while (size - end >= 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, classes.data() + end, sizeof eight);
    if (eight != ONES * kind) break;
    end += 8;
  }
  while (end < size && classes[end] == kind) ++end;
  return end;
}

std::uint32_t window_base(const BankPlacement& bank) {
  return bank_base(bank.bank) + BANK_WINDOW_START;
}

// Whether the traced instruction `k` (a SKP or a prefixed one) shares its
// bytes after the first with the next traced instruction, which starts
// there and ends where it does: a second way into the code.
bool shares_bytes(const DecodedCode& code, std::size_t k) {
  return k + 1 < code.size() && code.address(k + 1) == code.address(k) + 1 &&
         code.next(k + 1) == code.next(k);
}

// Keeps only code runs whose instructions tile them exactly as the listing
// will decode them; from the first instruction that does not, the run is
// left to the data. Two instructions that share a byte tile it too: the
// second begins a code range of its own (`splits`, ascending), and the
// listing shows the first whole before it. Counts the runs cut.
std::size_t keep_tiled_code(std::vector<std::uint8_t>& classes, std::uint32_t base,
                            const TraceResult& trace, std::vector<std::uint32_t>& splits) {
  std::size_t cut = 0;
  const auto size = static_cast<std::uint32_t>(classes.size());
  std::uint32_t at = 0;
  while (at < size) {
    if (classes[at] != CODE) {
      ++at;
      continue;
    }
    const std::uint32_t end = run_end(classes, at, CODE);
    // A run that an imported range cut out of an instruction begins with the
    // instruction's tail: the code goes on at the next instruction.
    std::uint32_t p = at;
    while (p < end && !trace.starts_at(base + p)) classes[p++] = GAP;
    for (std::size_t k = trace.code.lower_bound(base + p);
         p < end && k < trace.code.size() && trace.code.address(k) == base + p; ++k) {
      const std::uint32_t length = trace.code.next(k) - trace.code.address(k);
      if (p + length > end) break;
      if (shares_bytes(trace.code, k)) {
        splits.push_back(base + p + 1);
        ++p;
        continue;
      }
      p += length;
    }
    if (p < end) {
      if (end == size || classes[end] != IMPORTED) ++cut;  // else the import's doing
      std::fill(classes.begin() + p, classes.begin() + end, GAP);
    }
    at = end;
  }
  return cut;
}

// Whether an item of the width fits at the position: on free bytes, or, for
// a word, exactly on a word already placed (tables that share words, such as
// one table read from two places or a table that ends another, are one).
bool item_fits(const std::vector<std::uint8_t>& classes, std::uint32_t at, std::uint8_t width) {
  if (width == 2 && classes[at] == WORD && classes[at + 1] == WORD_HIGH) return true;
  for (std::uint32_t k = at; k < at + width; ++k) {
    if (classes[k] != GAP) return false;
  }
  return true;
}

bool place_structure(std::vector<std::uint8_t>& classes, std::vector<Priority>& weights,
                     std::uint32_t base, const DataStructure& structure) {
  const std::uint32_t length =
      std::accumulate(structure.widths.begin(), structure.widths.end(), 0u);
  if (length == 0 || structure.start < base) return false;
  const std::uint32_t first = structure.start - base;
  if (first + length > classes.size()) return false;
  std::uint32_t at = first;
  for (const std::uint8_t width : structure.widths) {
    if (!item_fits(classes, at, width)) return false;
    at += width;
  }
  at = first;
  std::fill_n(weights.begin() + first, length, structure.priority);
  for (const std::uint8_t width : structure.widths) {
    if (width == 2) {
      classes[at] = WORD;
      classes[at + 1] = WORD_HIGH;
    } else {
      classes[at] = BYTE;
    }
    at += width;
  }
  return true;
}

void add_gap(std::vector<PlannedRange>& ranges, const std::uint8_t* bytes, std::uint32_t start,
             std::uint32_t length, Coarseness coarseness) {
  const std::vector<DataPiece> pieces = split_gap({bytes, length});
  if (coarseness != Coarseness::FULL && pieces.size() > 1) {
    append_range(ranges, start, CMD_HEX);
    return;
  }
  for (const DataPiece& piece : pieces) append_range(ranges, start + piece.offset, piece.kind);
}

// The imported regions that lie wholly in the bank's loaded bytes, ascending.
std::vector<const definition::Region*> regions_in(const RangeInput& input, std::uint32_t base,
                                                  std::uint32_t size) {
  std::vector<const definition::Region*> regions;
  if (input.imported == nullptr) return regions;
  for (const definition::Region& region : *input.imported) {
    if (region.start >= base && region.start <= region.end && region.end < base + size) {
      regions.push_back(&region);
    }
  }
  return regions;
}

}  // namespace

void append_range(std::vector<PlannedRange>& ranges, std::uint32_t start, CommandKind kind,
                  Priority priority) {
  if (!ranges.empty() && !ranges.back().imported() && ranges.back().kind == kind &&
      (ranges.back().start & BANK_BITS) == (start & BANK_BITS)) {
    // The range before runs on over these bytes, and is worth what they are.
    ranges.back().priority = std::max(ranges.back().priority, priority);
    return;
  }
  ranges.push_back({start, kind, {}, priority});
}

void append_range(std::vector<PlannedRange>& ranges, std::uint32_t start, CommandKind kind) {
  append_range(ranges, start, kind, range_priority(kind));
}

RangeLayout lay_out_ranges(const RangeInput& input, Coarseness coarseness) {
  RangeLayout layout;
  const std::vector<DataStructure>& structures = *input.structures;
  layout.listed.assign(structures.size(), false);
  std::vector<std::uint8_t> classes;
  std::vector<Priority> weights;  // of the structure bytes
  for (const BankPlacement& bank : *input.banks) {
    if (bank.size == 0) continue;
    const std::uint32_t base = window_base(bank);
    classes.resize(bank.size);
    weights.assign(bank.size, Priority::LOW);
    const std::uint8_t* marks = input.trace->marks.data() + base;
    for (std::uint32_t k = 0; k < bank.size; ++k) {
      classes[k] = (marks[k] & TraceResult::CODE) != 0 ? CODE : GAP;
    }
    const std::vector<const definition::Region*> regions = regions_in(input, base, bank.size);
    for (const definition::Region* region : regions) {
      bool in_code = false;
      for (std::uint32_t k = region->start - base; k <= region->end - base; ++k) {
        in_code = in_code || classes[k] == CODE;
        classes[k] = IMPORTED;
      }
      if (in_code && layout.imported_in_code++ == 0) layout.first_imported_in_code = region->start;
    }
    std::size_t region = 0;
    std::vector<std::uint32_t> splits;
    layout.untiled_code += keep_tiled_code(classes, base, *input.trace, splits);
    auto split = splits.begin();
    if (coarseness != Coarseness::NO_STRUCTURES) {
      for (std::size_t k = 0; k < structures.size(); ++k) {
        if ((structures[k].start & BANK_BITS) != (base & BANK_BITS)) continue;
        if (place_structure(classes, weights, base, structures[k])) layout.listed[k] = true;
      }
    }
    // A run of words is one word range.
    std::replace(classes.begin(), classes.end(), std::uint8_t{WORD_HIGH}, std::uint8_t{WORD});
    std::uint32_t at = 0;
    while (at < bank.size) {
      const std::uint8_t kind = classes[at];
      const std::uint32_t end = run_end(classes, at + 1, kind);
      switch (kind) {
        case CODE:
          append_range(layout.ranges, base + at, CMD_CODE);
          for (; split != splits.end() && *split < base + end; ++split) {
            if (*split > base + at) layout.ranges.emplace_back(*split, CMD_CODE);
          }
          break;
        case BYTE:
        case WORD:
          append_range(layout.ranges, base + at, kind == BYTE ? CMD_BYTE : CMD_WORD,
                       *std::max_element(weights.begin() + at, weights.begin() + end));
          break;
        case IMPORTED:
          // A definition's tables and functions outrank its constants, which
          // share their priority with the scan's subroutine names.
          for (; region < regions.size() && regions[region]->start < base + end; ++region) {
            const definition::Region& item = *regions[region];
            const bool table = item.kind == CMD_TABLE || item.kind == CMD_FUNCTION;
            layout.ranges.push_back(
                {item.start, item.kind, item.line, table ? Priority::HIGH : Priority::SHARED});
          }
          break;
        default:
          add_gap(layout.ranges, input.memory->at(base + at), base + at, end - at, coarseness);
          break;
      }
      at = end;
    }
    // The rest of the bank is not in the image: one line instead of zeros.
    if (bank.size < BANK_WINDOW_SIZE) {
      append_range(layout.ranges, base + bank.size, CMD_IGNORE, Priority::FIXED);
    }
  }
  return layout;
}

bool LineStarts::operator()(std::uint32_t address) const {
  const auto after =
      std::upper_bound(ranges_.begin(), ranges_.end(), address,
                       [](std::uint32_t a, const PlannedRange& range) { return a < range.start; });
  if (after == ranges_.begin()) return false;
  const PlannedRange& range = *(after - 1);
  if ((range.start & BANK_BITS) != (address & BANK_BITS) || range.imported()) return false;
  const std::uint32_t offset = address - range.start;
  switch (range.kind) {
    case CMD_CODE:
      return trace_.starts_at(address);
    case CMD_BYTE:
      return true;
    case CMD_WORD:
      return offset % 2 == 0;
    case CMD_HEX:
      return offset % static_cast<std::uint32_t>(HEX_LINE_BYTES) == 0;
    case CMD_ASCII:
      return offset % static_cast<std::uint32_t>(ASCII_LINE_BYTES) == 0;
    default:
      return offset == 0;
  }
}

}  // namespace ostrak::scan
