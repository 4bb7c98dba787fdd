#pragma once

// Files and program runs for the scanner's tests that run the built programs.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrak::scan::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A program run in a folder, its output streams caught in files there.
// `prepare` runs in the new process before the program starts (to set a
// limit); it does not run in the test's process.
inline Outcome run_binary(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& folder, const std::function<void()>& prepare = {}) {
  const pid_t child = fork();
  if (child == 0) {
    if (prepare) prepare();
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(folder / ".stdout");
  run.err = read_file(folder / ".stderr");
  return run;
}

}  // namespace ostrak::scan::testing
