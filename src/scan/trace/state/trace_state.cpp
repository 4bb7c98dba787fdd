/*
 * Builds the state a trace shares and turns each doubt into a warning or the failure of a guess.
 * While the journal is guessing, a doubt is only remembered; otherwise it becomes a line of text
 * in the findings.
 */
#include "scan/trace/state/trace_state.h"

#include <cstdio>
#include <string>

namespace ostrak::scan {

namespace {

// The banks whose code window the image holds.
std::array<bool, 16> loaded_banks(const TraceMap& map) {
  std::array<bool, 16> loaded{};
  for (std::uint32_t bank = 0; bank < loaded.size(); ++bank) {
    loaded[bank] = map.has(bank_base(bank) | BANK_WINDOW_START, TraceMap::LOADED);
  }
  return loaded;
}

std::string at_address(std::uint32_t address, const char* what, std::uint32_t other) {
  char text[96];
  if (other != 0) {
    std::snprintf(text, sizeof text, "%05X: %s %05X", address, what, other);
  } else {
    std::snprintf(text, sizeof text, "%05X: %s", address, what);
  }
  return text;
}

}  // namespace

// map_ is declared before selects_, so loaded_banks() reads a map that is already built.
TraceState::TraceState(const TraceInput& input)
    : cpu_(cpu_model(input.cpu)),
      loaded_(input.loaded),
      map_(journal_, input),
      findings_(journal_),
      selects_(journal_, loaded_banks(map_)) {}

bool TraceState::doubt(std::uint32_t address, const char* what, std::uint32_t other) {
  if (guessing()) {
    // Not held in the journal, so a rollback leaves it for warn_last_doubt(); `what` is kept as a
    // pointer, so its text must outlive the call.
    last_doubt_ = {address, what, other};
    return false;
  }
  warn(address, what, other);
  return true;
}

void TraceState::warn(std::uint32_t address, const char* what, std::uint32_t other) {
  findings_.warnings.push_back(at_address(address, what, other));
}

std::uint32_t TraceState::data_bank_bits(std::uint32_t code_bank_bits) const {
  const int bank = data_bank();
  return bank >= 0 ? bank_base(bank) : code_bank_bits;
}

}  // namespace ostrak::scan
