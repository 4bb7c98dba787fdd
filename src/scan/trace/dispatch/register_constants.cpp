/*
 * Files each new load under its register, in ascending order and without repeats.
 */
#include "scan/trace/dispatch/register_constants.h"

#include <algorithm>

namespace ostrak::scan {

void RegisterConstants::update() {
  const GuessList<RegisterLoad>& loads = trace_.findings().loads;
  for (; next_load_ < loads.size(); ++next_load_) {
    const RegisterLoad& load = loads[next_load_];
    std::vector<LoadedValue>& values = values_[load.reg];
    const std::uint32_t value = load.bank | load.value;
    const auto place = std::lower_bound(
        values.begin(), values.end(), value,
        [](const LoadedValue& known, std::uint32_t wanted) { return known.value < wanted; });
    if (place != values.end() && place->value == value) continue;
    // The index + 1 compares directly with a count of loads seen: load 4 is stored as 5, so a site
    // that has seen 5 loads can skip it.
    values.insert(place, {value, static_cast<std::uint32_t>(next_load_ + 1)});
    newest_[load.reg] = static_cast<std::uint32_t>(next_load_ + 1);
  }
}

}  // namespace ostrak::scan
