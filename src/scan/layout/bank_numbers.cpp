#include "scan/layout/bank_numbers.h"

#include <algorithm>
#include <array>

#include "decode/opcode_table.h"
#include "image/memory.h"
#include "scan/model/cpu_model.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

// Bank numbers for blocks that nothing points into, in the order real
// images use them.
constexpr std::array<int, 15> SPARE_BANKS = {0, 1, 9, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};

struct FarReference {
  int bank = 0;
  std::uint32_t target = 0;  // bank offset

  bool operator==(const FarReference&) const = default;
  bool operator<(const FarReference& other) const {
    return bank != other.bank ? bank < other.bank : target < other.target;
  }
};

// The opcode of the row that selects a bank (ROMBNK).
std::uint8_t bank_select_opcode() {
  std::size_t opcode = 0;
  while (opcode + 1 < OPCODE_TABLE.size() && OPCODE_TABLE[opcode].shape != SHAPE_BANK) ++opcode;
  return static_cast<std::uint8_t>(opcode);
}

// Every ROMBNK n followed by a long jump or call: byte patterns, found without
// tracing, that name a bank and an offset where that bank has code.
void far_references(const BankWindow& window, std::vector<FarReference>& found) {
  const std::uint8_t* bytes = window.bytes;
  const std::uint8_t bank_select = bank_select_opcode();
  for (std::uint32_t k = 0; k + 5 <= window.size; ++k) {
    if (bytes[k] != bank_select || bytes[k + 1] > 0x0F) continue;
    if (opcode_entry(bytes[k + 2]).shape != SHAPE_LONG16) continue;
    const std::uint32_t next = BANK_WINDOW_START + k + 5;
    const std::uint32_t displacement = static_cast<std::uint32_t>(bytes[k + 3] | bytes[k + 4] << 8);
    found.push_back({bytes[k + 1], (next + displacement) & 0xFFFF});
  }
}

// Evidence, per block and bank number, from the far references of every block.
struct BankEvidence {
  std::array<int, BANK_COUNT> references{};           // distinct targets per bank number
  std::vector<std::array<int, BANK_COUNT>> landings;  // per block: targets that start a routine
};

BankEvidence gather_evidence(const std::vector<Block>& blocks) {
  BankEvidence evidence;
  evidence.landings.assign(blocks.size(), {});
  // Each target counts once: a busy routine called from hundreds of places
  // is one piece of evidence, not hundreds.
  std::vector<FarReference> targets;
  for (const Block& source : blocks) far_references(source.window, targets);
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  for (const FarReference& far : targets) {
    const auto bank = static_cast<std::size_t>(far.bank);
    ++evidence.references[bank];
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (looks_like_routine_start(blocks[k].window, far.target)) ++evidence.landings[k][bank];
    }
  }
  return evidence;
}

}  // namespace

BankNumbers number_blocks(const std::vector<Block>& blocks, int reset_block) {
  BankNumbers result;
  std::vector<int>& numbers = result.numbers;
  const BankEvidence evidence = gather_evidence(blocks);
  numbers.assign(blocks.size(), -1);
  numbers[static_cast<std::size_t>(reset_block)] = RESET_BANK;
  std::array<bool, BANK_COUNT> used{};
  used[RESET_BANK] = true;
  for (;;) {
    int best_block = -1;
    int best_bank = -1;
    int best_margin = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (numbers[k] >= 0) continue;
      for (std::size_t bank = 0; bank < BANK_COUNT; ++bank) {
        if (used[bank]) continue;
        const int hits = evidence.landings[k][bank];
        const int margin = 2 * hits - evidence.references[bank];
        if (hits > 0 && margin > best_margin) {
          best_margin = margin;
          best_block = static_cast<int>(k);
          best_bank = static_cast<int>(bank);
        }
      }
    }
    if (best_block < 0) break;
    const auto block = static_cast<std::size_t>(best_block);
    const auto bank = static_cast<std::size_t>(best_bank);
    numbers[block] = best_bank;
    used[bank] = true;
    ++result.reached;
    const int hits = evidence.landings[block][bank];
    const int total = evidence.references[bank];
    // Sure when most targets start a routine here and few would anywhere else.
    int runner_up = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (k != block && static_cast<int>(k) != reset_block) {
        runner_up = std::max(runner_up, evidence.landings[k][bank]);
      }
    }
    const bool sure = total >= 4 && hits * 10 >= total * 7 && runner_up * 10 <= total * 3;
    if (!sure) result.certainty = std::max(result.certainty, Certainty::LIKELY);
    result.findings.push_back(cformat(
        "bank %d at file offset 0x%05X: %d of the %d places that ROMBNK %d far jumps and calls "
        "go to start a routine there (at most %d in another block)",
        best_bank, blocks[block].file_offset, hits, total, best_bank, runner_up));
  }
  std::size_t spare = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (numbers[k] >= 0) continue;
    while (used[static_cast<std::size_t>(SPARE_BANKS[spare])]) ++spare;
    numbers[k] = SPARE_BANKS[spare];
    used[static_cast<std::size_t>(numbers[k])] = true;
    result.certainty = Certainty::GUESSED;
    result.findings.push_back(
        cformat("bank %d at file offset 0x%05X: guessed, no far jump or call lands there",
                numbers[k], blocks[k].file_offset));
  }
  return result;
}

}  // namespace ostrak::scan
