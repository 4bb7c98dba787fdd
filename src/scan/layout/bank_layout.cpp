/*
 * Works out which controller an image was written for and where its banks lie, with a certainty
 * and a line of reasoning for each conclusion. detect_layout either takes the banks from the
 * request or tries several lengths of the image, splits each into blocks, keeps the one with the
 * best reset entry and has its blocks numbered. The controller then follows from the number of
 * banks or, for a single bank, from its interrupt vectors. A controller named in the request
 * overrides that result. Last, a single bank is cut to its real ROM end and the checksum is taken
 * over what remains, so that order matters.
 */
#include "scan/layout/bank_layout.h"

#include <algorithm>

#include "scan/layout/bank_numbers.h"
#include "scan/layout/code_probe.h"
#include "scan/layout/image_blocks.h"
#include "scan/layout/rom_end.h"
#include "scan/model/cpu_model.h"
#include "scan/model/fill.h"
#include "scan/model/plural.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t VECTORS_START = CPU_8065.vector_start;
constexpr int VECTORS_8061 = static_cast<int>(CPU_8061.vector_count);
constexpr int VECTORS_8065 = static_cast<int>(CPU_8065.vector_count);

// Words are stored low byte first: the bytes 0x34 0x12 give 0x1234.
std::uint16_t word_at(const BankWindow& window, std::uint32_t offset) {
  return static_cast<std::uint16_t>(window.at(offset) | window.at(offset + 1) << 8);
}

std::string hex5(std::uint32_t value) {
  return cformat("0x%05X", value);
}

// The floor keeps out words that point below the code area, for instance back into the vector
// table, even if the bytes there would decode.
bool points_at_code(const BankWindow& window, int vector, std::uint32_t above) {
  const std::uint16_t target =
      word_at(window, VECTORS_START + 2 * static_cast<std::uint32_t>(vector));
  return target >= above && looks_like_code(window, target);
}

// Which controller a single bank was written for: the 8065's forty vectors
// reach up to 0x205F, where the 8061's code may already begin. "Sure" needs
// evidence: the reset jump into that area, all forty vectors leading to code,
// or a reset entry and the eight vectors both have leading to code while the
// 8065's further ones mostly do not.
void detect_cpu(const BankWindow& window, const ResetSign& reset, Layout& layout) {
  int upper_vectors = 0;  // 8065 vectors 8..39 that point at plausible code
  for (int k = VECTORS_8061; k < VECTORS_8065; ++k) {
    // Forty vectors of two bytes from 0x2010 end at 0x205F, so a target must be 0x2060 or higher.
    // For the eight lower vectors below, the floor is 0x2020, where 8061 code may begin.
    if (points_at_code(window, k, VECTORS_START + 2 * VECTORS_8065)) ++upper_vectors;
  }
  int lower_vectors = 0;  // vectors 0..7, which both controllers have
  for (int k = 0; k < VECTORS_8061; ++k) {
    if (points_at_code(window, k, VECTORS_START + 2 * VECTORS_8061)) ++lower_vectors;
  }
  const int upper_count = VECTORS_8065 - VECTORS_8061;
  // The comparison is signed because a missing reset jump has a negative target, which must fall
  // outside the range.
  const auto inside_8065_table = [](std::int32_t target) {
    return target >= static_cast<std::int32_t>(VECTORS_START + 2 * VECTORS_8061) &&
           target < static_cast<std::int32_t>(VECTORS_START + 2 * VECTORS_8065);
  };
  // Code inside 0x2020-0x205F rules out a vector table there, so this sign settles the matter
  // before any vectors are weighed.
  if (inside_8065_table(reset.target)) {
    layout.cpu = Cpu::I8061;
    layout.cpu_certainty = Certainty::SURE;
    layout.findings.push_back(
        cformat("cpu 8061: the reset jump goes to %s, where the 8065 keeps "
                "interrupt vectors",
                hex5(static_cast<std::uint32_t>(reset.target)).c_str()));
    return;
  }
  const bool has_reset = reset.target >= 0;
  // Seven eighths are enough for the 8065: 28 of 32 gives 224 >= 224, while 27 gives 216 and falls
  // through to the 8061.
  if (upper_vectors * 8 >= upper_count * 7) {
    layout.cpu = Cpu::I8065;
    layout.cpu_certainty = upper_vectors == upper_count && lower_vectors == VECTORS_8061
                               ? Certainty::SURE
                               : Certainty::LIKELY;
  } else {
    layout.cpu = Cpu::I8061;
    // This asks for at least 6 of the 8 shared vectors to lead to code and at most 16 of the 32
    // further ones.
    const bool vectors_fit =
        lower_vectors * 4 >= VECTORS_8061 * 3 && upper_vectors * 2 <= upper_count;
    // The order of the tests matters: without a reset jump the result stays a guess, however well
    // the vectors fit.
    layout.cpu_certainty = !has_reset          ? Certainty::GUESSED
                           : vectors_fit       ? Certainty::SURE
                           : lower_vectors > 0 ? Certainty::LIKELY
                                               : Certainty::GUESSED;
  }
  layout.findings.push_back(
      cformat("cpu %s: %d of the 32 words at 0x2020-0x205F point at code "
              "as 8065 interrupt vectors would, %d of the 8 at 0x2010-0x201F",
              cpu_name(layout.cpu), upper_vectors, lower_vectors));
  if (layout.cpu_certainty == Certainty::GUESSED) {
    layout.findings.push_back(has_reset ? "cpu guessed: no interrupt vector leads to code"
                                        : "cpu guessed: no reset jump at 0x2000 shows the code");
  }
}

// A length of the image's first bytes that may hold all its banks, and the
// finding that says why the rest is not read (none for the whole image).
struct Extent {
  std::size_t size = 0;
  std::string finding;
};

// The bytes that may hold the banks, the likeliest first: when the image is
// larger only by repeats of its first 32 or 56 KiB or of its first one, two
// or four banks, those; when it is padded (0xFF or 0x00 to its end), one
// bank, or the whole blocks before the padding and the whole image, the
// blocks of the image's own size first (a stripped image padded to a size of
// whole 64 KiB blocks is the exception, and must show it).
std::vector<Extent> bank_extents(std::span<const std::uint8_t> image) {
  // Up to 64 KiB there is nothing to choose, and an empty image leaves here too, before its last
  // byte is read below. Each way out returns at least one extent, which detect_layout relies on.
  const std::size_t size = image.size();
  const Extent whole{size, ""};
  if (size <= FULL_BLOCK) return {whole};
  constexpr std::size_t stripped = STRIPPED_BLOCK;
  constexpr std::size_t full = FULL_BLOCK;
  // The units rise in size, so the shortest repeat wins: four equal banks of 64 KiB are found as
  // 64 KiB and not as 128 KiB, which repeats as well.
  for (const std::size_t unit :
       {std::size_t{0x8000}, stripped, full, 2 * stripped, 2 * full, 4 * stripped, 4 * full}) {
    if (size % unit != 0 || size == unit) continue;
    bool repeats = true;
    // Comparing each byte with the one a unit earlier is enough, as equality carries on from copy
    // to copy.
    for (std::size_t k = unit; k < size && repeats; ++k) repeats = image[k] == image[k - unit];
    if (repeats) {
      return {{unit, cformat("%zu bytes: %zu KiB repeated %zu times, read once", size, unit / 1024,
                             size / unit)}};
    }
  }
  const std::uint8_t pad = image.back();
  if (!is_fill_byte(pad)) return {whole};
  // Ends up as the length of the image without its trailing run of the pad byte.
  std::size_t used = size;
  while (used > 0 && image[used - 1] == pad) --used;
  // Past 56 KiB the bytes may be the start of a second stripped bank.
  const bool one_bank =
      used <= STRIPPED_BLOCK || (used <= FULL_BLOCK && size % STRIPPED_BLOCK != 0);
  if (one_bank) {
    const std::size_t extent = used <= STRIPPED_BLOCK ? STRIPPED_BLOCK : FULL_BLOCK;
    return {{extent, cformat("%zu bytes: one bank of %zu KiB padded with 0x%02X, the padding "
                             "not read",
                             size, extent / 1024, pad)}};
  }
  // Whole blocks of padding after the banks.
  std::vector<Extent> extents;
  // Rounds the used bytes up to whole blocks: 100 KiB in use gives 128 KiB with blocks of 64 KiB,
  // and 112 KiB with blocks of 56 KiB. Nothing is added when no padding would be left over or when
  // a single block would do.
  const auto padded = [&](std::size_t block) {
    const std::size_t extent = (used + block - 1) / block * block;
    if (extent >= size || extent < 2 * block) return;
    extents.push_back({extent, cformat("%zu bytes: %zu blocks of %zu KiB padded with 0x%02X, the "
                                       "padding not read",
                                       size, extent / block, block / 1024, pad)});
  };
  // The order decides ties, since detect_layout keeps the earlier extent when two show the reset
  // equally well.
  if (size % FULL_BLOCK == 0) {
    padded(FULL_BLOCK);
    extents.push_back(whole);
    padded(STRIPPED_BLOCK);
  } else {
    padded(STRIPPED_BLOCK);
    extents.push_back(whole);
  }
  return extents;
}

// Open-bus fill or repeats above a smaller ROM: listed as ignore and never
// traced, as the bank's bytes end with the ROM.
void trim_rom_end(std::span<const std::uint8_t> image, Layout& layout) {
  // Only a single bank that holds bytes is examined; layouts with several banks keep their sizes.
  if (layout.banks.size() != 1 || layout.banks.front().size == 0) return;
  BankPlacement& bank = layout.banks.front();
  const RomEnd rom =
      find_rom_end(window_at(image.first(bank.file_offset + bank.size), bank.file_offset));
  if (!rom.found()) return;
  // The end is a bank offset just past the ROM, so 0xA000 leaves 0x8000 bytes, reported as 32 KiB
  // ending at 0x9FFF. rom_checksum later reads the bank with this shortened size.
  bank.size = rom.end - BANK_WINDOW_START;
  std::string above;
  if (rom.fill_pages > 0) above = count_of(rom.fill_pages, "page", "pages") + " of open-bus fill";
  if (rom.repeat_pages > 0) {
    above += (above.empty() ? "" : " and ") + count_of(rom.repeat_pages, "page", "pages") +
             " repeating it";
  }
  layout.findings.push_back(
      cformat("rom of %u KiB, ends at 0x%04X: above it %s, listed as ignore "
              "and not traced",
              bank.size / 1024, rom.end - 1, above.c_str()));
}

Checksum rom_checksum(std::span<const std::uint8_t> image, const Layout& layout) {
  std::vector<NumberedWindow> windows;
  for (const BankPlacement& bank : layout.banks) {
    // The view stops at the bank's last byte so that cut-off bytes are not summed. A bank of size
    // 0 may lie past the end of the image, where taking that many first bytes would be out of
    // range, so it gets an empty view.
    windows.push_back(
        {bank.bank, window_at(image.first(bank.size == 0 ? 0 : bank.file_offset + bank.size),
                              bank.file_offset)});
  }
  // The 8061 sum runs over one window up to an end found in that window; otherwise the windows are
  // summed together under their bank numbers.
  if (layout.cpu == Cpu::I8061 && windows.size() == 1) {
    const BankWindow& window = windows.front().window;
    return checksum_8061(window, checksum_end_8061(window));
  }
  return checksum_8065(windows);
}

// numbers[k] belongs to blocks[k], so the two are paired before sorting breaks that order.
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
    // An inexact scheme either overruns the image or leaves bytes over. Take 100 KiB read as two
    // blocks of 64 KiB with the window at 0x2000: the last bank starts at 0x12000 and holds 102400
    // - 73728 = 28672 bytes.
    const std::uint32_t used = scheme.count * scheme.block_size;
    if (used > size) {
      const std::uint32_t last = (scheme.count - 1) * scheme.block_size + scheme.window_offset;
      layout.warnings.push_back(
          cformat("the image ends inside its last block: the bank at file offset %s holds only %zu "
                  "of its %u bytes",
                  hex5(last).c_str(), size - last, BANK_WINDOW_SIZE));
      return;
    }
    // Blocks that begin at file offset 0 leave the surplus at the end; with a later first block it
    // lies at the start.
    layout.warnings.push_back(
        cformat("the image size is no whole number of banks: %zu bytes %s are not read",
                size - used, scheme.first == 0 ? "at its end" : "at its start"));
  }
}

Layout layout_given(std::span<const std::uint8_t> image, const LayoutRequest& request) {
  Layout layout;
  layout.certainty = Certainty::GIVEN;
  // Each placement is copied because the request carries no sizes; they are filled in here. A bank
  // outside the image is kept with size 0 and a warning, so later steps must cope with empty
  // banks.
  for (BankPlacement bank : request.banks) {
    bank.size = window_at(image, bank.file_offset).size;
    if (bank.size == 0) {
      layout.warnings.push_back(cformat("bank %d: file offset %s lies past the end of the image",
                                        bank.bank, hex5(bank.file_offset).c_str()));
    } else if (bank.size < BANK_WINDOW_SIZE) {
      layout.warnings.push_back(cformat("bank %d: the image holds only %u of its %u bytes",
                                        bank.bank, bank.size, BANK_WINDOW_SIZE));
    }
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
    // Banks alone do not name the controller when there is just one, so its content is examined as
    // in detection. A controller in the request is applied later, by detect_layout.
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
    // GUESSED shares the final return, which also gives a value outside the enum a name.
    case Certainty::GUESSED:
      break;
  }
  return "guessed";
}

const char* cpu_name(Cpu cpu) {
  return cpu_model(cpu).name;
}

Layout detect_layout(std::span<const std::uint8_t> image, const LayoutRequest& request) {
  Layout layout;
  if (!request.banks.empty()) {
    layout = layout_given(image, request);
  } else {
    // Of the ways to read the image, the first whose blocks show the reset
    // best.
    Extent extent;
    Scheme scheme;
    std::vector<Block> blocks;
    int best = -1;
    for (Extent& candidate : bank_extents(image)) {
      Scheme candidate_scheme;
      // An extent begins at the image's first byte, so file offsets found within it are valid for
      // the whole image as well.
      std::vector<Block> candidate_blocks =
          choose_blocks(image.first(candidate.size), candidate_scheme);
      const int score =
          candidate_blocks[static_cast<std::size_t>(best_reset_block(candidate_blocks))]
              .reset.score;
      // Only a strictly better score replaces the choice, which keeps the likelier, earlier extent
      // on a tie. Starting from -1 lets the first candidate in even with a score of 0.
      if (score <= best) continue;
      best = score;
      extent = std::move(candidate);
      scheme = candidate_scheme;
      blocks = std::move(candidate_blocks);
    }
    if (!extent.finding.empty()) layout.findings.push_back(extent.finding);
    describe_scheme(extent.size, scheme, layout);
    int reset_block = best_reset_block(blocks);
    const Block& reset = blocks[static_cast<std::size_t>(reset_block)];
    layout.certainty = reset.reset.score == 3   ? Certainty::SURE
                       : reset.reset.score == 2 ? Certainty::LIKELY
                                                : Certainty::GUESSED;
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
    // A request for a controller without banking reduces the blocks to the one with the reset
    // entry, before numbering, so that the others get no bank numbers.
    const bool one_bank_cpu = request.cpu && !cpu_model(*request.cpu).banked && blocks.size() > 1;
    if (one_bank_cpu) {
      layout.warnings.push_back(
          cformat("the 8061 has one bank: only bank 8 is read, %zu other blocks are not",
                  blocks.size() - 1));
      // reset refers to an element of blocks and must not be read once the list is replaced. Its
      // one later use is in the branch for several blocks; the single-block branch reads
      // blocks.front() for this reason.
      blocks = {reset};
      reset_block = 0;
    }
    const BankNumbers numbers = number_blocks(blocks, reset_block);
    // The enum runs from GIVEN to GUESSED, so the larger value is the weaker one: SURE for the
    // reset and LIKELY for the numbers give LIKELY.
    layout.certainty = std::max(layout.certainty, numbers.certainty);
    layout.findings.insert(layout.findings.end(), numbers.findings.begin(), numbers.findings.end());
    layout.banks = placements(blocks, numbers.numbers);
    if (blocks.size() > 1) {
      layout.cpu = Cpu::I8065;
      // Size alone proves little, so being sure takes both a reset jump into the block's own code
      // and at least one bank number backed by far jumps or calls.
      if (numbers.reached > 0 && reset.reset.score >= 2) {
        layout.cpu_certainty = Certainty::SURE;
        layout.findings.push_back("cpu 8065: only the 8065 has more than one bank");
      } else {
        layout.cpu_certainty = Certainty::GUESSED;
        layout.findings.push_back(
            "cpu 8065 guessed: the image is larger than one bank, but no reset jump and far "
            "jumps or calls show banks");
      }
    } else {
      detect_cpu(blocks.front().window, blocks.front().reset, layout);
    }
  }
  if (request.cpu) {
    // The comparison has to come before the detected controller is overwritten. A result weaker
    // than SURE is no ground to question the user, so it passes without a warning.
    if (*request.cpu != layout.cpu && layout.cpu_certainty == Certainty::SURE) {
      layout.warnings.push_back(cformat("--cpu %s given, but the image looks like an %s",
                                        cpu_name(*request.cpu), cpu_name(layout.cpu)));
    }
    layout.cpu = *request.cpu;
    layout.cpu_certainty = Certainty::GIVEN;
  }
  // The trim comes first because the checksum must not include fill or repeats above the ROM.
  trim_rom_end(image, layout);
  layout.checksum = rom_checksum(image, layout);
  return layout;
}

}  // namespace ostrak::scan
