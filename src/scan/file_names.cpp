#include "scan/file_names.h"

#include "image/image_name.h"

namespace ostrak::scan {

ScanFileNames derive_scan_file_names(const std::string& input_path) {
  ScanFileNames names;
  const ImageName image = image_name(input_path);
  names.image = image.image;
  names.base = image.base;
  names.directive = names.base + ".dir";
  return names;
}

}  // namespace ostrak::scan
