#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "image/image_name.h"

namespace ostrak {

struct Options {
  bool show_hex = true;  // false with -x
  std::string input_path;
};

struct FileNames {
  std::string image;      // the input path, ".bin" appended when it has no extension
  std::string base;       // the input path without its extension
  std::string listing;    // ".lst", or ".asm" without hex
  std::string directive;  // ".dir"
  std::string jump_call;  // ".jc"
};

// args[0] is the program name. Wrong arguments end the run (FatalError) after
// the usage text or the option message.
Options parse_command_line(const std::vector<std::string>& args, std::ostream& err);

// The extension is the text after the last '.' that follows the last '/' or
// '\\' (whichever comes later).
FileNames derive_file_names(const std::string& input_path, bool show_hex);

}  // namespace ostrak
