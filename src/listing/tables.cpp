#include "listing/tables.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "image/memory.h"
#include "text/console.h"

namespace ostrak {

namespace {

constexpr int SCALE_LIMIT = 16;
constexpr std::uint32_t FIRST_FRACTION_WEIGHT = 500000;  // millionths of the highest fraction bit
constexpr std::size_t ROW_HEX_BYTES = 4;                 // bytes a row line shows in hex
constexpr std::size_t CONTINUATION_BYTES = 8;

bool scale_in_limits(int scale) {
  return scale >= -SCALE_LIMIT && scale <= SCALE_LIMIT;
}

// A 1- or 2-byte little-endian entry, sign-extended when the entry is signed.
std::int32_t entry_value(const std::uint8_t* bytes, std::int32_t size, std::int32_t sign) {
  if (size == 1) {
    return sign != 0 ? static_cast<std::int8_t>(bytes[0]) : static_cast<std::int32_t>(bytes[0]);
  }
  const std::uint16_t word = little_endian_word(bytes);
  return sign != 0 ? static_cast<std::int16_t>(word) : static_cast<std::int32_t>(word);
}

// The values of one scale field in one formatter call. A scale out of limits
// is reported at its first value only; every value then shows no text, so the
// commas between the values stay.
class ScaledField {
 public:
  ScaledField(int scale, std::ostream& err) : scale_(scale), err_(err) {}

  std::string_view text(std::int32_t value) {
    if (reported_) return {};
    const int length = format_scaled(text_.data(), value, scale_, err_);
    if (length < 0) {
      reported_ = true;
      return {};
    }
    return {text_.data(), static_cast<std::size_t>(length)};
  }

 private:
  int scale_;
  std::ostream& err_;
  bool reported_ = false;
  std::array<char, SCALED_TEXT_SIZE> text_{};
};

std::uint32_t row_address(std::uint32_t start, std::int32_t row, std::int32_t row_size) {
  return start + static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(row_size);
}

// Address, the first bytes of the row in hex and "etc": the start of every row line.
Line& row_line(LinePool& pool, std::uint32_t address, const std::uint8_t* row, std::size_t shown) {
  Line& line = pool.append(static_cast<std::int32_t>(address));
  hex_address(line, 0, address);
  hex_bytes(line, HEX_COLUMN, row, shown);
  put_text(line, MNEMONIC_COLUMN, "etc");
  return line;
}

}  // namespace

int format_scaled(char* text, std::int32_t value, int scale, std::ostream& err) {
  if (!scale_in_limits(scale)) {
    err << cformat("**** scale out of limits: %d\n", scale);
    return -1;
  }
  // 64 bits hold any 32-bit value multiplied up by 2^16, so a negative scale
  // never wraps the integer part.
  std::int64_t integer = 0;
  std::uint32_t fraction = 0;
  if (scale <= 0) {
    integer = static_cast<std::int64_t>(value) * (std::int64_t{1} << -scale);
  } else {
    integer = value >> scale;  // rounds towards minus infinity
    const auto pattern = static_cast<std::uint32_t>(value);
    std::uint32_t weight = FIRST_FRACTION_WEIGHT;
    for (int bit = scale - 1; bit >= 0; --bit) {
      if (((pattern >> bit) & 1u) != 0) fraction += weight;
      weight >>= 1;  // truncates from the seventh bit on, as the listing always has
    }
  }
  // "%3lld" for the integer part, then "." and the fraction's six digits with
  // the trailing zeros dropped down to one; written by hand, as tables hold
  // thousands of values.
  char digits[24];
  char* end = digits + sizeof digits;
  char* first = end;
  const bool negative = integer < 0;
  auto magnitude =
      negative ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--first = '-';
  std::size_t length = 0;
  for (auto width = static_cast<std::size_t>(end - first); width < 3; ++width) text[length++] = ' ';
  while (first != end) text[length++] = *first++;
  text[length++] = '.';
  char fraction_digits[6];
  for (int i = 5; i >= 0; --i) {
    fraction_digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  std::size_t shown = 6;
  while (shown > 1 && fraction_digits[shown - 1] == '0') --shown;
  for (std::size_t i = 0; i < shown; ++i) text[length++] = fraction_digits[i];
  text[length] = '\0';
  return static_cast<int>(length);
}

int format_table(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                 bool show_hex, LinePool& pool, const TableParams& params, std::ostream& err) {
  pool.clear();
  // The product wraps like the 32-bit count it is; a negative count is too large.
  const auto entries = static_cast<std::int32_t>(static_cast<std::uint32_t>(params.cols) *
                                                 static_cast<std::uint32_t>(params.rows));
  // Every table message ends with the start of the range, on the same line.
  const auto reject = [&](const std::string& message) {
    err << message << cformat("    PC=%4.4x\n", address);
    return remaining;
  };
  if (static_cast<std::uint32_t>(entries) > static_cast<std::uint32_t>(TABLE_ENTRY_LIMIT)) {
    return reject(cformat("**** ERROR - table too large: %d entries", entries));
  }
  if (params.entry_bytes != 1 && params.entry_bytes != 2) {
    return reject(cformat("**** ERROR - entry size = %d: must be 1 or 2", params.entry_bytes));
  }
  const std::int32_t size = entries * params.entry_bytes;
  if (remaining < size) {
    return reject(cformat("**** ERROR - table too large, size = %d, bytes to next command = %d",
                          size, remaining));
  }

  Line& header = pool.append(static_cast<std::int32_t>(address));
  put_text(header, MNEMONIC_COLUMN,
           cformat("table %d,%d,%d,%d,%d  ;#cols, #rows, #bytes/entry, scale, sign", params.cols,
                   params.rows, params.entry_bytes, params.scale, params.sign));

  const std::int32_t row_size = params.cols * params.entry_bytes;
  const auto row_bytes = static_cast<std::size_t>(row_size);
  ScaledField values(params.scale, err);
  for (std::int32_t r = params.rows - 1; r >= 0; --r) {
    const std::uint32_t row_start = row_address(address, r, row_size);
    const std::uint8_t* row = bytes + static_cast<std::size_t>(r) * row_bytes;
    Line& line = row_line(pool, row_start, row, std::min(row_bytes, ROW_HEX_BYTES));
    std::size_t column = OPERAND_COLUMN;
    for (std::int32_t c = 0; c < params.cols; ++c) {
      const std::uint8_t* entry = row + static_cast<std::size_t>(c * params.entry_bytes);
      column += static_cast<std::size_t>(
          put_text(line, column, values.text(entry_value(entry, params.entry_bytes, params.sign))));
      if (c + 1 < params.cols) column += static_cast<std::size_t>(put_char(line, column, ','));
    }
    if (!show_hex) continue;
    for (std::size_t offset = ROW_HEX_BYTES; offset < row_bytes; offset += CONTINUATION_BYTES) {
      Line& continuation =
          pool.append(static_cast<std::int32_t>(row_start + static_cast<std::uint32_t>(offset)));
      hex_bytes(continuation, HEX_COLUMN, row + offset,
                std::min(CONTINUATION_BYTES, row_bytes - offset));
    }
  }
  return size;
}

int format_function(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining, bool,
                    LinePool& pool, const FunctionParams& params, std::ostream& err) {
  pool.clear();
  if (static_cast<std::uint32_t>(params.rows) > static_cast<std::uint32_t>(FUNCTION_ROW_LIMIT)) {
    err << cformat("**** ERROR - table too large: %d rows\n", params.rows);
    return remaining;
  }
  if (params.x_bytes != 1 && params.x_bytes != 2) {
    err << cformat("**** ERROR - X entry size = %d: must be 1 or 2\n", params.x_bytes);
    return remaining;
  }
  if (params.y_bytes != 1 && params.y_bytes != 2) {
    err << cformat("**** ERROR - Y entry size = %d: must be 1 or 2\n", params.y_bytes);
    return remaining;
  }
  const std::int32_t row_size = params.x_bytes + params.y_bytes;
  const std::int32_t size = params.rows * row_size;
  if (remaining < size) {
    err << std::string(27, ' ')
        << cformat("**** ERROR - function too large, size = %d, bytes to next command = %d\n", size,
                   remaining);
    return remaining;
  }

  Line& header = pool.append(static_cast<std::int32_t>(address));
  put_text(header, MNEMONIC_COLUMN,
           cformat("func  %d,%d,%d,%d,%d,%d,%d  ;#rows, #bytes/x, #bytes/y, xscale, yscale, "
                   "xsign, ysign",
                   params.rows, params.x_bytes, params.y_bytes, params.x_scale, params.y_scale,
                   params.x_sign, params.y_sign));

  ScaledField x_values(params.x_scale, err);
  ScaledField y_values(params.y_scale, err);
  for (std::int32_t r = params.rows - 1; r >= 0; --r) {
    const std::uint32_t row_start = row_address(address, r, row_size);
    const std::uint8_t* row = bytes + static_cast<std::size_t>(r * row_size);
    Line& line = row_line(pool, row_start, row, static_cast<std::size_t>(row_size));
    std::size_t column = OPERAND_COLUMN;
    column += static_cast<std::size_t>(
        put_text(line, column, x_values.text(entry_value(row, params.x_bytes, params.x_sign))));
    column += static_cast<std::size_t>(put_char(line, column, ','));
    put_text(line, column,
             y_values.text(entry_value(row + params.x_bytes, params.y_bytes, params.y_sign)));
  }
  return size;
}

}  // namespace ostrak
