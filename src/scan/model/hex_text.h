#pragma once

#include <cstdint>
#include <string>

namespace ostrak::scan {

// Appends the value in upper-case hex, at least `digits` digits with leading
// zeros (what "%05X" prints for digits 5), without a formatter call: names
// and comments are written for thousands of items.
inline void append_hex(std::string& out, std::uint32_t value, int digits) {
  constexpr char DIGITS[] = "0123456789ABCDEF";
  int count = 1;
  while (count < 8 && (value >> (4 * count)) != 0) ++count;
  if (count < digits) count = digits;
  for (int k = count - 1; k >= 0; --k) out.push_back(DIGITS[(value >> (4 * k)) & 0xF]);
}

}  // namespace ostrak::scan
