#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace ostrak::scan {

// What a range of the directive file holds; each becomes one region command.
// IMPORTED is a range of a definition file, written with its own line.
enum class RangeKind : std::uint8_t { CODE, BYTE, WORD, ASCII, HEX, IGNORE, IMPORTED };
inline constexpr std::size_t RANGE_KIND_COUNT = 7;

std::string_view range_keyword(RangeKind kind);

// A range starts at its address and runs to the next range's start or to the
// end of its bank, as the disassembler reads region commands.
struct PlannedRange {
  PlannedRange() = default;
  PlannedRange(std::uint32_t start_, RangeKind kind_, std::string line_ = {})
      : start(start_), kind(kind_), line(std::move(line_)) {}

  std::uint32_t start = 0;
  RangeKind kind = RangeKind::HEX;
  std::string line;  // an IMPORTED range's directive line (`table`, `function`, ...)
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
