#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "image/command_table.h"

namespace ostrak::scan {

// Room for a count per region command kind, indexed by the kind.
inline constexpr std::size_t COMMAND_KIND_LIMIT = CMD_FUNCTION + 1;

// What an item of the directive file is worth keeping when one of ostrak's
// limits is reached: the plan gives up the lowest first. Every source of
// ranges, labels and comments (the tracer's finds, the data between them, a
// definition file, the calibration finds) gives its items a priority and, for
// a fair share, a rank: items of one priority are kept in rank order, so
// sources of one priority take turns. The plan alone enforces the limits.
enum class Priority : std::uint8_t {
  LOWEST,   // how the bytes between code and data are split; names of table words
  LOW,      // the scan's data guesses (call arguments, tables), tasks
  SHARED,   // definition constants and the scan's subroutine names, in turns
  HIGH,     // interrupts and vector tables; definition tables and functions
  HIGHEST,  // code; the names of definition tables and functions
  FIXED,    // never given up (the part of a bank the image does not hold)
};

// The priority of a range of the scan's own by what it holds.
constexpr Priority range_priority(CommandKind kind) {
  switch (kind) {
    case CMD_CODE:
      return Priority::HIGHEST;
    case CMD_BYTE:
    case CMD_WORD:
      return Priority::LOW;
    case CMD_TABLE:
    case CMD_FUNCTION:
      return Priority::HIGH;
    default:
      return Priority::LOWEST;
  }
}

// A range starts at its address and runs to the next range's start or to the
// end of its bank, as the disassembler reads region commands. A range of a
// definition file is written with its own line (`table`, `function`, ...).
struct PlannedRange {
  PlannedRange() = default;
  PlannedRange(std::uint32_t start_, CommandKind kind_, std::string line_ = {})
      : start(start_), kind(kind_), line(std::move(line_)), priority(range_priority(kind_)) {}
  PlannedRange(std::uint32_t start_, CommandKind kind_, std::string line_, Priority priority_)
      : start(start_), kind(kind_), line(std::move(line_)), priority(priority_) {}

  bool imported() const { return !line.empty(); }

  std::uint32_t start = 0;
  CommandKind kind = CMD_HEX;
  std::string line;  // an imported range's directive line; empty for the scan's own
  Priority priority = Priority::LOWEST;
};

enum class CommentPlace : std::uint8_t { LINE, TRAILING };

struct PlannedLabel {
  std::uint32_t address = 0;
  std::string name;
  Priority priority = Priority::HIGH;
  std::uint32_t rank = 0;           // order among the items of its source
  std::string_view what = "";       // the kind of name, for the count of those left out
  std::string_view interrupt = "";  // an interrupt's handler: the interrupt ("HSO_0")
};

struct PlannedComment {
  std::uint32_t address = 0;
  CommentPlace place = CommentPlace::LINE;
  std::string text;  // without the leading ';'
  Priority priority = Priority::HIGH;
  std::uint32_t rank = 0;      // order among the items of its source
  std::string_view what = "";  // the kind of comment, for the count of those left out
};

}  // namespace ostrak::scan
