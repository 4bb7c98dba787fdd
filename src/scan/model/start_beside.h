#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace ostrak::scan {

// Starts `work` on a thread of its own, or, when no thread is to be had,
// leaves it to run when its result is asked for. The work must read only
// what nobody changes until the result has been taken.
template <class Work>
auto start_beside(Work&& work) {
  try {
    return std::async(std::launch::async, std::forward<Work>(work));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::forward<Work>(work));
  }
}

}  // namespace ostrak::scan
