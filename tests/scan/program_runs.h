#pragma once

// Files and program runs for the scanner's tests that run the built programs.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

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

using testing_support::Outcome;

// A program run in a folder. `prepare` runs in the new process before the
// program starts (to set a limit); it does not run in the test's process.
inline Outcome run_binary(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& folder, const std::function<void()>& prepare = {}) {
  return testing_support::run_program(program, args, {.folder = folder, .prepare = prepare});
}

}  // namespace ostrak::scan::testing
