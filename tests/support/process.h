#pragma once

// The one way the tests run a program, or a piece of the test in a process of
// its own: arguments, a working folder, standard input, a wrapper (a checker
// such as valgrind), and a step run in the new process before the program
// starts (a limit, a signal's disposition); standard output and error are
// caught whole, and the status is the exit status, or 128 + the signal.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrak::testing_support {

struct ProcessOptions {
  std::filesystem::path folder{};      // the working folder; empty: the test's own
  std::string input{};                 // standard input
  std::vector<std::string> wrapper{};  // words run before the program, found on PATH
  std::function<void()> prepare = {};  // runs in the new process alone, before the program
  // Standard output into this file (in the working folder) rather than an
  // unnamed one, for a test that names the file; `out` still holds it.
  std::filesystem::path output_file{};
};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

namespace process_detail {

inline std::string read_all(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

inline int status_of(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace process_detail

// Runs `body` in a child process and returns its status: what the child does
// (limits, mounts, a crash) never touches the test's process. The child ends
// with what `body` returns.
inline int run_in_child(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  return process_detail::status_of(child);
}

// Runs `program` with `args`. Unnamed temporary files catch the streams, so the
// working folder holds only what the program writes. Status 126: the child
// could not be set up; 127: the program could not be started.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const ProcessOptions& options = {}) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Outcome run;
  if (in && out && err) {
    std::fwrite(options.input.data(), 1, options.input.size(), in);
    std::fflush(in);
    std::rewind(in);
    run.status = run_in_child([&] {
      if (options.prepare) options.prepare();
      if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) return 126;
      const int output = options.output_file.empty() ? fileno(out)
                                                     : open(options.output_file.c_str(),
                                                            O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output < 0 || dup2(fileno(in), 0) < 0 || dup2(output, 1) < 0 ||
          dup2(fileno(err), 2) < 0) {
        return 126;
      }
      std::vector<std::string> words = options.wrapper;
      words.push_back(program);
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      return 127;
    });
    if (options.output_file.empty()) {
      run.out = process_detail::read_all(out);
    } else if (std::FILE* named =
                   std::fopen((options.folder / options.output_file).c_str(), "rb")) {
      run.out = process_detail::read_all(named);
      std::fclose(named);
    }
    run.err = process_detail::read_all(err);
  }
  for (std::FILE* file : {in, out, err}) {
    if (file) std::fclose(file);
  }
  return run;
}

}  // namespace ostrak::testing_support
