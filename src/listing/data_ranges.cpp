#include "listing/data_ranges.h"

#include <algorithm>
#include <string_view>

#include "image/memory.h"

namespace ostrak {

namespace {

constexpr std::size_t HEX_DATA_BYTES = 4;  // a data line shows at most four bytes in hex
constexpr std::string_view IGNORE_REMARK = "; bytes ignored by 'ignore' command";

char printable(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
}

// The count of an ignore line: four hex digits, and five for a whole bank
// (a range never leaves its bank), so that a whole bank does not read as zero.
int hex_count(Line& line, std::size_t column, std::uint32_t count) {
  return count > 0xFFFF ? hex_address(line, column, count) : hex_word(line, column, count);
}

// Address and the first bytes in hex: the start every data line shares.
Line& data_line(LinePool& pool, std::uint32_t address, const std::uint8_t* bytes,
                std::size_t shown) {
  pool.clear();
  Line& line = pool.append(static_cast<std::int32_t>(address));
  hex_address(line, 0, address);
  hex_bytes(line, HEX_COLUMN, bytes, std::min(shown, HEX_DATA_BYTES));
  return line;
}

}  // namespace

int format_ignore(const std::uint8_t*, std::uint32_t address, std::int32_t remaining, bool,
                  LinePool& pool) {
  pool.clear();
  Line& line = pool.append(static_cast<std::int32_t>(address));
  hex_address(line, 0, address);
  put_text(line, MNEMONIC_COLUMN, "DS");
  put_char(line, OPERAND_COLUMN, '$');
  hex_count(line, OPERAND_COLUMN + 1, static_cast<std::uint32_t>(remaining));
  put_text(line, REMARK_COLUMN, IGNORE_REMARK);
  line.resize(REMARK_COLUMN + IGNORE_REMARK.size());
  return remaining;
}

int format_hex(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining, bool,
               LinePool& pool) {
  const std::int32_t n = std::clamp(remaining, 0, HEX_LINE_BYTES);
  const auto count = static_cast<std::size_t>(n);
  Line& line = data_line(pool, address, bytes, count);
  put_text(line, MNEMONIC_COLUMN, "BYTE  ");
  std::size_t column = OPERAND_COLUMN;
  for (std::size_t k = 0; k < count; ++k) {
    column += static_cast<std::size_t>(put_char(line, column, '$'));
    column += static_cast<std::size_t>(hex_bytes(line, column, bytes + k, 1));
    if (k + 1 < count) column += static_cast<std::size_t>(put_char(line, column, ','));
  }
  put_char(line, HEX_CHARS_COLUMN, ';');
  for (std::size_t k = 0; k < count; ++k)
    put_char(line, HEX_CHARS_COLUMN + 1 + k, printable(bytes[k]));
  return n;
}

int format_byte(const std::uint8_t* bytes, std::uint32_t address, std::int32_t, bool,
                LinePool& pool) {
  Line& line = data_line(pool, address, bytes, 1);
  put_text(line, MNEMONIC_COLUMN, "BYTE  ");
  put_char(line, OPERAND_COLUMN, '$');
  hex_bytes(line, OPERAND_COLUMN + 1, bytes, 1);
  return 1;
}

int format_word(const std::uint8_t* bytes, std::uint32_t address, std::int32_t, bool,
                LinePool& pool, const SymbolTable& symbols) {
  // A word always takes two bytes: the last word of an odd range borrows its
  // high byte from beyond the range, so the emitter ends the range after it.
  Line& line = data_line(pool, address, bytes, 2);
  put_text(line, MNEMONIC_COLUMN, "WORD  ");
  const std::uint32_t value = little_endian_word(bytes);
  if (const auto name = symbols.find_symbol(value)) {
    put_text(line, OPERAND_COLUMN, *name);
  } else {
    put_char(line, OPERAND_COLUMN, '$');
    hex_word(line, OPERAND_COLUMN + 1, value);
  }
  return 2;
}

int format_ascii(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining, bool,
                 LinePool& pool) {
  const std::int32_t n = std::clamp(remaining, 0, ASCII_LINE_BYTES);
  const auto count = static_cast<std::size_t>(n);
  Line& line = data_line(pool, address, bytes, count);
  put_text(line, MNEMONIC_COLUMN, "ASCII ");
  put_char(line, OPERAND_COLUMN, '"');
  for (std::size_t k = 0; k < count; ++k)
    put_char(line, OPERAND_COLUMN + 1 + k, printable(bytes[k]));
  put_char(line, OPERAND_COLUMN + 1 + count, '"');
  return n;
}

}  // namespace ostrak
