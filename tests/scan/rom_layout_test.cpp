// What the bytes say about the ROM itself: its checksum, where a smaller ROM
// ends in a larger image, and how sure the CPU and the layout are.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "scan/layout/bank_layout.h"
#include "scan/layout/checksum.h"
#include "scan/layout/rom_end.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

using testing::Assembler;
using testing::BankBytes;

BankWindow window_of(const std::vector<std::uint8_t>& bytes) {
  // The window is made from the vector's data pointer, so the vector must outlive it and must not
  // be resized while it is in use. The length stops at 0xE000: a 64 KiB image gives a window of
  // its first 56 KiB, addresses 0x2000 to 0xFFFF.
  return {bytes.data(), static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), 0xE000))};
}

// Sets the word at `last` - 1 so that the words from 0x2000 to `last` sum to
// `off` (0 for an unmodified ROM).
void set_checksum(std::vector<std::uint8_t>& bytes, std::uint32_t last, std::uint16_t off) {
  // `last` is the address of the final byte, so the word starts one byte before it: 0x9FFF gives
  // index 0x7FFE.
  const std::size_t word = last - 1 - 0x2000;
  // Cleared before the sum is taken, so that the old bytes of this word do not count in it.
  bytes[word] = 0;
  bytes[word + 1] = 0;
  const std::uint16_t sum = word_sum(window_of(bytes), 0x2000, last);
  // Wraps modulo 0x10000: with `off` 0 and a sum of 0x1234 the word becomes 0xEDCC, and the two
  // add up to 0x10000, which is 0 in 16 bits.
  const auto fix = static_cast<std::uint16_t>(off - sum);
  bytes[word] = static_cast<std::uint8_t>(fix);
  bytes[word + 1] = static_cast<std::uint8_t>(fix >> 8);
}

// An 8061 ROM of `size` bytes (at most 56 KiB) from 0x2000: a reset jump to 0x2020, eight
// vectors to handlers, some code, and the checksum word at its end.
std::vector<std::uint8_t> rom_8061(std::size_t size, std::uint16_t off = 0) {
  BankBytes bank;
  Assembler(bank, 0x2000).nop().di().sjmp(0x2020);
  // LDW takes four bytes, so 0x2024 is the LCALL: the main code calls 0x2800 in an endless loop
  // and does not run on into the bytes after the jump.
  Assembler(bank, 0x2020).ldw(0x10, 0x0F00).lcall(0x2800).sjmp(0x2024);
  for (std::uint32_t k = 0; k < 8; ++k) {
    // A handler is five bytes, a four-byte LDW and a RETEI, so the handlers lie end to end: the
    // vector at 0x201E, with k = 7, points to 0x3023.
    bank.put_word(0x2010 + 2 * k, 0x3000 + 5 * k);
    Assembler(bank, 0x3000 + 5 * k).ldw(0x40, k).retei();
  }
  Assembler(bank, 0x2800).ldw(0x42, 0x1234).ret();
  // At most one window: the ROM's first `size` bytes.
  std::vector<std::uint8_t> bytes(bank.bytes().begin(),
                                  bank.bytes().begin() + static_cast<std::ptrdiff_t>(size));
  // Done after the cut to `size`, because the balancing word is the last word of the shortened
  // ROM: 0x8000 bytes put it at 0x9FFE, 0xE000 bytes at 0xFFFE.
  set_checksum(bytes, static_cast<std::uint32_t>(0x2000 + size - 1), off);
  return bytes;
}

TEST(Checksum, The8061SumRunsToTheEndWhereItComesOut) {
  struct Case {
    const char* name;
    std::size_t rom;     // bytes of the ROM
    std::size_t image;   // bytes of the image
    std::uint16_t off;   // what the ROM's words sum to
    std::uint32_t last;  // where the checksum should end
    const char* text;
  };
  // In the last case the words up to 0xDFFF do not sum to 0, and the end is still expected there,
  // with the error reported over that whole span.
  const Case cases[] = {
      {"32 KiB good", 0x8000, 0x8000, 0, 0x9FFF, "good: the words of 0x2000-0x9FFF sum to 0"},
      {"32 KiB off", 0x8000, 0x8000, 0x0123, 0x9FFF,
       "off by 0x0123: the words of 0x2000-0x9FFF sum to 0x0123, not 0"},
      {"32 KiB good in 56 KiB", 0x8000, 0xE000, 0, 0x9FFF,
       "good: the words of 0x2000-0x9FFF sum to 0"},
      {"48 KiB good in 56 KiB", 0xC000, 0xE000, 0, 0xDFFF,
       "good: the words of 0x2000-0xDFFF sum to 0"},
      {"48 KiB off in 56 KiB", 0xC000, 0xE000, 0xFFFF, 0xDFFF,
       "off by 0xFFFF: the words of 0x2000-0xDFFF sum to 0xFFFF, not 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = rom_8061(c.rom, c.off);
    // This fill changes the sum, so a good 32 KiB ROM does not come out at the later ends too:
    // 0x2000 words of 0x5A5A add 0x4000 modulo 0x10000 by 0xDFFF, and 0x3000 words add 0xE000 by
    // 0xFFFF.
    bytes.resize(c.image, 0x5A);
    const BankWindow window = window_of(bytes);
    EXPECT_EQ(checksum_end_8061(window), c.last) << c.name;
    const Checksum checksum = checksum_8061(window, checksum_end_8061(window));
    EXPECT_EQ(checksum.sum, c.off) << c.name;
    EXPECT_EQ(checksum_text(checksum), c.text) << c.name;
  }
}

TEST(Checksum, The8065SumTakesEachBanksOwnSpan) {
  // Every bank's counted words sum to its number; the words past each bank's
  // span would add 0x1000 each if they were counted.
  std::vector<std::vector<std::uint8_t>> blocks;
  std::vector<NumberedWindow> windows;
  const std::pair<int, std::uint32_t> spans[] = {
      {8, 0xFFFF}, {0, 0xFFFF}, {9, 0xFEFF}, {1, 0xDFFF}};
  for (const auto& [bank, last] : spans) {
    std::vector<std::uint8_t> bytes(0xE000, 0x00);
    // Sets the high byte of the first word past the span, which makes that word 0x1000: for bank 1
    // the index is 0xE000 - 0x2000 + 1 = 0xC001. A bank that runs to 0xFFFF has no word past its
    // span.
    if (last < 0xFFFF) bytes[last + 1 - 0x2000 + 1] = 0x10;
    // The low byte of the word at 0x2010. The rest of the span is zero, so the bank's sum is its
    // number.
    bytes[0x10] = static_cast<std::uint8_t>(bank);
    blocks.push_back(bytes);
  }
  // The windows are taken from the stored blocks, since the local `bytes` of the loop above is
  // gone after each round.
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    windows.push_back({spans[k].first, window_of(blocks[k])});
  }
  const Checksum all = checksum_8065(windows);
  // 18 is the 0x0012 of the text below. Counting the words past the spans of banks 9 and 1 would
  // give 0x2012.
  EXPECT_EQ(all.sum, 8 + 0 + 9 + 1);
  EXPECT_EQ(checksum_text(all),
            "off by 0x0012: the words of bank 8 0x2000-0xFFFF, bank 0 0x2000-0xFFFF, bank 9 "
            "0x2000-0xFEFF, bank 1 0x2000-0xDFFF sum to 0x0012, not 0");
  // Bank 8 alone; other bank numbers take no part.
  windows = {{8, window_of(blocks[0])}, {2, window_of(blocks[1])}};
  EXPECT_EQ(checksum_8065(windows).sum, 8);
}

TEST(RomEnd, FillOrRepeatsAboveASmallerRomEndIt) {
  enum class Above { PAGE_NUMBERS, REPEAT, ERASED, CODE_IN_FILL, NOTHING };
  struct Case {
    const char* name;
    Above above;
    std::uint16_t off;  // the ROM's checksum
    std::uint32_t end;  // expected first offset past the ROM
  };
  // With 0x7777 the checksum cannot help: page numbers and a repeat must show the ROM's end by
  // themselves, while 0xFF bytes show it where the ROM sums to 0. An end of 0x10000 means that
  // nothing was cut off.
  const Case cases[] = {
      {"page numbers", Above::PAGE_NUMBERS, 0x7777, 0xA000},
      {"repeat", Above::REPEAT, 0x7777, 0xA000},
      {"erased, checksum good", Above::ERASED, 0, 0xA000},
      {"erased, checksum off", Above::ERASED, 0x7777, 0x10000},
      {"a routine in the fill", Above::CODE_IN_FILL, 0, 0x10000},
      {"nothing above", Above::NOTHING, 0, 0xA000},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = rom_8061(0x8000, c.off);
    for (std::uint32_t address = 0xA000; address < 0x10000 && c.above != Above::NOTHING;
         ++address) {
      const std::uint8_t page = static_cast<std::uint8_t>(address >> 8);
      // The ROM's own byte 32 KiB lower: 0xA000 takes index 0 and 0xFFFF takes index 0x5FFF, so
      // the index stays inside the 0x8000 bytes of the ROM.
      const std::uint8_t repeated = bytes[address - 0x8000 - 0x2000];
      bytes.push_back(c.above == Above::REPEAT ? repeated : c.above == Above::ERASED ? 0xFF : page);
    }
    if (c.above == Above::CODE_IN_FILL) {
      // LDW R40,#0x1234 and RET, in the middle of page 0xC1. Five bytes that break the pattern
      // keep the whole image, although the ROM's checksum is good.
      const std::uint8_t routine[] = {0xA1, 0x34, 0x12, 0x40, 0xF0};
      std::copy(std::begin(routine), std::end(routine), bytes.begin() + (0xC123 - 0x2000));
    }
    const RomEnd rom = find_rom_end(window_of(bytes));
    EXPECT_EQ(rom.end, c.end) << c.name;
    // With nothing above the ROM the end is 0xA000 as well, but there it is the end of the window
    // and not a find.
    EXPECT_EQ(rom.found(), c.end == 0xA000 && c.above != Above::NOTHING) << c.name;
  }
}

TEST(RomEnd, TheLayoutEndsTheBankWithTheRomAndSaysSo) {
  std::vector<std::uint8_t> bytes = rom_8061(0x8000);
  for (std::uint32_t address = 0xA000; address < 0x10000; ++address) {
    bytes.push_back(static_cast<std::uint8_t>(address >> 8));
  }
  // The image is 64 KiB without the first 8 KiB: 0x8000 bytes of ROM and 0x6000 of fill, which is
  // the 96 pages of 256 bytes in the finding. The checksum comes out good where it stops with the
  // ROM.
  const Layout layout = detect_layout(bytes, {});
  ASSERT_EQ(layout.banks.size(), 1u);
  EXPECT_EQ(layout.banks[0].size, 0x8000u);
  EXPECT_TRUE(layout.checksum.good());
  const bool said = std::any_of(layout.findings.begin(), layout.findings.end(), [](auto& line) {
    return line ==
           "rom of 32 KiB, ends at 0x9FFF: above it 96 pages of open-bus fill, listed as ignore "
           "and not traced";
  });
  EXPECT_TRUE(said) << ::testing::PrintToString(layout.findings);
}

std::vector<std::uint8_t> random_bytes(std::size_t size) {
  // The seed is fixed and the standard defines this generator's output, so a verdict on these
  // bytes can be repeated on another machine.
  std::mt19937 generator(15);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

std::vector<std::uint8_t> repeated(const std::vector<std::uint8_t>& bytes, int times) {
  std::vector<std::uint8_t> all;
  for (int k = 0; k < times; ++k) all.insert(all.end(), bytes.begin(), bytes.end());
  return all;
}

std::vector<std::uint8_t> padded(std::vector<std::uint8_t> bytes, std::size_t size) {
  // The parameter is a copy, so the caller's ROM stays as it was for the next case. A `size` below
  // the length would cut the bytes instead of padding them.
  bytes.resize(size, 0xFF);
  return bytes;
}

// "Sure" only where the bytes show it; one bank however it is padded or repeated.
TEST(Verdict, SureOnlyWithEvidenceAndOneBankHoweverPadded) {
  const std::vector<std::uint8_t> rom56 = rom_8061(0xE000);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    Cpu cpu;
    Certainty cpu_certainty;
    std::size_t banks;
    Certainty layout_certainty;
    const char* why;  // a finding that says why
  };
  // The random images still get a CPU and a bank count, but marked as guessed: 256 KiB is taken as
  // four banks. Sizes in the findings are those of the file, such as 2 * 57344 = 114688 for the
  // ROM held twice.
  const Case cases[] = {
      {"one byte",
       {0x42},
       Cpu::I8061,
       Certainty::GUESSED,
       1,
       Certainty::GUESSED,
       "cpu guessed: no reset jump at 0x2000 shows the code"},
      {"random 56 KiB", random_bytes(0xE000), Cpu::I8061, Certainty::GUESSED, 1, Certainty::GUESSED,
       "cpu guessed: no reset jump at 0x2000 shows the code"},
      {"random 256 KiB", random_bytes(0x40000), Cpu::I8065, Certainty::GUESSED, 4,
       Certainty::GUESSED,
       "cpu 8065 guessed: the image is larger than one bank, but no reset jump and far jumps or "
       "calls show banks"},
      {"56 KiB", rom56, Cpu::I8061, Certainty::SURE, 1, Certainty::SURE, nullptr},
      {"56 KiB padded to 64 KiB", padded(rom56, 0x10000), Cpu::I8061, Certainty::SURE, 1,
       Certainty::SURE, nullptr},
      {"56 KiB padded to 128 KiB", padded(rom56, 0x20000), Cpu::I8061, Certainty::SURE, 1,
       Certainty::SURE, "131072 bytes: one bank of 56 KiB padded with 0xFF, the padding not read"},
      {"56 KiB padded to 192 KiB", padded(rom56, 0x30000), Cpu::I8061, Certainty::SURE, 1,
       Certainty::SURE, "196608 bytes: one bank of 56 KiB padded with 0xFF, the padding not read"},
      {"56 KiB twice", repeated(rom56, 2), Cpu::I8061, Certainty::SURE, 1, Certainty::SURE,
       "114688 bytes: 56 KiB repeated 2 times, read once"},
      {"32 KiB four times", repeated(rom_8061(0x8000), 4), Cpu::I8061, Certainty::SURE, 1,
       Certainty::SURE, "131072 bytes: 32 KiB repeated 4 times, read once"},
  };
  for (const Case& c : cases) {
    const Layout layout = detect_layout(c.bytes, {});
    EXPECT_EQ(layout.cpu, c.cpu) << c.name;
    EXPECT_EQ(layout.cpu_certainty, c.cpu_certainty) << c.name;
    ASSERT_EQ(layout.banks.size(), c.banks) << c.name;
    EXPECT_EQ(layout.certainty, c.layout_certainty) << c.name;
    // A single bank has to be read from the start of the file, not from a later copy.
    if (c.banks == 1) {
      EXPECT_EQ(layout.banks[0].file_offset, 0u) << c.name;
    }
    // A null `why` leaves the findings unchecked. Otherwise one finding must equal the text in
    // full, so a change of wording in the scanner has to be made here too.
    if (c.why != nullptr) {
      EXPECT_NE(std::find(layout.findings.begin(), layout.findings.end(), c.why),
                layout.findings.end())
          << c.name;
    }
  }
}

}  // namespace
}  // namespace ostrak::scan
