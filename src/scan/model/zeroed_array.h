#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__unix__)
#include <sys/mman.h>
#endif

namespace ostrak::scan {

// A fixed array, zero at the start, over the whole 20-bit address space. It
// comes zeroed from the system rather than being cleared: of an image's
// megabyte of addresses most are never loaded, and their pages are never
// touched. Clearing them cost a scan more time than most of its passes.
template <class T>
class ZeroedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ZeroedArray() = default;
  explicit ZeroedArray(std::size_t size) : data_(allocate(size), Free{size}), size_(size) {}

  T& operator[](std::size_t index) { return data_.get()[index]; }
  const T& operator[](std::size_t index) const { return data_.get()[index]; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // The allocator may hand back memory it freed before, which calloc must
  // clear; pages mapped anew are zero until written.
  static T* allocate(std::size_t size) {
    if (size == 0) return nullptr;
#if defined(__unix__)
    void* pages =
        mmap(nullptr, size * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(pages);
#else
    T* data = static_cast<T*>(std::calloc(size, sizeof(T)));
    if (data == nullptr) throw std::bad_alloc();
    return data;
#endif
  }
  struct Free {
    std::size_t size = 0;
    void operator()(T* data) const {
#if defined(__unix__)
      munmap(data, size * sizeof(T));
#else
      std::free(data);
#endif
    }
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t size_ = 0;
};

}  // namespace ostrak::scan
