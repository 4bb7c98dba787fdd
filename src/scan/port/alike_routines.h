#pragma once

#include <cstdint>
#include <vector>

#include "scan/port/code_index.h"
#include "scan/port/sequence_align.h"

namespace ostrak::scan {

struct AlikePair {
  std::uint32_t source = 0;
  std::uint32_t target = 0;
  std::vector<AlignedPair> aligned;
};

// Changed routines: among the routines no match holds yet, the pairs alike to
// each other (see ALIKE_PERCENT) and to no other routine of either image.
class AlikeRoutines {
 public:
  AlikeRoutines(const CodeIndex& source, const CodeIndex& target);

  // `partner` and `back` map each routine to the other image's (NO_ROUTINE:
  // none yet).
  std::vector<AlikePair> find(const std::vector<std::uint32_t>& partner,
                              const std::vector<std::uint32_t>& back) const;

 private:
  const CodeIndex& source_;
  const CodeIndex& target_;
  // Each routine's tokens in order, and sorted: the count two routines share
  // bounds how many of their instructions can align.
  std::vector<std::vector<std::uint64_t>> source_tokens_, target_tokens_;
  std::vector<std::vector<std::uint64_t>> source_sorted_, target_sorted_;
};

}  // namespace ostrak::scan
