/*
 * Builds listing lines by fixed column and writes them out. The put and hex functions overwrite
 * text at a column and return the number of characters written, so a caller can advance its
 * column. LinePool hands out reusable line buffers, each paired with the address it lists.
 */
#include "listing/listing_lines.h"

#include <ostream>

namespace ostrak {

namespace {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Only grows the line, filling the gap with spaces; text already beyond `end` stays in place.
void reserve_to(Line& line, std::size_t end) {
  if (line.size() < end) line.resize(end, ' ');
}
}  // namespace

void blank_line(Line& line) {
  line.clear();
}

int put_text(Line& line, std::size_t column, std::string_view text) {
  reserve_to(line, column + text.size());
  text.copy(line.data() + column, text.size());
  return static_cast<int>(text.size());
}

int put_char(Line& line, std::size_t column, char c) {
  reserve_to(line, column + 1);
  line[column] = c;
  return 1;
}

void trim_trailing_spaces(Line& line) {
  const std::size_t end = line.find_last_not_of(' ');
  // A line of nothing but spaces has no last character to find and becomes empty.
  line.resize(end == Line::npos ? 0 : end + 1);
}

int hex_address(Line& line, std::size_t column, std::uint32_t address) {
  reserve_to(line, column + 5);
  // Highest digit first: for 0x12345 the shifts 16, 12, 8, 4 and 0 give "12345".
  for (int digit = 0; digit < 5; ++digit) {
    line[column + static_cast<std::size_t>(digit)] =
        HEX_DIGITS[(address >> (16 - 4 * digit)) & 0xF];
  }
  return 5;
}

// Shows the low 16 bits only, so 0x12345 prints as "2345".
int hex_word(Line& line, std::size_t column, std::uint32_t value) {
  reserve_to(line, column + 4);
  for (int digit = 0; digit < 4; ++digit) {
    line[column + static_cast<std::size_t>(digit)] = HEX_DIGITS[(value >> (12 - 4 * digit)) & 0xF];
  }
  return 4;
}

int hex_bytes(Line& line, std::size_t column, const std::uint8_t* bytes, std::size_t count) {
  reserve_to(line, column + 2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    line[column + 2 * i] = HEX_DIGITS[bytes[i] >> 4];
    line[column + 2 * i + 1] = HEX_DIGITS[bytes[i] & 0xF];
  }
  return static_cast<int>(2 * count);
}

void write_line(std::ostream& listing, bool show_hex, std::string_view line) {
  // A line shorter than the cut is written as an empty line; substr would throw on a start beyond
  // the end.
  if (!show_hex) line = line.size() >= HEX_CUT ? line.substr(HEX_CUT) : std::string_view{};
  // Straight to the buffer: write errors on the listing are not reported anyway,
  // and the stream's sentry would cost more than the line itself.
  std::streambuf& buffer = *listing.rdbuf();
  buffer.sputn(line.data(), static_cast<std::streamsize>(line.size()));
  buffer.sputc('\n');
}

LinePool::LinePool() : lines_(LINE_POOL_LINES), line_addr_(LINE_POOL_LINES, 0) {
  for (Line& line : lines_) line.reserve(LINE_WIDTH);
}

Line& LinePool::append(std::int32_t address) {
  // The initial pool size is no limit: text and address grow together, so one index serves both.
  if (count_ == lines_.size()) {
    lines_.emplace_back();
    line_addr_.push_back(0);
  }
  Line& line = lines_[count_];
  // A reused buffer may still hold the text of an earlier call.
  blank_line(line);
  line_addr_[count_] = address;
  ++count_;
  return line;
}

}  // namespace ostrak
