/*
 * Sorts the bytes of a gap into fill, text and hex. The split walks forward once and cuts off a
 * piece wherever a long enough erased run or a convincing text run begins; what lies between
 * gathers from hex_start on as hex. The pieces therefore ascend and cover the gap without holes.
 * Whether a printable run is text is decided by counting its characters in one pass and weighing
 * the counts as ratios.
 */
#include "scan/plan/gap_data.h"

#include <algorithm>
#include <array>

#include "scan/model/fill.h"

namespace ostrak::scan {

namespace {

bool printable(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E;
}
bool upper(std::uint8_t byte) {
  return byte >= 'A' && byte <= 'Z';
}
bool lower(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z';
}
bool digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}
bool vowel(std::uint8_t byte) {
  // Setting bit 0x20 folds upper case onto lower: 'E' (0x45) becomes 'e' (0x65).
  switch (byte | 0x20) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'y':
      return true;
    default:
      return false;
  }
}

// Text without a blank must be longer before it counts: short blank-free
// runs of letters are mostly table values.
constexpr std::size_t TEXT_WITHOUT_BLANK_MIN = 12;

std::uint32_t run_length(std::span<const std::uint8_t> bytes, std::uint32_t from,
                         bool (*member)(std::uint8_t)) {
  std::uint32_t end = from;
  while (end < bytes.size() && member(bytes[end])) ++end;
  return end - from;
}

// Erased bytes from `from` on, to the end of the gap.
std::uint32_t erased_run(std::span<const std::uint8_t> bytes, std::uint32_t from) {
  const auto byte_at = [bytes](std::uint32_t at) {
    // -1 stands for a position past the gap, a value no byte can have.
    return at < bytes.size() ? int{bytes[at]} : -1;
  };
  return fill_run(byte_at, from, static_cast<std::uint32_t>(bytes.size()) - from, true);
}

}  // namespace

bool looks_like_text(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < TEXT_RUN_MIN) return false;
  std::size_t letters = 0;
  std::size_t vowels = 0;
  std::size_t blanks = 0;
  std::size_t plain = 0;  // letters, digits and blanks
  std::size_t case_changes = 0;
  std::size_t rises = 0;  // bytes greater than the one before
  std::size_t falls = 0;
  std::size_t repeat = 1;
  std::size_t longest_repeat = 1;
  std::array<std::size_t, 128> seen{};
  std::size_t distinct = 0;
  std::size_t most_frequent = 0;  // of the characters other than a blank
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t byte = bytes[k];
    // Has to precede the count in `seen`, whose 128 entries have no place for bytes from 0x80 up.
    if (!printable(byte)) return false;
    const bool letter = upper(byte) || lower(byte);
    letters += letter ? 1 : 0;
    vowels += letter && vowel(byte) ? 1 : 0;
    blanks += byte == ' ' ? 1 : 0;
    plain += letter || digit(byte) || byte == ' ' ? 1 : 0;
    if (seen[byte]++ == 0) ++distinct;
    if (byte != ' ') most_frequent = std::max(most_frequent, seen[byte]);
    if (k > 0) {
      if (lower(bytes[k - 1]) && upper(byte)) ++case_changes;
      rises += byte > bytes[k - 1] ? 1 : 0;
      falls += byte < bytes[k - 1] ? 1 : 0;
      // Blanks reset the count, so padding between words is not taken for a repeat.
      repeat = bytes[k - 1] == byte && byte != ' ' ? repeat + 1 : 1;
      longest_repeat = std::max(longest_repeat, repeat);
    }
  }
  if (blanks == 0 && n < TEXT_WITHOUT_BLANK_MIN) return false;
  // Ratios in whole numbers: at 16 bytes, 8 must be letters, 14 plain, and no character but the
  // blank may occur more than 4 times. "ABCDEFGHIJKL" fails only by its 11 rises, as 44 exceeds
  // 33.
  return letters * 2 >= n && vowels * 5 >= letters && plain * 20 >= n * 17 && distinct >= 5 &&
         most_frequent * 4 <= n && case_changes * 8 <= n && longest_repeat <= 3 &&
         rises * 4 <= (n - 1) * 3 && falls * 4 <= (n - 1) * 3;
}

std::vector<DataPiece> split_gap(std::span<const std::uint8_t> bytes) {
  std::vector<DataPiece> pieces;
  const auto size = static_cast<std::uint32_t>(bytes.size());
  if (size == 0) return pieces;
  // A wholly erased gap is fill even when it is shorter than FILL_RUN_IN_DATA.
  if (erased_run(bytes, 0) == size) return {{0, size, CMD_IGNORE}};
  const auto add = [&pieces](std::uint32_t offset, std::uint32_t length, CommandKind kind) {
    // Happens when a fill or text run starts right at hex_start, with no hex before it.
    if (length == 0) return;
    if (kind == CMD_HEX && !pieces.empty() && pieces.back().kind == CMD_HEX) {
      pieces.back().length += length;
      return;
    }
    pieces.push_back({offset, length, kind});
  };
  std::uint32_t hex_start = 0;
  std::uint32_t at = 0;
  while (at < size) {
    const std::uint32_t fill = erased_run(bytes, at);
    if (fill >= FILL_RUN_IN_DATA) {
      add(hex_start, at - hex_start, CMD_HEX);
      add(at, fill, CMD_IGNORE);
      at += fill;
      hex_start = at;
      continue;
    }
    const std::uint32_t text = run_length(bytes, at, printable);
    if (text >= TEXT_RUN_MIN && looks_like_text(bytes.subspan(at, text))) {
      // Four binary bytes, twelve of text and four binary give hex {0, 4}, text {4, 12} and, after
      // the loop, hex {16, 4}.
      add(hex_start, at - hex_start, CMD_HEX);
      add(at, text, CMD_ASCII);
      at += text;
      hex_start = at;
      continue;
    }
    // Steps over a rejected run whole, so its tail is not tried as text; hex_start stays, leaving
    // these bytes to the next hex piece. The minimum of 1 keeps the loop moving when both runs are
    // empty.
    at += std::max<std::uint32_t>(1, std::max(fill, text));
  }
  add(hex_start, size - hex_start, CMD_HEX);
  return pieces;
}

}  // namespace ostrak::scan
