#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "scan/model/zeroed_pages.h"

namespace ostrak::scan {

// A fixed array, zero at the start, over the whole 20-bit address space. It
// comes zeroed from the system rather than being cleared: of an image's
// megabyte of addresses most are never loaded, and clearing them cost a scan
// more time than most of its passes.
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
  static T* allocate(std::size_t size) { return static_cast<T*>(map_zeroed(size * sizeof(T))); }
  struct Free {
    std::size_t size = 0;
    void operator()(T* data) const { unmap_zeroed(data, size * sizeof(T)); }
  };
  std::unique_ptr<T[], Free> data_;
  std::size_t size_ = 0;
};

}  // namespace ostrak::scan
