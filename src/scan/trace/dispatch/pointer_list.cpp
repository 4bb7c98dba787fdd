/*
 * Tries each new constant of the site's register as the start of a run of code addresses. `run`
 * forms the start and drops one this site has met before; `run_list` walks on from it and stops at
 * the first word that fails.
 */
#include "scan/trace/dispatch/pointer_list.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t MOST_LIST_ENTRIES = 128;

}  // namespace

bool PointerList::run(const DispatchSite& site, SiteProgress& progress) {
  return constants_.for_each_new(site, progress, [&](std::uint32_t value, std::uint32_t bits) {
    const std::uint32_t base = bits | ((value + site.field) & 0xFFFF);
    return constants_.first_try(site.user, base) && run_list(site, base);
  });
}

bool PointerList::run_list(const DispatchSite& site, std::uint32_t base) {
  const std::uint32_t bank = base & BANK_BITS;
  const std::uint32_t code_bank = site.user & BANK_BITS;
  std::uint32_t count = 0;
  for (; count < MOST_LIST_ENTRIES; ++count) {
    if (count > 0 && site.stride == 0) break;
    // The offset wraps within the bank: base 0x18000 with stride -2 puts the second word at
    // 0x17FFE.
    const std::uint32_t word =
        bank | ((base + count * static_cast<std::uint32_t>(site.stride)) & 0xFFFF);
    if (!map_.loaded(word, 2) || map_.any(word, 2, TraceMap::START | TraceMap::CODE)) break;
    if (!trial_.try_code(code_bank | map_.word(word), true)) break;
    map_.set(word, TraceMap::ARGUMENT);
    map_.set(word + 1, TraceMap::ARGUMENT);
  }
  if (count == 0) return false;
  outcome_.resolved.insert(site.user);
  // With a wider or backward stride, base and count would not describe the words read.
  if (site.stride == 2 || site.stride == 0) outcome_.tables.push_back({base, count, site.user});
  return true;
}

}  // namespace ostrak::scan
