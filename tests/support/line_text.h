#pragma once

// Helpers for tests that compare listing lines.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "text/listing_lines.h"

namespace ostrak::testing_support {

// A line made of texts at their columns, spaces between, no trailing spaces.
inline std::string columns(std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
  std::string line;
  for (const auto& [column, text] : fields) {
    if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
  }
  return line;
}

// The line as the listing shows it, without trailing spaces.
inline std::string trimmed(Line line) {
  trim_trailing_spaces(line);
  return line;
}

}  // namespace ostrak::testing_support
