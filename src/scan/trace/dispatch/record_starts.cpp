/*
 * Works out the record starts afresh on each call from the sites and constants known by then, so a
 * later call can give more. `for_each` may yield a start twice, as two sites can share a register.
 * `all` therefore sorts and drops repeats, while `first_above` just keeps the lowest match.
 */
#include "scan/trace/dispatch/record_starts.h"

#include <algorithm>

namespace ostrak::scan {

template <typename Each>
void RecordStarts::for_each(Each each) const {
  for (const DispatchSite& site : trace_.findings().dispatches) {
    // A pointer that moves by a word walks a list, whose words all lead to code.
    if (site.kind != DispatchSite::Kind::POINTER || site.stride == 2 || site.stride == -2) {
      continue;
    }
    const std::uint32_t code_bank = site.user & BANK_BITS;
    const std::uint32_t bits = trace_.data_bank_bits(code_bank);
    constants_.for_each(site.reg, [&](std::uint32_t loaded) {
      if ((loaded & BANK_BITS) == code_bank && (loaded & 0xFFFF) >= BANK_WINDOW_START) {
        // The loaded bank only picks the constant; the start takes the data bank: 0x1C000 with
        // bits 0x20000 gives 0x2C000.
        each(bits | (loaded & 0xFFFF));
      }
    });
  }
}

std::vector<std::uint32_t> RecordStarts::all() const {
  std::vector<std::uint32_t> starts;
  for_each([&](std::uint32_t start) { starts.push_back(start); });
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::uint32_t RecordStarts::first_above(std::uint32_t address) const {
  std::uint32_t first = 0;
  for_each([&](std::uint32_t start) {
    if ((start & BANK_BITS) == (address & BANK_BITS) && start > address &&
        (first == 0 || start < first)) {
      first = start;
    }
  });
  return first;
}

}  // namespace ostrak::scan
