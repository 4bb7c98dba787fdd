#include "driver/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrak {
namespace {

namespace fs = std::filesystem;

const std::string BANNER = "\n**** 8065 Disassembler, Version 1.02 ****\n";

void* no_memory(std::size_t) {
  return nullptr;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fresh folder holding a small image ecu.bin.
class RunFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrak-run-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    std::ofstream(folder / "ecu.bin", std::ios::binary) << std::string(64, '\xF0');
  }
  void TearDown() override { fs::remove_all(folder); }

  void write_directives(const std::string& text) const {
    std::ofstream(folder / "ecu.dir", std::ios::binary) << text;
  }

  int run(MemoryAllocator allocate) {
    const std::vector<std::string> args{"ostrak", (folder / "ecu").string()};
    return run_program(args, out, err, allocate);
  }

  fs::path folder;
  std::ostringstream out;
  std::ostringstream err;
};

// The memory is allocated where the image is loaded: after the directive file
// was read, before the image is opened.
TEST_F(RunFolder, FailedAllocationOfTheMemoryNamesTheInputBuffer) {
  struct Case {
    const char* what;
    std::optional<std::string> directives;
    std::string err;
  };
  const Case cases[] = {
      {"no directive file", std::nullopt, "**** Can't allocate input buffer\n"},
      {"banks named", "bank8       00000\ncode        82000\n",
       "**** Can't allocate input buffer\n"},
      {"directive error first", "bogus       82000\n",
       "Unknown command: bogus       82000\n"
       "**** Error at line #1 in directive file\n"
       "**** Error in directives: -1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder / "ecu.dir");
    if (c.directives) write_directives(*c.directives);
    out.str("");
    err.str("");
    EXPECT_EQ(run(no_memory), 1);
    EXPECT_EQ(out.str(), BANNER);
    EXPECT_EQ(err.str(), c.err);
    EXPECT_EQ(read_file(folder / "ecu.lst"), "");
    EXPECT_EQ(read_file(folder / "ecu.jc"), "");
  }
}

}  // namespace
}  // namespace ostrak
