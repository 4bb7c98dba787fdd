#pragma once

#include <cstdint>
#include <vector>

#include "definition/import.h"
#include "image/memory.h"
#include "scan/layout/bank_layout.h"
#include "scan/plan/directive_kinds.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

// Bytes known to be data, listed item by item: a vector table, a table of
// code addresses, the arguments after a call.
struct DataStructure {
  std::uint32_t start = 0;
  std::vector<std::uint8_t> widths;   // 1 (byte) or 2 (word) per item, in order
  std::size_t source = 0;             // the caller's index, to tell which were listed
  Priority priority = Priority::LOW;  // of its range, when a limit is reached
};

// How finely the bytes outside the code are listed: each step makes fewer
// ranges, for images that would pass the disassembler's range limit.
enum class Coarseness : std::uint8_t {
  FULL,           // fill, text and hex pieces in every gap, every data structure
  PLAIN_GAPS,     // one hex range per gap (fill alone stays fill)
  NO_STRUCTURES,  // data structures listed as hex with the gaps around them
};

struct RangeInput {
  const DisasmMemory* memory = nullptr;
  const std::vector<BankPlacement>* banks = nullptr;
  const TraceResult* trace = nullptr;
  const std::vector<DataStructure>* structures = nullptr;
  // Ranges of definition files, ascending and disjoint: listed with their own
  // lines whatever the scan made of their bytes.
  const std::vector<definition::Region>* imported = nullptr;
};

struct RangeLayout {
  std::vector<PlannedRange> ranges;  // ascending
  std::vector<bool> listed;          // per structure: listed as its items
  std::size_t untiled_code = 0;      // traced code runs cut where instructions did not tile
  std::size_t imported_in_code = 0;  // imported ranges that take bytes of traced code
  std::uint32_t first_imported_in_code = 0;
};

// The ranges of every bank: the traced code as code ranges, the data
// structures as byte and word ranges, the gaps as fill, text and hex, and the
// part of a bank the image does not hold as one ignore range. A structure
// that touches code or another structure is not listed, except that word
// tables may share words. Neighbouring ranges
// of one kind are merged. Imported ranges come first: their bytes are neither
// code nor structure, and each is a range of its own.
RangeLayout lay_out_ranges(const RangeInput& input, Coarseness coarseness);

// Appends a range, or lets the last one run on over it when it is of the same
// kind in the same bank (never an imported one: each has its own line).
// A merged range is worth the most of what it holds.
void append_range(std::vector<PlannedRange>& ranges, std::uint32_t start, CommandKind kind,
                  Priority priority);
void append_range(std::vector<PlannedRange>& ranges, std::uint32_t start, CommandKind kind);

// Whether the disassembler starts a listing line at the address: an
// instruction of a code range, any byte of a byte range, every second byte of
// a word range, every 8th of a hex range, every 32nd of a text range, the
// start of an ignore range. None in an imported range: the definition names
// and comments those itself. Comments and labels elsewhere would not show.
class LineStarts {
 public:
  LineStarts(const std::vector<PlannedRange>& ranges, const TraceResult& trace)
      : ranges_(ranges), trace_(trace) {}
  bool operator()(std::uint32_t address) const;

 private:
  const std::vector<PlannedRange>& ranges_;
  const TraceResult& trace_;
};

}  // namespace ostrak::scan
