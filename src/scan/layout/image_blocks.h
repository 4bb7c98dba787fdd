#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scan/layout/code_probe.h"

namespace ostrak::scan {

inline constexpr std::uint32_t FULL_BLOCK = 0x10000;  // a whole bank, its first 8 KiB unused
inline constexpr std::uint32_t STRIPPED_BLOCK = BANK_WINDOW_SIZE;

// The window of the bank whose offset 0x2000 lies at the file offset: as much
// of its 0xE000 bytes as the image holds from there (none past its end).
BankWindow window_at(std::span<const std::uint8_t> image, std::uint32_t file_offset);

// How strongly a block looks like the bank that holds the reset entry:
// NOP, DI at 0x2000 count one point, a jump from there into the block's own
// code two more.
struct ResetSign {
  int score = 0;
  std::int32_t target = -1;  // bank offset the reset jump goes to, -1 for none
};

ResetSign reset_sign(const BankWindow& window);

struct Block {
  std::uint32_t file_offset = 0;  // of the bank's offset 0x2000
  BankWindow window;
  ResetSign reset;
};

// One way to cut the image into blocks: `count` blocks of `block_size` bytes
// from `first`, each holding its bank from offset 0x2000 at `window_offset`.
struct Scheme {
  std::uint32_t block_size = FULL_BLOCK;
  std::uint32_t window_offset = BANK_WINDOW_START;
  std::uint32_t first = 0;
  std::uint32_t count = 1;
  bool exact = true;  // false when bytes are left over or the last block is short
};

// The ways an image of this size may be cut, the usual one first: one bank up
// to 64 KiB; whole or stripped blocks, at most sixteen, for larger images;
// and when the size is no whole number of them, the blocks with a short last
// one (when it holds half of its window or more), or whole blocks from the start or
// up to the end.
std::vector<Scheme> schemes_for(std::size_t size);

std::vector<Block> blocks_of(std::span<const std::uint8_t> image, const Scheme& scheme);

// The block with the strongest reset sign; the first among equals.
int best_reset_block(const std::vector<Block>& blocks);

// The blocks of the scheme whose blocks show the reset entry best; among
// equals the first, which is the usual form of its size.
std::vector<Block> choose_blocks(std::span<const std::uint8_t> image, Scheme& chosen);

}  // namespace ostrak::scan
