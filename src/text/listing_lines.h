#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ostrak {

// Column layout shared by every listing line (columns count from 0).
inline constexpr std::size_t LINE_WIDTH = 200;            // the width lines are reserved for
inline constexpr std::size_t LINE_TEXT = LINE_WIDTH - 1;  // columns of the fixed layout; long
                                                          // table rows run past them
inline constexpr std::size_t HEX_COLUMN = 7;              // the bytes a line shows
inline constexpr std::size_t HEX_CUT = 20;                // dropped when hex is suppressed
inline constexpr std::size_t LABEL_COLUMN = 20;           // "L" and the address
inline constexpr std::size_t MNEMONIC_COLUMN = 27;
inline constexpr std::size_t OPERAND_COLUMN = 36;
inline constexpr std::size_t REMARK_COLUMN = 42;     // ignore and invalid-opcode remarks
inline constexpr std::size_t COMMENT_COLUMN = 60;    // inline comments
inline constexpr std::size_t HEX_CHARS_COLUMN = 70;  // ";" before a hex line's characters
inline constexpr std::size_t LINE_POOL_LINES = 100;  // lines reserved up front

// A listing line under construction. A line stands for LINE_TEXT columns of
// spaces with text at fixed columns; a fresh line holds only the first
// FRESH_COLUMNS of them, which is where nearly all text lies, and writers that
// reach further grow it. So trimming and copying a line touch little more
// than its text, and no line is ever cut (long table rows run past column 199).
using Line = std::string;
inline constexpr std::size_t FRESH_COLUMNS = 80;

// Makes the line a fresh line: all spaces.
inline void blank_line(Line& line) {
  line.assign(FRESH_COLUMNS, ' ');
}

// The place of `count` characters from the column, the line padded with
// spaces up to it first. The writers below are inline: they run for every
// field of every line.
inline char* writable(Line& line, std::size_t column, std::size_t count) {
  if (line.size() < column + count) line.resize(column + count, ' ');
  return line.data() + column;
}

// Writes text at the column; returns the number of characters written.
inline int put_text(Line& line, std::size_t column, std::string_view text) {
  text.copy(writable(line, column, text.size()), text.size());
  return static_cast<int>(text.size());
}

inline int put_char(Line& line, std::size_t column, char c) {
  *writable(line, column, 1) = c;
  return 1;
}

void trim_trailing_spaces(Line& line);

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Five upper-case hex digits of bits 19-0.
inline int hex_address(Line& line, std::size_t column, std::uint32_t address) {
  char* out = writable(line, column, 5);
  for (int digit = 0; digit < 5; ++digit)
    out[digit] = HEX_DIGITS[(address >> (16 - 4 * digit)) & 0xF];
  return 5;
}

// Four upper-case hex digits of bits 15-0.
inline int hex_word(Line& line, std::size_t column, std::uint32_t value) {
  char* out = writable(line, column, 4);
  for (int digit = 0; digit < 4; ++digit)
    out[digit] = HEX_DIGITS[(value >> (12 - 4 * digit)) & 0xF];
  return 4;
}

// Two upper-case hex digits per byte, in memory order, no separators.
inline int hex_bytes(Line& line, std::size_t column, const std::uint8_t* bytes, std::size_t count) {
  char* out = writable(line, column, 2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    out[2 * i] = HEX_DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = HEX_DIGITS[bytes[i] & 0xF];
  }
  return static_cast<int>(2 * count);
}

// Writes the line and a newline. Without hex only the part from column 20 is
// written, and a line of 20 characters or fewer becomes an empty line.
void write_line(std::ostream& listing, bool show_hex, std::string_view line);

// The lines one formatter call delivers, each with its address (line_addr).
// A formatter starts with clear() and takes each line with append(); lines
// beyond LINE_POOL_LINES are added when a table needs them. References from
// line() and append() stay valid while further lines are appended.
class LinePool {
 public:
  LinePool();

  void clear() { count_ = 0; }
  Line& append(std::int32_t address);

  std::size_t count() const { return count_; }
  Line& line(std::size_t k) { return lines_[k]; }
  const Line& line(std::size_t k) const { return lines_[k]; }
  std::int32_t line_addr(std::size_t k) const { return line_addr_[k]; }

 private:
  std::deque<Line> lines_;
  std::vector<std::int32_t> line_addr_;
  std::size_t count_ = 0;
};

}  // namespace ostrak
