#include "scan/file_names.h"

namespace ostrak::scan {

ScanFileNames derive_scan_file_names(const std::string& input_path) {
  ScanFileNames names;
  names.image = input_path;
  names.base = input_path;
  const std::size_t separator = input_path.find_last_of("/\\");
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = input_path.rfind('.');
  if (dot != std::string::npos && dot >= name_start) {
    names.base.resize(dot);
  } else {
    names.image += ".bin";
  }
  names.directive = names.base + ".dir";
  return names;
}

}  // namespace ostrak::scan
