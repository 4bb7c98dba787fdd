#include "scan/file_names.h"

#include <gtest/gtest.h>

namespace ostrak::scan {
namespace {

// The same names the disassembler derives, so that scanning and listing one
// input path meet at one directive file.
TEST(ScanFileNames, ExtensionIsSearchedAfterTheLastSeparator) {
  struct Case {
    const char* input;
    const char* image;
    const char* directive;
  };
  const Case cases[] = {
      {"ecu", "ecu.bin", "ecu.dir"},
      {"ecu.bin", "ecu.bin", "ecu.dir"},
      {"ecu.rom", "ecu.rom", "ecu.dir"},
      {"a.b.bin", "a.b.bin", "a.b.dir"},
      {"ecu.", "ecu.", "ecu.dir"},
      {"roms/rev.2/ecu", "roms/rev.2/ecu.bin", "roms/rev.2/ecu.dir"},
      {"roms\\rev.2\\ecu", "roms\\rev.2\\ecu.bin", "roms\\rev.2\\ecu.dir"},
      {"roms\\rev.2/ecu.x", "roms\\rev.2/ecu.x", "roms\\rev.2/ecu.dir"},
      {"roms/rev.2\\ecu", "roms/rev.2\\ecu.bin", "roms/rev.2\\ecu.dir"},
      {"./ecu", "./ecu.bin", "./ecu.dir"},
      {".dir", ".dir", ".dir"},
  };
  for (const Case& c : cases) {
    const ScanFileNames names = derive_scan_file_names(c.input);
    EXPECT_EQ(names.image, c.image) << c.input;
    EXPECT_EQ(names.directive, c.directive) << c.input;
  }
}

}  // namespace
}  // namespace ostrak::scan
