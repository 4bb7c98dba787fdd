#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "scan/trace/dispatch/dispatch_resolver.h"
#include "scan/trace/state/trace_state.h"

namespace ostrak::scan {

// The word constants the code loads into each register, for the sites that
// go through a register set elsewhere: each constant loaded into that
// register in the site's bank is a candidate.
class RegisterConstants {
 public:
  explicit RegisterConstants(const TraceState& trace) : trace_(trace) {}

  // Takes in the loads found since the last call; constants arrive only here.
  void update();

  // Calls `each(value, data_bank_bits)` for each constant of the site's
  // register in the site's bank (ascending) that was not tried with the same
  // data bank before, and records how far the site has come. True when any
  // call returned true.
  template <typename Each>
  bool for_each_new(const DispatchSite& site, SiteProgress& progress, Each each);

  // Calls `each(bank | value)` for each constant loaded into the register so far.
  template <typename Each>
  void for_each(std::uint8_t reg, Each each) const {
    for (const LoadedValue& loaded : values_[reg]) each(loaded.value);
  }

  // Whether the site meets the address for the first time.
  bool first_try(std::uint32_t user, std::uint32_t address) {
    return tried_.insert({user, address}).second;
  }

 private:
  // A constant loaded into a register, and the load that first brought it.
  struct LoadedValue {
    std::uint32_t value = 0;  // bank | value
    std::uint32_t since = 0;  // index of the load + 1
  };

  const TraceState& trace_;
  std::array<std::vector<LoadedValue>, 256> values_;  // per register, ascending value
  std::array<std::uint32_t, 256> newest_{};  // per register, `since` of its newest constant
  std::set<std::pair<std::uint32_t, std::uint32_t>> tried_;
  std::size_t next_load_ = 0;
};

template <typename Each>
bool RegisterConstants::for_each_new(const DispatchSite& site, SiteProgress& progress, Each each) {
  const std::uint32_t bank = site.user & BANK_BITS;
  const SiteProgress before = progress;
  const std::uint32_t first_bits = trace_.data_bank_bits(bank);
  if (before.valid && newest_[site.reg] <= before.seen && first_bits == before.bank_bits) {
    return false;
  }
  bool same_bits = true;
  bool found = false;
  for (const LoadedValue& loaded : values_[site.reg]) {
    if ((loaded.value & BANK_BITS) != bank) continue;
    const std::uint32_t bits = trace_.data_bank_bits(bank);
    if (bits != first_bits) same_bits = false;
    if (before.valid && loaded.since <= before.seen && bits == before.bank_bits) continue;
    if (each(loaded.value, bits)) found = true;
  }
  if (trace_.data_bank_bits(bank) != first_bits) same_bits = false;
  progress = {static_cast<std::uint32_t>(next_load_), first_bits, same_bits};
  return found;
}

}  // namespace ostrak::scan
