/*
 * Works out where the memory banks lie in a firmware image, which number each bank has and whether
 * the code is for an 8061 or 8065. With banks in the request it checks them against the image
 * size; otherwise it cuts the image in several ways, keeps the cut whose blocks show the best
 * reset entry, calls that block bank 8 and numbers the rest by where far jumps and calls land. The
 * controller follows from having several banks, or else from the words in the vector area of the
 * single one. Each step adds findings and warnings to one Layout and adjusts its certainty, so the
 * order of the steps is also the order of the report. Windows point into the image without copying
 * it, so the image must outlive the work.
 */
#include "scan/bank_layout.h"

#include <algorithm>
#include <array>

#include "driver/console.h"
#include "scan/code_probe.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t FULL_BLOCK = 0x10000;  // a whole bank, its first 8 KiB unused
constexpr std::uint32_t STRIPPED_BLOCK = WINDOW_SIZE;
constexpr int RESET_BANK = 8;
constexpr std::uint8_t NOP = 0xFF;
constexpr std::uint8_t DI = 0xFA;
constexpr std::uint8_t ROMBNK = 0x10;
constexpr std::uint8_t LONG_JUMP = 0xE7;
constexpr std::uint8_t LONG_CALL = 0xEF;
// Vectors are two bytes each, so eight of them end at 0x201F and forty end at 0x205F.
constexpr std::uint32_t VECTORS_START = 0x2010;
constexpr int VECTORS_8061 = 8;
constexpr int VECTORS_8065 = 40;
// Bank numbers for blocks that nothing points into, in the order real
// images use them.
constexpr std::array<int, 15> SPARE_BANKS = {0, 1, 9, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};

// An offset at or past the end gives a default window, which layout_given recognises by its size
// of 0. Near the end the window is shortened to the bytes that are left, so a caller can't count
// on WINDOW_SIZE bytes.
BankWindow window_at(std::span<const std::uint8_t> image, std::uint32_t file_offset) {
  BankWindow window;
  if (file_offset >= image.size()) return window;
  window.bytes = image.data() + file_offset;
  window.size =
      static_cast<std::uint32_t>(std::min<std::size_t>(WINDOW_SIZE, image.size() - file_offset));
  return window;
}

// Low byte first: the bytes 34 12 give 0x1234. Offsets are bank offsets, as for at().
std::uint16_t word_at(const BankWindow& window, std::uint32_t offset) {
  return static_cast<std::uint16_t>(window.at(offset) | window.at(offset + 1) << 8);
}

// How strongly a block looks like the bank that holds the reset entry:
// NOP, DI at 0x2000 count one point, a jump from there into the block's own
// code two more.
struct ResetSign {
  // Ends up as 0 to 3: 1 is NOP, DI alone, 2 is the jump alone and 3 is both. Thus a score of 2 or
  // more means that target is set.
  int score = 0;
  std::int32_t target = -1;
};

ResetSign reset_sign(const BankWindow& window) {
  ResetSign sign;
  if (window.at(WINDOW_START) == NOP && window.at(WINDOW_START + 1) == DI) sign.score += 1;
  // The comparison below is signed, so a negative target fails it before it could be cast to an
  // unsigned offset.
  const std::int32_t target = first_jump_target(window, WINDOW_START, 4);
  // A jump to itself (27 FE) parks a bank that is never reset into.
  if (target > static_cast<std::int32_t>(WINDOW_START + 2) &&
      looks_like_code(window, static_cast<std::uint32_t>(target))) {
    sign.score += 2;
    sign.target = target;
  }
  return sign;
}

struct FarReference {
  int bank = 0;
  std::uint32_t target = 0;  // bank offset
};

// Every ROMBNK n followed by a long jump or call: byte patterns, found without
// tracing, that name a bank and an offset where that bank has code.
std::vector<FarReference> far_references(const BankWindow& window) {
  std::vector<FarReference> found;
  const std::uint8_t* bytes = window.bytes;
  // Steps by single bytes because instruction boundaries are unknown here, so data that happens to
  // match is also taken. The bound keeps all five bytes of the pattern inside the window, and an
  // empty window skips the loop.
  for (std::uint32_t k = 0; k + 5 <= window.size; ++k) {
    // Limiting the operand to 0x0F also keeps the bank number usable as an index into the arrays
    // of BankEvidence.
    if (bytes[k] != ROMBNK || bytes[k + 1] > 0x0F) continue;
    if (bytes[k + 2] != LONG_JUMP && bytes[k + 2] != LONG_CALL) continue;
    // The displacement counts from the instruction after the jump, and the 16-bit mask makes
    // backward jumps work. With k = 0x100 and displacement bytes FB FF, next is 0x2105, and 0x2105
    // + 0xFFFB wraps to 0x2100.
    const std::uint32_t next = WINDOW_START + k + 5;
    const std::uint32_t displacement = static_cast<std::uint32_t>(bytes[k + 3] | bytes[k + 4] << 8);
    found.push_back({bytes[k + 1], (next + displacement) & 0xFFFF});
  }
  return found;
}

struct Block {
  // Where bank offset 0x2000 lies in the file, not where the block begins: the second 64 KiB block
  // has 0x12000 here.
  std::uint32_t file_offset = 0;
  BankWindow window;
  ResetSign reset;
};

// One way to cut the image into blocks: `count` blocks of `block_size` bytes
// from `first`, each holding its bank from offset 0x2000 at `window_offset`.
struct Scheme {
  std::uint32_t block_size = FULL_BLOCK;
  std::uint32_t window_offset = WINDOW_START;
  std::uint32_t first = 0;
  std::uint32_t count = 1;
  // False makes describe_scheme warn about the bytes that the blocks leave out.
  bool exact = true;
};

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

// The order is a ranking, since choose_blocks keeps the earlier of two equal scores. The list is
// never empty and each scheme has at least one block, which choose_blocks needs to index the best
// one.
std::vector<Scheme> schemes_for(std::size_t size) {
  std::vector<Scheme> schemes;
  const auto n = static_cast<std::uint32_t>(size);
  if (n <= FULL_BLOCK) {
    // One bank: from offset 0 (32 and 56 KiB dumps), or a whole 64 KiB bank.
    Scheme at_start{STRIPPED_BLOCK, 0, 0, 1, true};
    Scheme whole{FULL_BLOCK, WINDOW_START, 0, 1, true};
    if (n == FULL_BLOCK) {
      schemes.push_back(whole);
      schemes.push_back(at_start);
    } else {
      schemes.push_back(at_start);
      // At 8 KiB or less the window of a whole bank would start past the end of the image.
      if (n > WINDOW_START) schemes.push_back(whole);
    }
    return schemes;
  }
  for (const std::uint32_t block : {FULL_BLOCK, STRIPPED_BLOCK}) {
    const std::uint32_t window_offset = block == FULL_BLOCK ? WINDOW_START : 0;
    // 256 KiB fits as four 64 KiB blocks. 448 KiB fits both ways, as seven blocks of 64 KiB or
    // eight of 56 KiB, and then the reset scores decide.
    if (n % block == 0 && n / block <= BANK_COUNT) {
      schemes.push_back({block, window_offset, 0, n / block, true});
    }
  }
  if (!schemes.empty()) return schemes;
  // A size that is no whole number of blocks, or more blocks than banks:
  // whole blocks from the start or up to the end, the rest left unread.
  for (const std::uint32_t block : {FULL_BLOCK, STRIPPED_BLOCK}) {
    const std::uint32_t window_offset = block == FULL_BLOCK ? WINDOW_START : 0;
    const std::uint32_t count = std::min<std::uint32_t>(n / block, BANK_COUNT);
    schemes.push_back({block, window_offset, 0, count, false});
    // Moves the same blocks up against the end of the image. For 300 KiB, four 64 KiB blocks take
    // 256 KiB, so they start at 44 KiB and the bytes before that stay unread.
    schemes.push_back({block, window_offset, n - count * block, count, false});
  }
  return schemes;
}

// Ties go to the earliest block, and block 0 comes back even when no block scored, so callers must
// look at the score before they trust the result. The list must not be empty.
int best_reset_block(const std::vector<Block>& blocks) {
  int best = 0;
  for (std::size_t k = 1; k < blocks.size(); ++k) {
    if (blocks[k].reset.score > blocks[static_cast<std::size_t>(best)].reset.score) {
      best = static_cast<int>(k);
    }
  }
  return best;
}

std::string hex5(std::uint32_t value) {
  return cformat("0x%05X", value);
}

// Relies on Certainty being declared from surest to least sure; reordering its enumerators would
// turn the result round.
Certainty weaker(Certainty a, Certainty b) {
  return std::max(a, b);
}

// Evidence, per block and bank number, from the far references of every block.
struct BankEvidence {
  // Counts distinct targets, not call sites; number_blocks measures the landings against this
  // total.
  std::array<int, BANK_COUNT> references{};           // per bank number
  std::vector<std::array<int, BANK_COUNT>> landings;  // per block: on plausible code
};

BankEvidence gather_evidence(const std::vector<Block>& blocks) {
  BankEvidence evidence;
  evidence.landings.assign(blocks.size(), {});
  // Each target counts once: a busy routine called from hundreds of places
  // is one piece of evidence, not hundreds.
  std::vector<FarReference> targets;
  for (const Block& source : blocks) {
    for (const FarReference& far : far_references(source.window)) targets.push_back(far);
  }
  // std::unique drops only neighbouring duplicates, so equal targets must be sorted together
  // first.
  std::sort(targets.begin(), targets.end(), [](const FarReference& a, const FarReference& b) {
    return a.bank != b.bank ? a.bank < b.bank : a.target < b.target;
  });
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [](const FarReference& a, const FarReference& b) {
                              return a.bank == b.bank && a.target == b.target;
                            }),
                targets.end());
  {
    for (const FarReference& far : targets) {
      const auto bank = static_cast<std::size_t>(far.bank);
      ++evidence.references[bank];
      for (std::size_t k = 0; k < blocks.size(); ++k) {
        // One target may count for several blocks, because the same offset can look like a routine
        // in each. number_blocks weighs that with its margin and runner-up.
        if (looks_like_routine_start(blocks[k].window, far.target)) ++evidence.landings[k][bank];
      }
    }
  }
  return evidence;
}

// Gives every block besides the reset block a bank number: the number whose
// far jumps and calls land on code in it, best match first.
void number_blocks(const std::vector<Block>& blocks, int reset_block, Layout& layout,
                   std::vector<int>& numbers) {
  const BankEvidence evidence = gather_evidence(blocks);
  // -1 marks a block without a number. Both loops below skip numbered blocks, and used keeps two
  // blocks from getting the same number.
  numbers.assign(blocks.size(), -1);
  numbers[static_cast<std::size_t>(reset_block)] = RESET_BANK;
  std::array<bool, BANK_COUNT> used{};
  used[RESET_BANK] = true;
  // Each round settles the one pair of block and bank with the best margin, then searches again
  // among what is left. It ends when no remaining pair has a positive margin.
  for (;;) {
    int best_block = -1;
    int best_bank = -1;
    int best_margin = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (numbers[k] >= 0) continue;
      for (std::size_t bank = 0; bank < BANK_COUNT; ++bank) {
        if (used[bank]) continue;
        const int hits = evidence.landings[k][bank];
        // This is hits minus misses, so a match needs more than half of the targets. Of 10
        // targets, 7 hits give a margin of 4, while 5 hits give 0 and are not taken.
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
    const int hits = evidence.landings[block][bank];
    const int total = evidence.references[bank];
    // Sure when most targets start a routine here and few would anywhere else.
    int runner_up = 0;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      if (k != block && static_cast<int>(k) != reset_block) {
        runner_up = std::max(runner_up, evidence.landings[k][bank]);
      }
    }
    // With 10 targets, 7 hits and a runner-up of 3 are just enough; a runner-up of 4 makes it
    // LIKELY. Fewer than 4 targets are too few to be sure, however well they fit.
    const bool sure = total >= 4 && hits * 10 >= total * 7 && runner_up * 10 <= total * 3;
    // One doubtful bank lowers the certainty of the whole layout, and a later sure one can't raise
    // it again.
    layout.certainty = weaker(layout.certainty, sure ? Certainty::SURE : Certainty::LIKELY);
    layout.findings.push_back(cformat(
        "bank %d at file offset %s: %d of the %d places that ROMBNK %d far jumps and calls go "
        "to start a routine there (at most %d in another block)",
        best_bank, hex5(blocks[block].file_offset).c_str(), hits, total, best_bank, runner_up));
  }
  // SPARE_BANKS leaves out 8, which the reset block holds, and its 15 entries suffice only while
  // there are at most 16 blocks; schemes_for keeps to BANK_COUNT. Four blocks without any
  // references get 8 for the reset block and 0, 1 and 9 for the others in file order.
  std::size_t spare = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (numbers[k] >= 0) continue;
    while (used[static_cast<std::size_t>(SPARE_BANKS[spare])]) ++spare;
    numbers[k] = SPARE_BANKS[spare];
    used[static_cast<std::size_t>(numbers[k])] = true;
    layout.certainty = Certainty::GUESSED;
    layout.findings.push_back(
        cformat("bank %d at file offset %s: guessed, no far jump or call "
                "lands there",
                numbers[k], hex5(blocks[k].file_offset).c_str()));
  }
}

// Which controller a single bank was written for: the 8065's forty vectors
// reach up to 0x205F, where the 8061's code may already begin.
void detect_cpu(const BankWindow& window, const ResetSign& reset, Layout& layout) {
  int upper_vectors = 0;  // 8065 vectors 8..39 that point at plausible code
  for (int k = VECTORS_8061; k < VECTORS_8065; ++k) {
    const std::uint16_t target = word_at(window, VECTORS_START + 2 * static_cast<std::uint32_t>(k));
    // The lower bound is 0x2060, the first offset after forty vectors, so a word that points into
    // the table or below it doesn't count.
    if (target >= VECTORS_START + 2 * VECTORS_8065 && looks_like_code(window, target)) {
      ++upper_vectors;
    }
  }
  const int upper_count = VECTORS_8065 - VECTORS_8061;
  // Covers 0x2020 to 0x205F, the part of the table that goes beyond the first eight vectors. A
  // reset target of -1 falls below the range.
  const auto inside_8065_table = [](std::int32_t target) {
    return target >= static_cast<std::int32_t>(VECTORS_START + 2 * VECTORS_8061) &&
           target < static_cast<std::int32_t>(VECTORS_START + 2 * VECTORS_8065);
  };
  if (inside_8065_table(reset.target)) {
    layout.cpu = Cpu::I8061;
    layout.cpu_certainty = Certainty::SURE;
    layout.findings.push_back(
        cformat("cpu 8061: the reset jump goes to %s, where the 8065 keeps "
                "interrupt vectors",
                hex5(static_cast<std::uint32_t>(reset.target)).c_str()));
    return;
  }
  // Of the 32 words, 28 are enough for an 8065, and it is sure only with all 32.
  if (upper_vectors * 8 >= upper_count * 7) {
    layout.cpu = Cpu::I8065;
    layout.cpu_certainty = upper_vectors == upper_count ? Certainty::SURE : Certainty::LIKELY;
  } else {
    layout.cpu = Cpu::I8061;
    // Up to 16 plausible words make the 8061 sure; 17 to 27 leave it LIKELY.
    layout.cpu_certainty = upper_vectors * 2 <= upper_count ? Certainty::SURE : Certainty::LIKELY;
  }
  layout.findings.push_back(
      cformat("cpu %s: %d of the 32 words at 0x2020-0x205F point at code "
              "as 8065 interrupt vectors would",
              cpu_name(layout.cpu), upper_vectors));
}

// numbers runs parallel to blocks and must hold a number for each of them, so number_blocks has to
// come first.
std::vector<BankPlacement> placements(const std::vector<Block>& blocks,
                                      const std::vector<int>& numbers) {
  std::vector<BankPlacement> banks;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    banks.push_back({numbers[k], blocks[k].file_offset, blocks[k].window.size});
  }
  std::sort(banks.begin(), banks.end(),
            [](const BankPlacement& a, const BankPlacement& b) { return a.bank < b.bank; });
  return banks;
}

// The scheme whose blocks show the reset entry best; among equals the first,
// which is the usual form of its size.
std::vector<Block> choose_blocks(std::span<const std::uint8_t> image, Scheme& chosen) {
  std::vector<Block> best;
  // Starts below the lowest score, so the first scheme is accepted even at 0 and chosen is always
  // filled in.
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

void describe_scheme(std::size_t size, const Scheme& scheme, Layout& layout) {
  if (scheme.count == 1) {
    layout.findings.push_back(cformat("%zu bytes: one bank, offset 0x2000 at file offset %s", size,
                                      hex5(scheme.window_offset).c_str()));
  } else {
    layout.findings.push_back(
        cformat("%zu bytes: %u blocks of %u KiB%s", size, scheme.count, scheme.block_size / 1024,
                scheme.block_size == FULL_BLOCK ? ", the first 8 KiB of each unused" : ""));
  }
  if (!scheme.exact) {
    // A scheme that starts at 0 leaves its unread bytes at the end, and one pushed up to the end
    // leaves them at the start.
    const std::uint32_t used = scheme.count * scheme.block_size;
    layout.warnings.push_back(
        cformat("the image size is no whole number of banks: %zu bytes %s are not read",
                size - used, scheme.first == 0 ? "at its end" : "at its start"));
  }
}

Layout layout_given(std::span<const std::uint8_t> image, const LayoutRequest& request) {
  Layout layout;
  layout.certainty = Certainty::GIVEN;
  // Taken by value, so that the size measured from the image can be filled in without changing the
  // request.
  for (BankPlacement bank : request.banks) {
    bank.size = window_at(image, bank.file_offset).size;
    if (bank.size == 0) {
      layout.warnings.push_back(cformat("bank %d: file offset %s lies past the end of the image",
                                        bank.bank, hex5(bank.file_offset).c_str()));
    } else if (bank.size < WINDOW_SIZE) {
      layout.warnings.push_back(cformat("bank %d: the image holds only %u of its %u bytes",
                                        bank.bank, bank.size, WINDOW_SIZE));
    }
    // A bank stays in the layout even after a warning, so users of the layout may meet a size of 0
    // or a shortened one.
    layout.banks.push_back(bank);
  }
  std::sort(layout.banks.begin(), layout.banks.end(),
            [](const BankPlacement& a, const BankPlacement& b) { return a.bank < b.bank; });
  layout.findings.push_back("bank layout given with --banks");
  if (layout.banks.size() > 1) {
    layout.cpu = Cpu::I8065;
    layout.cpu_certainty = Certainty::SURE;
    layout.findings.push_back("cpu 8065: only the 8065 has more than one bank");
  } else if (!layout.banks.empty()) {
    const BankWindow window = window_at(image, layout.banks.front().file_offset);
    detect_cpu(window, reset_sign(window), layout);
  }
  return layout;
}

}  // namespace

const char* certainty_name(Certainty certainty) {
  switch (certainty) {
    case Certainty::GIVEN:
      return "given";
    case Certainty::SURE:
      return "sure";
    case Certainty::LIKELY:
      return "likely";
    case Certainty::GUESSED:
      // GUESSED leaves the switch to reach the final return, which also serves any value outside
      // the enumerators. Without a default label, compilers can warn about an enumerator that was
      // added but not handled.
      break;
  }
  return "guessed";
}

const char* cpu_name(Cpu cpu) {
  return cpu == Cpu::I8061 ? "8061" : "8065";
}

Layout detect_layout(std::span<const std::uint8_t> image, const LayoutRequest& request) {
  Layout layout;
  if (!request.banks.empty()) {
    layout = layout_given(image, request);
  } else {
    Scheme scheme;
    std::vector<Block> blocks = choose_blocks(image, scheme);
    describe_scheme(image.size(), scheme, layout);
    int reset_block = best_reset_block(blocks);
    const Block& reset = blocks[static_cast<std::size_t>(reset_block)];
    // NOP, DI without a jump scores 1 and still counts as a guess, since those two bytes name no
    // code to confirm them. number_blocks may lower this value further.
    layout.certainty = reset.reset.score == 3   ? Certainty::SURE
                       : reset.reset.score == 2 ? Certainty::LIKELY
                                                : Certainty::GUESSED;
    // From 2 points on the jump was found, so target is a real offset and can be printed.
    if (reset.reset.score >= 2) {
      layout.findings.push_back(cformat(
          "bank 8 at file offset %s: its 0x2000 %sjumps into its own code at %s",
          hex5(reset.file_offset).c_str(), reset.reset.score == 3 ? "holds NOP, DI and " : "",
          hex5(static_cast<std::uint32_t>(reset.reset.target)).c_str()));
    } else {
      layout.findings.push_back(
          cformat("bank 8 at file offset %s: guessed, no block starts with "
                  "a reset jump",
                  hex5(reset.file_offset).c_str()));
      layout.warnings.push_back("no reset entry found: no block starts with a jump into its code");
    }
    // Comparing an empty optional with a value gives false, so without a requested cpu all blocks
    // are kept.
    const bool one_bank_cpu = request.cpu == Cpu::I8061 && blocks.size() > 1;
    if (one_bank_cpu) {
      layout.warnings.push_back(
          cformat("the 8061 has one bank: only bank 8 is read, %zu other blocks are not",
                  blocks.size() - 1));
      // The braces copy the block before the vector is overwritten. reset refers into that vector,
      // so it must not be used after this line, and reset_block has to follow the block to index
      // 0.
      blocks = {reset};
      reset_block = 0;
    }
    std::vector<int> numbers;
    // With a single block this just assigns bank 8 and leaves the certainty from the reset score
    // as it is.
    number_blocks(blocks, reset_block, layout, numbers);
    layout.banks = placements(blocks, numbers);
    if (blocks.size() > 1) {
      layout.cpu = Cpu::I8065;
      layout.cpu_certainty = Certainty::SURE;
      layout.findings.push_back("cpu 8065: only the 8065 has more than one bank");
    } else {
      detect_cpu(blocks.front().window, blocks.front().reset, layout);
    }
  }
  if (request.cpu) {
    // Must compare before the request overwrites the detected cpu below. A detection that is
    // merely LIKELY gives way without a warning.
    if (*request.cpu != layout.cpu && layout.cpu_certainty == Certainty::SURE) {
      layout.warnings.push_back(cformat("--cpu %s given, but the image looks like an %s",
                                        cpu_name(*request.cpu), cpu_name(layout.cpu)));
    }
    layout.cpu = *request.cpu;
    layout.cpu_certainty = Certainty::GIVEN;
  }
  return layout;
}

}  // namespace ostrak::scan
