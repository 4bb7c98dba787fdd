/*
 * Tries the constant in `site.base` directly as a code address.
 */
#include "scan/trace/dispatch/pushed_address.h"

namespace ostrak::scan {

bool PushedAddress::run(const DispatchSite& site, SiteProgress& /*progress*/) {
  return trial_.try_code(site.base, true);
}

}  // namespace ostrak::scan
