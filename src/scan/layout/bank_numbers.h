#pragma once

#include <string>
#include <vector>

#include "scan/layout/bank_layout.h"
#include "scan/layout/image_blocks.h"

namespace ostrak::scan {

// The bank number of every block, in block order, and how it was found.
struct BankNumbers {
  std::vector<int> numbers;
  int reached = 0;  // blocks other than the reset block that far jumps and calls land in
  Certainty certainty = Certainty::SURE;
  std::vector<std::string> findings;
};

// Gives the reset block bank 8 and every other block a bank number from the
// code: every ROMBNK n followed by a long jump or call (found as a byte
// pattern in any block) names bank n and an offset there, and the block
// where most of those offsets start a routine is bank n, best match first.
// A block that nothing reaches gets a spare number, and the numbers are
// then guessed.
BankNumbers number_blocks(const std::vector<Block>& blocks, int reset_block);

}  // namespace ostrak::scan
