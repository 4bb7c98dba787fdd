#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "image/command_table.h"

namespace ostrak::scan {

// Room for a count per region command kind, indexed by the kind.
inline constexpr std::size_t COMMAND_KIND_LIMIT = CMD_FUNCTION + 1;

// A range starts at its address and runs to the next range's start or to the
// end of its bank, as the disassembler reads region commands. A range of a
// definition file is written with its own line (`table`, `function`, ...).
struct PlannedRange {
  PlannedRange() = default;
  PlannedRange(std::uint32_t start_, CommandKind kind_, std::string line_ = {})
      : start(start_), kind(kind_), line(std::move(line_)) {}

  bool imported() const { return !line.empty(); }

  std::uint32_t start = 0;
  CommandKind kind = CMD_HEX;
  std::string line;  // an imported range's directive line; empty for the scan's own
};

enum class CommentPlace : std::uint8_t { LINE, TRAILING };

struct PlannedLabel {
  std::uint32_t address = 0;
  std::string name;
};

struct PlannedComment {
  std::uint32_t address = 0;
  CommentPlace place = CommentPlace::LINE;
  std::string text;  // without the leading ';'
};

}  // namespace ostrak::scan
