#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "scan/port/code_index.h"
#include "scan/port/sequence_align.h"

// When two stretches of code are alike, and which of their instructions
// correspond: the rules every matching step of the port shares.
namespace ostrak::scan {

// Two versions of a routine (or stretch of code) share at least this part of
// the longer one, in the same order.
inline constexpr std::uint32_t ALIKE_PERCENT = 60;
// An instruction of changed code corresponds only inside a run of this many
// that correspond in a row: a lone equal token between changes proves nothing.
inline constexpr std::uint32_t TRUSTED_RUN = 3;
// Beyond this many edits two stretches are too far apart to align (and the
// walk back would keep too much).
inline constexpr std::uint32_t MOST_EDITS = 600;

// The instructions two alike stretches of these lengths share at least.
constexpr std::uint32_t alike_least(std::size_t a, std::size_t b) {
  const auto longer = static_cast<std::uint32_t>(a > b ? a : b);
  return (longer * ALIKE_PERCENT + 99) / 100;
}

// The loose tokens (registers left out) of a routine, in order.
std::vector<std::uint64_t> routine_tokens(const CodeIndex& index, const CodeRoutine& routine);

// The positions of the tokens that correspond, when the sequences are alike.
std::optional<std::vector<AlignedPair>> align_alike(const std::vector<std::uint64_t>& a,
                                                    const std::vector<std::uint64_t>& b);

// The runs of at least TRUSTED_RUN pairs whose positions each follow the
// last one's in both sequences: [first, end) indexes into `aligned`.
std::vector<std::pair<std::size_t, std::size_t>> trusted_runs(
    const std::vector<AlignedPair>& aligned);

}  // namespace ostrak::scan
