#include "listing/data_ranges.h"

namespace ostrak {
// Placeholder: the data formatters land with the listing.
}  // namespace ostrak
