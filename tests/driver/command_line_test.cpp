/*
 * Checks how a run's arguments become options and how an input path becomes the names of the image
 * and output files. The parser takes an argument list that begins with the program name and a
 * stream for messages. A refusal is a message on that stream followed by a FatalError, so the
 * refusal cases check both. The naming cases compare strings and create no files.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

#include "text/console.h"

namespace ostrak {
namespace {

// A dot in a folder name must not count as an extension: in "roms/rev.2/ecu" the last separator
// follows the dot, so ".bin" is still appended. Slash and backslash both separate, even mixed in
// one path.
TEST(DeriveFileNames, ExtensionIsSearchedAfterTheLastSeparator) {
  struct Case {
    const char* input;
    const char* image;
    const char* base;
  };
  const Case cases[] = {
      {"ecu", "ecu.bin", "ecu"},
      {"ecu.rom", "ecu.rom", "ecu"},
      {"a.b.bin", "a.b.bin", "a.b"},
      {"ecu.", "ecu.", "ecu"},
      {"roms/rev.2/ecu", "roms/rev.2/ecu.bin", "roms/rev.2/ecu"},
      {"roms\\rev.2\\ecu", "roms\\rev.2\\ecu.bin", "roms\\rev.2\\ecu"},
      {"roms\\rev.2/ecu.x", "roms\\rev.2/ecu.x", "roms\\rev.2/ecu"},
      {"roms/rev.2\\ecu", "roms/rev.2\\ecu.bin", "roms/rev.2\\ecu"},
      {"./ecu", "./ecu.bin", "./ecu"},
  };
  for (const Case& c : cases) {
    const FileNames names = derive_file_names(c.input, true);
    EXPECT_EQ(names.image, c.image) << c.input;
    EXPECT_EQ(names.base, c.base) << c.input;
    EXPECT_EQ(names.listing, std::string(c.base) + ".lst") << c.input;
    EXPECT_EQ(names.directive, std::string(c.base) + ".dir") << c.input;
    EXPECT_EQ(names.jump_call, std::string(c.base) + ".jc") << c.input;
  }
  // With the flag false the listing ends in .asm instead of .lst.
  EXPECT_EQ(derive_file_names("ecu.bin", false).listing, "ecu.asm");
}

TEST(ParseCommandLine, AcceptsThePathAloneOrAfterDashX) {
  std::ostringstream err;
  const Options plain = parse_command_line({"ostrak", "ecu"}, err);
  EXPECT_TRUE(plain.show_hex);
  EXPECT_EQ(plain.input_path, "ecu");
  const Options no_hex = parse_command_line({"ostrak", "-x", "ecu"}, err);
  EXPECT_FALSE(no_hex.show_hex);
  EXPECT_EQ(no_hex.input_path, "ecu");
  // Both accepted forms share this stream, so a message from either would show up here.
  EXPECT_EQ(err.str(), "");
}

TEST(ParseCommandLine, RefusesWrongArgumentsWithTheirMessages) {
  const std::string usage =
      "Usage:  ostrak [-x]  <input_file>\n    '-x' to suppress hex in output\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // One character too long; the end of this test shows that 245 still pass.
  const std::string long_path(246, 'a');
  const Case cases[] = {
      {{"ostrak"}, usage},
      {{"ostrak", "-x", "a", "b"}, usage},
      {{"ostrak", "ecu.bin", "-x"}, "**** Unknown option: ecu.bin\n"},
      {{"ostrak", "-X", "ecu"}, "**** Unknown option: -X\n"},
      {{"ostrak", long_path}, "Input path too long: " + long_path + "\n"},
      {{"ostrak", "-x", long_path}, "Input path too long: " + long_path + "\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream err;
    EXPECT_THROW(parse_command_line(c.args, err), FatalError);
    EXPECT_EQ(err.str(), c.message);
  }
  std::ostringstream err;
  EXPECT_EQ(parse_command_line({"ostrak", std::string(245, 'a')}, err).input_path.size(), 245u);
}

}  // namespace
}  // namespace ostrak
