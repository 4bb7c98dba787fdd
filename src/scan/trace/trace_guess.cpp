#include "scan/trace/trace_guess.h"

#include "scan/trace/dispatch_tables.h"

namespace ostrak::scan {

namespace {

// Guessing stops once this many instructions were decoded while tracing:
// random bytes must not keep the tracer busy.
constexpr std::uint64_t GUESS_BUDGET = 4'000'000;
// A guess may hold one odd instruction per this many.
constexpr std::uint32_t ODDITY_RATE = 32;

}  // namespace

bool Guesser::try_code(std::uint32_t address) {
  if (map_.has(address, TraceMap::START)) return true;
  if (map_.has(address, TraceMap::FAILED) || walker_.work() > GUESS_BUDGET ||
      !plausible_start(map_, address)) {
    return false;
  }
  const TraceFindings::Sizes before = findings_.sizes();
  const std::uint32_t odd_before = walker_.oddities();
  map_.begin();
  if (walker_.trace(address)) {
    // Data decodes into valid instructions too, but odd ones.
    const std::uint32_t added = findings_.instructions - before.instructions;
    const std::uint32_t odd = walker_.oddities() - odd_before;
    if (odd * ODDITY_RATE <= added) {
      map_.commit();
      return true;
    }
  }
  map_.rollback();
  walker_.cut_selects(before.bank_selects);
  findings_.cut(before);
  map_.set_for_good(address, TraceMap::FAILED);
  return false;
}

}  // namespace ostrak::scan
