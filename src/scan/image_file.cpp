/*
 * Reads a whole image file into memory, or reports one line on the error stream and returns an
 * empty optional. A returned vector holds exactly the bytes read, from 1 up to IMAGE_SIZE_MAX.
 */
#include "scan/image_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

namespace ostrak::scan {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::nullopt_t refuse(std::ostream& err, const std::string& path, const std::string& why) {
  err << "ostrak-scan: " << path << ": " << why << '\n';
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_image(const std::string& path, std::ostream& err) {
  // Cleared so that the message does not show an error left by an earlier call.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return refuse(err, path, std::string("cannot open the image: ") + std::strerror(errno));
  // One byte more than the limit tells an oversized file without its size.
  std::vector<std::uint8_t> bytes(IMAGE_SIZE_MAX + 1);
  const std::size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  // Tested before the count, since a failed read can also deliver 0 bytes and would be reported as
  // an empty image.
  if (std::ferror(file.get()) != 0) {
    return refuse(err, path, std::string("cannot read the image: ") + std::strerror(errno));
  }
  if (read == 0) return refuse(err, path, "the image is empty");
  if (read > IMAGE_SIZE_MAX) {
    return refuse(err, path,
                  "the image is larger than 1 MiB (16 banks of 64 KiB); it is not an image of "
                  "one of these controllers");
  }
  bytes.resize(read);
  return bytes;
}

}  // namespace ostrak::scan
