#include "scan/trace/trace_guess.h"

namespace ostrak::scan {

namespace {

// Guessing stops once this many instructions were decoded while tracing:
// random bytes must not keep the tracer busy.
constexpr std::uint64_t GUESS_BUDGET = 4'000'000;
// A guess may hold one odd instruction per this many.
constexpr std::uint32_t ODDITY_RATE = 32;

}  // namespace

bool Guesser::try_code(std::uint32_t address, bool led_by_code) {
  TraceMap& map = trace_.map();
  if (map.has(address, TraceMap::START)) return true;
  if (map.has(address, TraceMap::FAILED) || trace_.work() > GUESS_BUDGET ||
      !plausible_start(map, address)) {
    return false;
  }
  const TraceFindings& findings = trace_.findings();
  const std::uint32_t instructions_before = findings.instructions.value();
  const std::uint32_t odd_before = findings.oddities.value();
  trace_.begin();
  if (walker_.trace(address, led_by_code)) {
    // Data decodes into valid instructions too, but odd ones.
    const std::uint32_t added = findings.instructions.value() - instructions_before;
    const std::uint32_t odd = findings.oddities.value() - odd_before;
    if (odd * ODDITY_RATE <= added) {
      trace_.commit();
      return true;
    }
  }
  trace_.rollback();
  map.set_for_good(address, TraceMap::FAILED);
  return false;
}

}  // namespace ostrak::scan
