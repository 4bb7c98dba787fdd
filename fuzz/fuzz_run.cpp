// Runs the whole program on an input split into a directive file and an
// image: the directive text comes first, then the separator, then the image
// bytes (no separator: all directive text). Inputs of even length run
// without -x, odd ones with it, so both forms are fuzzed at one run per input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "work_folder.h"

namespace {

constexpr std::string_view SEPARATOR("\n\0IMAGE\0\n", 9);

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(SEPARATOR);
  const std::string_view directives = input.substr(0, split);
  const std::string_view image =
      split == std::string_view::npos ? std::string_view{} : input.substr(split + SEPARATOR.size());

  const WorkFolder folder("ostrak-fuzz");
  const std::filesystem::path base = folder.path() / "ecu";
  write_file(base.string() + ".dir", directives);
  write_file(base.string() + ".bin", image);
  std::vector<std::string> args{"ostrak"};
  if (size % 2 != 0) args.push_back("-x");
  args.push_back(base.string());
  std::ostringstream out;
  std::ostringstream err;
  const int status = ostrak::run_program(args, out, err);
  if (status != 0 && status != 1) std::abort();
  return 0;
}
