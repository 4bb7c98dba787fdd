#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails like any other, and the
  // program says which file it could not write, instead of being killed.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  return ostrak::run_program(args, std::cout, std::cerr);
}
