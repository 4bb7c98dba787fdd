/*
 * Derives the image path and the base name by text search alone, without touching the disk.
 */
#include "image/image_name.h"

namespace ostrak {

ImageName image_name(const std::string& input_path) {
  ImageName names{input_path, input_path};
  const std::size_t separator = input_path.find_last_of("/\\");
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = input_path.rfind('.');
  // In "a.b/rom" the dot at 1 lies before name_start 4, so the image becomes "a.b/rom.bin".
  if (dot != std::string::npos && dot >= name_start) {
    names.base.resize(dot);
  } else {
    names.image += ".bin";
  }
  return names;
}

}  // namespace ostrak
