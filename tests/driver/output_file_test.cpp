#include "driver/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/process.h"

namespace ostrak {
namespace {

namespace fs = std::filesystem;

// Lines of a listing's width, far more of them than the buffer holds.
std::string many_lines() {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += std::string(60, static_cast<char>('A' + i % 26)) + '\n';
  return text;
}

void write_lines(std::streambuf& out, const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += 61) out.sputn(text.data() + at, 61);
}

// /dev/full opens like a file and refuses every write with ENOSPC: the
// failure is kept from the flush that meets it, whichever way the text goes out.
TEST(OutputFile, FailedWriteIsKeptFromTheFlushThatMeetsIt) {
  struct Case {
    const char* what;
    std::function<void(OutputFile&)> write;
    bool failed_before_close;
  };
  const Case cases[] = {
      {"a line held until the close", [](OutputFile& file) { file.stream() << "one line\n"; },
       false},
      {"lines that fill the buffer", [](OutputFile& file) { write_lines(file, many_lines()); },
       true},
      {"one block larger than the buffer",
       [](OutputFile& file) {
         const std::string text = many_lines();
         file.sputn(text.data(), static_cast<std::streamsize>(text.size()));
       },
       true},
      {"an explicit flush", [](OutputFile& file) { file.stream() << "one line\n"
                                                                 << std::flush; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputFile file;
    ASSERT_TRUE(file.open("/dev/full"));
    c.write(file);
    EXPECT_EQ(file.error_number(), c.failed_before_close ? ENOSPC : 0);
    file.close();
    EXPECT_EQ(file.error_number(), ENOSPC);
  }
}

TEST(OutputFile, WholeTextArrivesWithoutError) {
  const fs::path path = fs::temp_directory_path() / ("ostrak-output-" + std::to_string(getpid()));
  const std::string text = many_lines();
  OutputFile file;
  ASSERT_TRUE(file.open(path.string()));
  write_lines(file, text);
  file.stream() << "END\n";
  file.close();
  EXPECT_EQ(file.error_number(), 0);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), text + "END\n");
  fs::remove(path);
}

// A file-size limit lets part of a write through: the cut file is noticed too.
TEST(OutputFile, FileCutByTheSizeLimitIsNoticed) {
  const fs::path path = fs::temp_directory_path() / ("ostrak-limit-" + std::to_string(getpid()));
  const int status = testing_support::run_in_child([&path] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    OutputFile file;
    if (!file.open(path.string())) return 3;
    write_lines(file, many_lines());
    file.close();
    return file.error_number() == EFBIG ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fs::file_size(path), 4096u);
  fs::remove(path);
}

}  // namespace
}  // namespace ostrak
