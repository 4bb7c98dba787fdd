#include "scan/layout/image_file.h"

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
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return refuse(err, path, std::string("cannot open the image: ") + std::strerror(errno));
  // Read in blocks, up to one byte past the limit, which tells an oversized
  // file without its size. The room is reserved once, so that no block is
  // copied again; the system hands out its pages only as far as the file goes.
  constexpr std::size_t BLOCK = 0x10000;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(IMAGE_SIZE_MAX + BLOCK);
  std::size_t read = 0;
  while (read <= IMAGE_SIZE_MAX) {
    bytes.resize(read + BLOCK);
    const std::size_t got = std::fread(bytes.data() + read, 1, BLOCK, file.get());
    read += got;
    if (got < BLOCK) break;
    // A file that ends with a whole block needs no room for one more.
    const int next = std::fgetc(file.get());
    if (next == EOF) break;
    std::ungetc(next, file.get());
  }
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
