#include <iostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "scan/run_scan.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // A scan is short and allocates a few megabytes in many blocks. Memory it
  // frees is kept for its next blocks rather than handed back to the system
  // and asked for again: each new page the system hands out costs more than
  // most of the scan's work on it.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  return ostrak::scan::run_scan(args, std::cout, std::cerr);
}
