/*
 * Derives a scan's file names from the image argument and cuts a path down to its last part.
 */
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

std::string file_name_of(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  // A path that ends in a separator gives an empty name.
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace ostrak::scan
