#include "text/listing_lines.h"

#include <cstring>
#include <ostream>

namespace ostrak {

void trim_trailing_spaces(Line& line) {
  // Eight columns to a word, four words to a step: most of a fresh line is
  // trailing spaces.
  constexpr std::uint64_t SPACES = 0x2020202020202020;
  const char* text = line.data();
  const auto word_at = [text](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + at, sizeof word);
    return word ^ SPACES;
  };
  std::size_t end = line.size();
  while (end >= 32 &&
         (word_at(end - 32) | word_at(end - 24) | word_at(end - 16) | word_at(end - 8)) == 0) {
    end -= 32;
  }
  while (end >= 8 && word_at(end - 8) == 0) end -= 8;
  while (end > 0 && text[end - 1] == ' ') --end;
  line.resize(end);
}

void write_line(std::ostream& listing, bool show_hex, std::string_view line) {
  if (!show_hex) line = line.size() >= HEX_CUT ? line.substr(HEX_CUT) : std::string_view{};
  // Straight to the buffer: the output file notes its own write errors, and
  // the stream's sentry would cost more than the line itself.
  std::streambuf& buffer = *listing.rdbuf();
  buffer.sputn(line.data(), static_cast<std::streamsize>(line.size()));
  buffer.sputc('\n');
}

LinePool::LinePool() : lines_(LINE_POOL_LINES), line_addr_(LINE_POOL_LINES, 0) {
  for (Line& line : lines_) line.reserve(LINE_WIDTH);
}

Line& LinePool::append(std::int32_t address) {
  if (count_ == lines_.size()) {
    lines_.emplace_back();
    line_addr_.push_back(0);
  }
  Line& line = lines_[count_];
  blank_line(line);
  line_addr_[count_] = address;
  ++count_;
  return line;
}

}  // namespace ostrak
