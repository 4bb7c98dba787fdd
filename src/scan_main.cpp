#include <iostream>
#include <string>
#include <vector>

#include "scan/run_scan.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  return ostrak::scan::run_scan(args, std::cout, std::cerr);
}
