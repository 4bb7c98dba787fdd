// Development tool: imports tuning definition files for an image and writes a
// directive file of the import alone (no scan) to standard output, with the
// import's report on standard error. For trying definitions on real images
// until ostrak-scan takes them.
//
//   import_definition --banks 0:02000,1:12000,8:22000,9:32000 image.bin def.xdf...
//
// --banks gives, per bank, the file offset (hex) of its address 0x2000, as a
// bank line does.

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "definition/import.h"
#include "definition/standalone.h"

namespace {

constexpr std::uint32_t WINDOW = 0xE000;  // bytes of a bank from 0x2000 to 0xFFFF

bool parse_banks(std::string_view text, std::uint32_t image_size,
                 ostrak::definition::ImageLayout& layout) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string bank(entry.substr(0, colon));
    const std::string offset(entry.substr(colon + 1));
    char* end = nullptr;
    const unsigned long number = std::strtoul(bank.c_str(), &end, 10);
    if (bank.empty() || *end != '\0' || number > 15) return false;
    const unsigned long file_offset = std::strtoul(offset.c_str(), &end, 16);
    if (offset.empty() || *end != '\0' || file_offset > 0xFFFFF) return false;
    ostrak::definition::BankSpan span;
    span.bank = static_cast<int>(number);
    span.file_offset = static_cast<std::uint32_t>(file_offset);
    span.first_address = 0x2000;
    span.length =
        span.file_offset < image_size ? std::min(WINDOW, image_size - span.file_offset) : 0;
    layout.spans.push_back(span);
  }
  return !layout.spans.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4 || args[0] != "--banks") {
    std::cerr << "usage: import_definition --banks BANK:OFFSET,... <image> <definition>...\n";
    return 1;
  }
  std::FILE* image = std::fopen(args[2].c_str(), "rb");
  if (image == nullptr || std::fseek(image, 0, SEEK_END) != 0) {
    std::cerr << args[2] << ": cannot read: " << std::strerror(errno) << "\n";
    return 1;
  }
  const long size = std::ftell(image);
  std::fclose(image);
  ostrak::definition::ImageLayout layout;
  layout.image_size = static_cast<std::uint32_t>(size < 0 ? 0 : size);
  if (!parse_banks(args[1], layout.image_size, layout)) {
    std::cerr << "--banks: expected BANK:OFFSET pairs such as 8:02000, separated by commas\n";
    return 1;
  }
  const std::vector<std::string> files(args.begin() + 3, args.end());
  const ostrak::definition::ImportResult result =
      ostrak::definition::import_definitions(files, layout);
  if (!result.ok()) {
    std::cerr << result.error << "\n";
    return 1;
  }
  std::cout << ostrak::definition::standalone_directives(result.import, layout);
  for (const std::string& warning : result.import.warnings)
    std::cerr << "warning: " << warning << "\n";
  for (const std::string& line : ostrak::definition::report_lines(result.import.counts)) {
    std::cerr << line << "\n";
  }
  return 0;
}
