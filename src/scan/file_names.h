#pragma once

#include <string>

namespace ostrak::scan {

// The image the disassembler would read for this input path, and the directive
// file beside it. The extension is the text after the last '.' that follows the
// last '/' or '\\'; a path without one names "<path>.bin", as it does for ostrak.
struct ScanFileNames {
  std::string image;
  std::string base;
  std::string directive;
};

ScanFileNames derive_scan_file_names(const std::string& input_path);

// The file name of a path without its folders, for the report.
std::string file_name_of(const std::string& path);

}  // namespace ostrak::scan
