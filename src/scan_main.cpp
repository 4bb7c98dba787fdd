#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

#include "scan/run_scan.h"

namespace {

// A scan is short and allocates a few megabytes in many blocks. Memory it
// frees is kept for its next blocks rather than handed back to the system
// and asked for again, and the heap is grown once, in large pages where the
// system has them: on some machines the first touch of each small page costs
// as much as clearing a large one, and a scan's small pages cost it more than
// most of its passes.
void prepare_heap() {
#if defined(__GLIBC__) && defined(__linux__)
  constexpr std::uintptr_t LARGE_PAGE = 2 << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const auto before = reinterpret_cast<std::uintptr_t>(sbrk(0));
  mallopt(M_TOP_PAD, 32 << 20);
  void* volatile room = std::malloc(1 << 20);
  std::free(room);
  const auto after = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t first = (before + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
  const std::uintptr_t last = after & ~(LARGE_PAGE - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit a write then fails like any other, and the
  // program says which file it could not write, instead of being killed.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  prepare_heap();
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  return ostrak::scan::run_scan(args, std::cout, std::cerr);
}
