// Runs the scanner on any bytes as an image, then the disassembler on what it
// wrote: the scan must end with status 0 or 1, and a directive file it wrote
// must list without an error. The first byte picks how the input becomes an
// image: as it is, or repeated to four stripped or four whole banks (so that
// the multi-bank layouts are reached), whether --cpu is given, whether the
// input is also read as a definition file (--xdf): whatever it holds, the
// scan ends with status 0 or a message and status 1; and whether a
// definition file is written (--write-xdf), which must then read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "definition/xdf_reader.h"
#include "driver/run.h"
#include "scan/run_scan.h"
#include "work_folder.h"

namespace {

std::vector<std::uint8_t> image_of(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image(data, data + size);
  if (size < 2) return image;
  const std::size_t tiled = (data[0] & 3) == 1 ? 4 * 0xE000 : (data[0] & 3) == 2 ? 4 * 0x10000 : 0;
  if (tiled == 0) return image;
  image.assign(data + 1, data + size);
  while (image.size() < tiled) image.insert(image.end(), data + 1, data + size);
  image.resize(tiled);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WorkFolder folder("ostrak-scan-fuzz");
  const std::filesystem::path base = folder.path() / "ecu";
  {
    const std::vector<std::uint8_t> image = image_of(data, size);
    std::ofstream out(base.string() + ".bin", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  std::vector<std::string> args{"ostrak-scan", "--force"};
  if (size > 0 && (data[0] & 4) != 0) {
    args.push_back("--cpu");
    args.push_back((data[0] & 8) != 0 ? "8065" : "8061");
  }
  if (size > 0 && (data[0] & 0x10) != 0) {
    // The input after the first byte as a definition file; malformed XML,
    // the binary format or a definition of odd items.
    std::ofstream definition(base.string() + ".xdf", std::ios::binary | std::ios::trunc);
    definition.write(reinterpret_cast<const char*>(data + 1),
                     static_cast<std::streamsize>(size - 1));
    args.push_back("--xdf");
    args.push_back(base.string() + ".xdf");
  }
  const bool write_definition = size > 0 && (data[0] & 0x20) != 0;
  if (write_definition) {
    args.push_back("--write-xdf");
    args.push_back(base.string() + ".out.xdf");
  }
  args.push_back(base.string());
  std::ostringstream out;
  std::ostringstream err;
  const int status = ostrak::scan::run_scan(args, out, err);
  if (status != 0 && status != 1) std::abort();
  if (status != 0) return 0;
  if (write_definition) {
    std::ifstream written(base.string() + ".out.xdf", std::ios::binary);
    std::ostringstream text;
    text << written.rdbuf();
    if (!ostrak::definition::read_definition("out.xdf", text.str()).error.empty()) std::abort();
  }

  std::ostringstream listing_out;
  std::ostringstream listing_err;
  const int listed = ostrak::run_program({"ostrak", base.string()}, listing_out, listing_err);
  if (listed != 0 || !listing_err.str().empty()) std::abort();
  return 0;
}
