#pragma once

#include <string>
#include <vector>

#include "definition/layout.h"
#include "definition/xdf_writer.h"
#include "scan/checksum/rom_checksum.h"

// The ROM checksum as steps a tuning editor runs whenever it saves the image,
// so that the sum stays 0 whatever value a tuner changes.
namespace ostrak::scan {

struct ChecksumSteps {
  std::vector<definition::ChecksumStep> steps;
  std::string none;  // why there are none, in words; empty when there are
};

// The steps set the balancing word to the two's complement of the sum of
// every other summed word. An editor's step sums one range of the file and
// stores that sum (or its two's complement) in the balancing word, whose
// earlier value a range over it takes in: so a first step sums words beside
// it, and each range elsewhere in the file is added as the difference of two
// ranges that reach from the balancing word (one to the range's end, one to
// just before its start), the sign turning with the step that needs it.
ChecksumSteps checksum_steps(const RomChecksum& checksum, const definition::ImageLayout& layout);

}  // namespace ostrak::scan
