#include "listing/range_emitter.h"

namespace ostrak {

// Placeholder: the emitter lands with the listing.
RangeEmitter::RangeEmitter(const ListingContext& context)
    : context_(context), code_(context.symbols, context.err) {}

int RangeEmitter::emit_range(CommandKind, std::uint32_t, std::int32_t length,
                             const CommandParams&) {
  return length < 1 ? 0 : length;
}

}  // namespace ostrak
