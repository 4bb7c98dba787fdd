#pragma once

#include <cstddef>
#include <string>

namespace ostrak::scan {

// "1 caller", "2 callers": a count with the word that fits it.
inline std::string count_of(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace ostrak::scan
