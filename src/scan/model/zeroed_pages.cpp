#include "scan/model/zeroed_pages.h"

#include <cstdint>
#include <cstdlib>
#include <new>

// Under AddressSanitizer the blocks come from the allocator, which knows
// their bounds.
#if defined(__SANITIZE_ADDRESS__)
#define OSTRAK_SCAN_MAP_PAGES 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRAK_SCAN_MAP_PAGES 0
#endif
#endif
#if !defined(OSTRAK_SCAN_MAP_PAGES) && defined(__linux__)
#define OSTRAK_SCAN_MAP_PAGES 1
#endif

#if OSTRAK_SCAN_MAP_PAGES
#include <sys/mman.h>
#endif

namespace ostrak::scan {

#if OSTRAK_SCAN_MAP_PAGES

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

// A block of half a large page or more fills whole large pages: one large
// page costs less to clear than the small pages a scan touches in it.
std::size_t mapped_size(std::size_t bytes) {
  if (bytes < LARGE_PAGE / 2) return bytes;
  return (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
}

}  // namespace

void* map_zeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  const std::size_t size = mapped_size(bytes);
  if (size == bytes) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return pages;
  }
  // Large pages lie on their own boundaries: map one more and trim the ends.
  void* wide =
      mmap(nullptr, size + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t aligned = (start + LARGE_PAGE - 1) & ~std::uintptr_t{LARGE_PAGE - 1};
  if (aligned > start) munmap(wide, aligned - start);
  const std::uintptr_t tail = start + size + LARGE_PAGE - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap_zeroed(void* pages, std::size_t bytes) {
  if (pages != nullptr) munmap(pages, mapped_size(bytes));
}

#else

void* map_zeroed(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* pages = std::calloc(bytes, 1);
  if (pages == nullptr) throw std::bad_alloc();
  return pages;
}

void unmap_zeroed(void* pages, std::size_t) {
  std::free(pages);
}

#endif

}  // namespace ostrak::scan
