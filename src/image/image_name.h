#pragma once

#include <cstddef>
#include <string>

namespace ostrak {

// The longest input path the disassembler takes.
inline constexpr std::size_t INPUT_PATH_MAX = 245;

// The image file an input path names, and the base name the other files are
// named after. The extension is the text after the last '.' that follows the
// last '/' or '\\'; a path without one names "<path>.bin".
struct ImageName {
  std::string image;
  std::string base;
};

ImageName image_name(const std::string& input_path);

}  // namespace ostrak
