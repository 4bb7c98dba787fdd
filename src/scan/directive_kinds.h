#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrak::scan {

// What a range of the directive file holds; each becomes one region command.
enum class RangeKind : std::uint8_t { CODE, BYTE, WORD, ASCII, HEX, IGNORE };
inline constexpr std::size_t RANGE_KIND_COUNT = 6;

std::string_view range_keyword(RangeKind kind);

// A range starts at its address and runs to the next range's start or to the
// end of its bank, as the disassembler reads region commands.
struct PlannedRange {
  std::uint32_t start = 0;
  RangeKind kind = RangeKind::HEX;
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
