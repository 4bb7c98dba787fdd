#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

namespace ostrak::scan {

// The workers share_work runs at most.
inline constexpr int SHARE_WORKERS = 2;

// Runs `work(worker, item)` for every item below `count`: on this thread and,
// when the machine has a second core and there are at least `least` items, on
// one more, each worker taking the next item nobody has taken. So that the
// result cannot depend on who ran what, an item's work writes only that item's
// own results and whatever belongs to its worker (0 or 1). An exception from
// either worker reaches the caller once both have stopped.
template <class Work>
void share_work(std::size_t count, std::size_t least, Work&& work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&](int worker) {
    for (std::size_t item = next++; item < count; item = next++) work(worker, item);
  };
  if (count < least || std::thread::hardware_concurrency() < 2) {
    run(0);
    return;
  }
  std::exception_ptr failure;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        run(1);
      } catch (...) {
        failure = std::current_exception();
        next = count;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the work is done here alone.
    run(0);
    return;
  }
  try {
    run(0);
  } catch (...) {
    next = count;
    helper.join();
    throw;
  }
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Starts `work` on another thread, or, when no thread is to be had, leaves it
// to run when its result is asked for.
template <class Work>
auto start_beside(Work&& work) {
  try {
    return std::async(std::launch::async, std::forward<Work>(work));
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::forward<Work>(work));
  }
}

}  // namespace ostrak::scan
