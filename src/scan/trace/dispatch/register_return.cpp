/*
 * Tries each new constant of the site's register as a code address in the site's own bank.
 */
#include "scan/trace/dispatch/register_return.h"

namespace ostrak::scan {

bool RegisterReturn::run(const DispatchSite& site, SiteProgress& progress) {
  const std::uint32_t bank = site.user & BANK_BITS;
  return constants_.for_each_new(site, progress, [&](std::uint32_t value, std::uint32_t) {
    const std::uint32_t target = bank | (value & 0xFFFF);
    // A changed data bank brings old constants round again, but the target stays the same.
    if (!constants_.first_try(site.user, target) || !trial_.try_code(target, true)) return false;
    outcome_.resolved.insert(site.user);
    return true;
  });
}

}  // namespace ostrak::scan
