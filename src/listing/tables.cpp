#include "listing/tables.h"

namespace ostrak {
// Placeholder: tables and functions land with the listing.
}  // namespace ostrak
