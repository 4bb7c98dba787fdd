#include "scan/layout/bank_layout.h"

#include <algorithm>

#include "scan/layout/bank_numbers.h"
#include "scan/layout/code_probe.h"
#include "scan/layout/image_blocks.h"
#include "scan/model/cpu_model.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t VECTORS_START = CPU_8065.vector_start;
constexpr int VECTORS_8061 = static_cast<int>(CPU_8061.vector_count);
constexpr int VECTORS_8065 = static_cast<int>(CPU_8065.vector_count);

std::uint16_t word_at(const BankWindow& window, std::uint32_t offset) {
  return static_cast<std::uint16_t>(window.at(offset) | window.at(offset + 1) << 8);
}

std::string hex5(std::uint32_t value) {
  return cformat("0x%05X", value);
}

// Which controller a single bank was written for: the 8065's forty vectors
// reach up to 0x205F, where the 8061's code may already begin.
void detect_cpu(const BankWindow& window, const ResetSign& reset, Layout& layout) {
  int upper_vectors = 0;  // 8065 vectors 8..39 that point at plausible code
  for (int k = VECTORS_8061; k < VECTORS_8065; ++k) {
    const std::uint16_t target = word_at(window, VECTORS_START + 2 * static_cast<std::uint32_t>(k));
    if (target >= VECTORS_START + 2 * VECTORS_8065 && looks_like_code(window, target)) {
      ++upper_vectors;
    }
  }
  const int upper_count = VECTORS_8065 - VECTORS_8061;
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
  if (upper_vectors * 8 >= upper_count * 7) {
    layout.cpu = Cpu::I8065;
    layout.cpu_certainty = upper_vectors == upper_count ? Certainty::SURE : Certainty::LIKELY;
  } else {
    layout.cpu = Cpu::I8061;
    layout.cpu_certainty = upper_vectors * 2 <= upper_count ? Certainty::SURE : Certainty::LIKELY;
  }
  layout.findings.push_back(
      cformat("cpu %s: %d of the 32 words at 0x2020-0x205F point at code "
              "as 8065 interrupt vectors would",
              cpu_name(layout.cpu), upper_vectors));
}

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
    const std::uint32_t used = scheme.count * scheme.block_size;
    layout.warnings.push_back(
        cformat("the image size is no whole number of banks: %zu bytes %s are not read",
                size - used, scheme.first == 0 ? "at its end" : "at its start"));
  }
}

Layout layout_given(std::span<const std::uint8_t> image, const LayoutRequest& request) {
  Layout layout;
  layout.certainty = Certainty::GIVEN;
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
    Scheme scheme;
    std::vector<Block> blocks = choose_blocks(image, scheme);
    describe_scheme(image.size(), scheme, layout);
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
    const bool one_bank_cpu = request.cpu && !cpu_model(*request.cpu).banked && blocks.size() > 1;
    if (one_bank_cpu) {
      layout.warnings.push_back(
          cformat("the 8061 has one bank: only bank 8 is read, %zu other blocks are not",
                  blocks.size() - 1));
      blocks = {reset};
      reset_block = 0;
    }
    const BankNumbers numbers = number_blocks(blocks, reset_block);
    layout.certainty = std::max(layout.certainty, numbers.certainty);
    layout.findings.insert(layout.findings.end(), numbers.findings.begin(), numbers.findings.end());
    layout.banks = placements(blocks, numbers.numbers);
    if (blocks.size() > 1) {
      layout.cpu = Cpu::I8065;
      layout.cpu_certainty = Certainty::SURE;
      layout.findings.push_back("cpu 8065: only the 8065 has more than one bank");
    } else {
      detect_cpu(blocks.front().window, blocks.front().reset, layout);
    }
  }
  if (request.cpu) {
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
