#include "definition/equation.h"

#include <cstdint>
#include <string>

namespace ostrak::definition {

namespace {

constexpr int MAX_EXPONENT = 64;     // far beyond any scale the listing can show
constexpr int MAX_SIGNIFICANT = 18;  // digits that a 64-bit mantissa holds exactly

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "2^k" with a signed k.
std::optional<int> caret_exponent(std::string_view text) {
  if (text.size() < 3 || text[0] != '2' || text[1] != '^') return std::nullopt;
  text.remove_prefix(2);
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int k = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    k = k * 10 + (c - '0');
    if (k > MAX_EXPONENT) return std::nullopt;
  }
  return negative ? -k : k;
}

// The e of a decimal number that equals 2^e exactly ("64" 6, "0.5" -1), read
// as a fraction m / 10^d: it is a power of two when m holds 5^d and the rest
// of m is a power of two.
std::optional<int> decimal_exponent(std::string_view text) {
  std::uint64_t mantissa = 0;
  int significant = 0;
  int fraction_digits = 0;
  bool seen_point = false;
  bool seen_digit = false;
  for (char c : text) {
    if (c == '.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
      continue;
    }
    if (!is_digit(c)) return std::nullopt;
    seen_digit = true;
    if (mantissa == 0 && c == '0') {
      if (seen_point) ++fraction_digits;
      continue;
    }
    if (++significant > MAX_SIGNIFICANT) return std::nullopt;
    mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    if (seen_point) ++fraction_digits;
  }
  if (!seen_digit || mantissa == 0) return std::nullopt;
  while (fraction_digits > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --fraction_digits;
  }
  for (int i = 0; i < fraction_digits; ++i) {
    if (mantissa % 5 != 0) return std::nullopt;
    mantissa /= 5;
  }
  if ((mantissa & (mantissa - 1)) != 0) return std::nullopt;
  int exponent = 0;
  while (mantissa > 1) {
    mantissa >>= 1;
    ++exponent;
  }
  return exponent - fraction_digits;
}

std::optional<int> exponent_of(std::string_view number) {
  if (auto caret = caret_exponent(number)) return caret;
  return decimal_exponent(number);
}

bool is_x(std::string_view text) {
  return text == "X" || text == "x" || text == "(X)" || text == "(x)";
}

// Drops parentheses that enclose the whole text.
std::string_view unwrap(std::string_view text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    int depth = 0;
    bool encloses = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0 && i + 1 < text.size()) {
        encloses = false;
        break;
      }
    }
    if (!encloses) break;
    text = text.substr(1, text.size() - 2);
  }
  return text;
}

}  // namespace

std::optional<int> equation_scale(std::string_view equation) {
  std::string compact;
  for (char c : equation) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
  }
  const std::string_view text = unwrap(compact);
  if (text.empty() || is_x(text)) return 0;
  const std::size_t op = text.find_first_of("/*");
  if (op == std::string_view::npos || text.find_first_of("/*", op + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view left = unwrap(text.substr(0, op));
  const std::string_view right = unwrap(text.substr(op + 1));
  std::optional<int> exponent;
  int direction = 0;  // +1: X divided by 2^e; -1: X multiplied by it
  if (text[op] == '/') {
    if (!is_x(left)) return std::nullopt;
    exponent = exponent_of(right);
    direction = 1;
  } else if (is_x(left)) {
    exponent = exponent_of(right);
    direction = -1;
  } else if (is_x(right)) {
    exponent = exponent_of(left);
    direction = -1;
  }
  if (!exponent) return std::nullopt;
  return direction * *exponent;
}

}  // namespace ostrak::definition
