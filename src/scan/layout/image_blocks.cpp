#include "scan/layout/image_blocks.h"

#include <algorithm>

#include "decode/opcode_table.h"
#include "image/memory.h"

namespace ostrak::scan {

namespace {

// The least of a bank's window that a dump cut short in its last bank must
// hold for that bank to be read.
constexpr std::uint32_t SHORT_BANK_LEAST = BANK_WINDOW_SIZE / 2;

bool performs(std::uint8_t opcode, Operation operation) {
  return opcode_entry(opcode).operation == operation;
}

}  // namespace

BankWindow window_at(std::span<const std::uint8_t> image, std::uint32_t file_offset) {
  BankWindow window;
  if (file_offset >= image.size()) return window;
  window.bytes = image.data() + file_offset;
  window.size = static_cast<std::uint32_t>(
      std::min<std::size_t>(BANK_WINDOW_SIZE, image.size() - file_offset));
  return window;
}

ResetSign reset_sign(const BankWindow& window) {
  ResetSign sign;
  if (performs(window.at(BANK_WINDOW_START), OP_NO_OPERATION) &&
      performs(window.at(BANK_WINDOW_START + 1), OP_DISABLE_INTERRUPTS))
    sign.score += 1;
  const std::int32_t target = first_jump_target(window, BANK_WINDOW_START, 4);
  // A jump to itself (27 FE) parks a bank that is never reset into.
  if (target > static_cast<std::int32_t>(BANK_WINDOW_START + 2) &&
      looks_like_code(window, static_cast<std::uint32_t>(target))) {
    sign.score += 2;
    sign.target = target;
  }
  return sign;
}

std::vector<Scheme> schemes_for(std::size_t size) {
  std::vector<Scheme> schemes;
  const auto n = static_cast<std::uint32_t>(size);
  if (n <= FULL_BLOCK) {
    // One bank: from offset 0 (32 and 56 KiB dumps), or a whole 64 KiB bank.
    const Scheme at_start{STRIPPED_BLOCK, 0, 0, 1, true};
    const Scheme whole{FULL_BLOCK, BANK_WINDOW_START, 0, 1, true};
    if (n == FULL_BLOCK) {
      schemes.push_back(whole);
      schemes.push_back(at_start);
    } else {
      schemes.push_back(at_start);
      if (n > BANK_WINDOW_START) schemes.push_back(whole);
    }
    return schemes;
  }
  for (const std::uint32_t block : {FULL_BLOCK, STRIPPED_BLOCK}) {
    const std::uint32_t window_offset = block == FULL_BLOCK ? BANK_WINDOW_START : 0;
    if (n % block == 0 && n / block <= BANK_COUNT) {
      schemes.push_back({block, window_offset, 0, n / block, true});
    }
  }
  if (!schemes.empty()) return schemes;
  // A size that is no whole number of blocks, or more blocks than banks:
  // a dump of several banks cut short in its last, read as far as it goes; or whole
  // blocks from the start or up to the end, the rest left unread.
  for (const std::uint32_t block : {FULL_BLOCK, STRIPPED_BLOCK}) {
    const std::uint32_t window_offset = block == FULL_BLOCK ? BANK_WINDOW_START : 0;
    const std::uint32_t count = std::min<std::uint32_t>(n / block, BANK_COUNT);
    const std::uint32_t rest = n - count * block;
    // Only after two whole blocks: one bank and more bytes is no cut dump.
    if (count >= 2 && count < BANK_COUNT && rest >= window_offset + SHORT_BANK_LEAST) {
      schemes.push_back({block, window_offset, 0, count + 1, false});
    }
    schemes.push_back({block, window_offset, 0, count, false});
    schemes.push_back({block, window_offset, n - count * block, count, false});
  }
  return schemes;
}

std::vector<Block> blocks_of(std::span<const std::uint8_t> image, const Scheme& scheme) {
  std::vector<Block> blocks;
  for (std::uint32_t k = 0; k < scheme.count; ++k) {
    Block block;
    block.file_offset = scheme.first + k * scheme.block_size + scheme.window_offset;
    block.window = window_at(image, block.file_offset);
    block.reset = reset_sign(block.window);
    blocks.push_back(block);
  }
  return blocks;
}

int best_reset_block(const std::vector<Block>& blocks) {
  int best = 0;
  for (std::size_t k = 1; k < blocks.size(); ++k) {
    if (blocks[k].reset.score > blocks[static_cast<std::size_t>(best)].reset.score) {
      best = static_cast<int>(k);
    }
  }
  return best;
}

std::vector<Block> choose_blocks(std::span<const std::uint8_t> image, Scheme& chosen) {
  std::vector<Block> best;
  int best_score = -1;
  for (const Scheme& scheme : schemes_for(image.size())) {
    std::vector<Block> blocks = blocks_of(image, scheme);
    const int score = blocks[static_cast<std::size_t>(best_reset_block(blocks))].reset.score;
    if (score > best_score) {
      best_score = score;
      best = std::move(blocks);
      chosen = scheme;
    }
  }
  return best;
}

}  // namespace ostrak::scan
