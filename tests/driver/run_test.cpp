#include "driver/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// Opening the listing and the jump/call file empties them: an input that is
// one of them, by name or through a link, is refused before anything is
// created or emptied.
TEST_F(RunFolder, InputThatIsAnOutputOfTheRunIsRefusedAndKept) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the program name, relative to the folder
    std::string kept;               // the file that must keep its text
    std::string named;              // the input the message names
    std::string link_from;          // a link to `kept` made first, when not empty
    bool hard_link = false;
  };
  const Case cases[] = {
      {"the listing as the image", {"h.lst"}, "h.lst", "h.lst", "", false},
      {"the listing without hex", {"-x", "h.asm"}, "h.asm", "h.asm", "", false},
      {"the jump/call file as the image", {"h.jc"}, "h.jc", "h.jc", "", false},
      {"an image linked to the listing", {"ecu"}, "ecu.lst", "ecu.bin", "ecu.bin", false},
      {"a directive file linked to the report", {"ecu"}, "ecu.jc", "ecu.dir", "ecu.dir", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(folder / c.kept, std::ios::binary) << "a listing worth keeping\n";
    if (!c.link_from.empty()) {
      fs::remove(folder / c.link_from);
      if (c.hard_link) {
        fs::create_hard_link(folder / c.kept, folder / c.link_from);
      } else {
        fs::create_symlink(c.kept, folder / c.link_from);
      }
    }
    std::vector<std::string> args{"ostrak"};
    for (const std::string& arg : c.args)
      args.push_back(arg == "-x" ? arg : (folder / arg).string());
    out.str("");
    err.str("");
    EXPECT_EQ(run_program(args, out, err), 1);
    EXPECT_EQ(err.str(),
              "**** Input is an output of this run: " + (folder / c.named).string() + "\n");
    EXPECT_EQ(read_file(folder / c.kept), "a listing worth keeping\n");
    fs::remove(folder / c.kept);
    if (!c.link_from.empty()) fs::remove(folder / c.link_from);
    std::ofstream(folder / "ecu.bin", std::ios::binary) << std::string(64, '\xF0');
    for (const char* output : {"h.jc", "h.lst", "ecu.lst", "ecu.jc"}) {
      if (output != c.kept) {
        EXPECT_FALSE(fs::exists(folder / output)) << output;
      }
    }
  }
}

// Only a missing directive file goes on silently; one that is there but
// cannot be opened ends the run with the system's reason.
TEST_F(RunFolder, DirectiveFileThatCannotBeOpenedIsAnError) {
  fs::create_symlink("ecu.dir", folder / "ecu.dir");  // a loop of links
  EXPECT_EQ(run(allocate_zeroed), 1);
  EXPECT_EQ(err.str(), "**** Can't read directives: " + (folder / "ecu.dir").string() + "\n" +
                           std::strerror(ELOOP) + "\n");
  EXPECT_EQ(out.str(), BANNER);
}

TEST_F(RunFolder, DirectiveFileWithoutReadPermissionIsAnError) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root reads a file without read permission";
  }
  write_directives("bank8       00000\ncode        82000\n");
  fs::permissions(folder / "ecu.dir", fs::perms::none);
  EXPECT_EQ(run(allocate_zeroed), 1);
  EXPECT_EQ(err.str(), "**** Can't read directives: " + (folder / "ecu.dir").string() + "\n" +
                           std::strerror(EACCES) + "\n");
}

// Past a file-size limit the program is not killed: the write fails, and the
// run ends as after any failed write, with the message and status 1.
TEST_F(RunFolder, AFileSizeLimitEndsTheRunWithTheWriteMessage) {
  write_directives("bank8       00000\ncode        82000\n");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);   // as a shell starts it, whatever the test's process does
    const rlimit limit{1024, 1024};  // the register equates alone are more
    const int err_file = open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out_file = open("/dev/null", O_WRONLY);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || err_file < 0 || out_file < 0) _exit(125);
    dup2(out_file, 1);
    dup2(err_file, 2);
    const std::string input = (folder / "ecu").string();
    execl(OSTRAK_BINARY, OSTRAK_BINARY, input.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(read_file(folder / "stderr"), "Can't write output: " + (folder / "ecu.lst").string() +
                                              "\nlisting file: " + std::strerror(EFBIG) + "\n");
  EXPECT_EQ(fs::file_size(folder / "ecu.lst"), 1024u);
}

}  // namespace
}  // namespace ostrak
