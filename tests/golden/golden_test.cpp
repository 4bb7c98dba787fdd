// Runs the built program on every case folder under tests/data and compares
// what it wrote with the expected files beside the inputs.
//
// A case folder holds:
//   args       the command-line arguments, one per line (may be empty)
//   input/     files copied into a fresh working folder before the run
//   expected/  stdout, stderr, status, and every output file the run must leave
//              (folders inside it stand for folders of the working folder)
// In expected text, "{OS_ERROR}" stands for the operating system's error text
// up to the end of its line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_args(const fs::path& path) {
  std::vector<std::string> args;
  std::istringstream lines(read_file(path));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  return args;
}

// OSTRAK_TEST_WRAPPER (for example "valgrind -q --error-exitcode=99") runs the
// program under a checker: any report it writes fails the comparison.
std::vector<std::string> wrapper() {
  std::vector<std::string> words;
  if (const char* text = std::getenv("OSTRAK_TEST_WRAPPER")) {
    std::istringstream split(text);
    for (std::string word; split >> word;) words.push_back(word);
  }
  return words;
}

// Expected text may hold {OS_ERROR}, matching any text up to the end of its line.
bool matches(const std::string& expected, const std::string& actual) {
  const std::string marker = "{OS_ERROR}";
  std::size_t e = 0;
  std::size_t a = 0;
  while (true) {
    const std::size_t found = expected.find(marker, e);
    const std::size_t literal = (found == std::string::npos ? expected.size() : found) - e;
    if (actual.compare(a, literal, expected, e, literal) != 0) return false;
    e += literal;
    a += literal;
    if (found == std::string::npos) return a == actual.size();
    e += marker.size();
    const std::size_t line_end = actual.find('\n', a);
    if (line_end == std::string::npos || line_end == a) return false;
    a = line_end;
  }
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(OSTRAK_TEST_DATA)) {
    if (fs::exists(entry.path() / "args")) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, OutputMatchesExpected) {
  const fs::path case_dir = fs::path(OSTRAK_TEST_DATA) / GetParam();
  const fs::path work =
      fs::temp_directory_path() / ("ostrak-golden-" + GetParam() + "-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  if (fs::exists(case_dir / "input")) {
    // Links stay links: an output name linked to /dev/full makes a full disk.
    fs::copy(case_dir / "input", work,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }

  const ostrak::testing_support::Outcome run = ostrak::testing_support::run_program(
      OSTRAK_BINARY, read_args(case_dir / "args"), {.folder = work, .wrapper = wrapper()});

  const fs::path expected = case_dir / "expected";
  EXPECT_EQ(std::stoi(read_file(expected / "status")), run.status) << "exit status";
  EXPECT_TRUE(matches(read_file(expected / "stdout"), run.out)) << "stdout:\n" << run.out;
  EXPECT_TRUE(matches(read_file(expected / "stderr"), run.err)) << "stderr:\n" << run.err;
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), expected).string();
    if (name == "stdout" || name == "stderr" || name == "status") continue;
    ASSERT_TRUE(fs::exists(work / name)) << name << " was not written";
    EXPECT_TRUE(matches(read_file(entry.path()), read_file(work / name))) << name << " differs";
  }
  fs::remove_all(work);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           std::string name = param_info.param;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                               '_');
                           return name;
                         });

}  // namespace
