#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostrak::scan {

// Two positions, one in each sequence, that hold equal tokens.
struct AlignedPair {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

// The equal tokens a shortest edit script from `a` to `b` keeps, in order:
// what two versions of one routine share. Nothing when the script needs more
// than `max_edits` insertions and deletions (the sequences are too far apart
// to say which of their tokens correspond).
std::optional<std::vector<AlignedPair>> align_tokens(std::span<const std::uint64_t> a,
                                                     std::span<const std::uint64_t> b,
                                                     std::uint32_t max_edits);

}  // namespace ostrak::scan
