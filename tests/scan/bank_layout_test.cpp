/*
 * Builds synthetic ROM images, passes them to detect_layout and checks which bank number, file
 * offset and size each part of the image gets, with the CPU, the certainty, the warnings and the
 * findings. The four-bank tests vary block order, block size, fill, repeats and missing ends of
 * one image. The single-bank tests tell an 8061 from an 8065 by the code and vectors they plant.
 * An empty LayoutRequest leaves everything to detection, while banks or a CPU set in it take
 * precedence over what the image suggests.
 */
#include "scan/layout/bank_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

using testing::Assembler;
using testing::BankBytes;
using testing::join_blocks;

// The base class supplies the four banks and image(), which joins them in a given order.
// GoogleTest builds a new fixture for each test, so a test may alter its banks without affecting
// the others.
class FourBanks : public ::testing::Test, public testing::FourBankImage {};

// The bank number each block got, in file order.
std::vector<int> numbers_in_file_order(const Layout& layout) {
  // Sorts a copy, because layout.banks need not follow the file: with given banks it comes back
  // ordered by bank number.
  std::vector<BankPlacement> banks = layout.banks;
  std::sort(banks.begin(), banks.end(), [](const BankPlacement& a, const BankPlacement& b) {
    return a.file_offset < b.file_offset;
  });
  std::vector<int> numbers;
  for (const BankPlacement& bank : banks) numbers.push_back(bank.bank);
  return numbers;
}

TEST_F(FourBanks, EveryBlockOrderFullOrStrippedGivesTheSameBanks) {
  // The order has to start ascending: next_permutation stops after the highest arrangement, so a
  // later start would skip some of the 24. Each one is tried in two forms, which makes the 48
  // layouts counted at the end.
  std::array<int, 4> order = {0, 1, 8, 9};
  int layouts = 0;
  do {
    for (const bool stripped : {false, true}) {
      const std::vector<std::uint8_t> bytes = image(order, stripped);
      const Layout layout = detect_layout(bytes, {});
      const std::string context = "order " + std::to_string(order[0]) + std::to_string(order[1]) +
                                  std::to_string(order[2]) + std::to_string(order[3]) +
                                  (stripped ? " stripped" : "");
      EXPECT_EQ(numbers_in_file_order(layout), std::vector<int>(order.begin(), order.end()))
          << context;
      EXPECT_EQ(layout.cpu, Cpu::I8065) << context;
      EXPECT_EQ(layout.certainty, Certainty::SURE) << context;
      EXPECT_TRUE(layout.warnings.empty()) << context;
      // A full block is 64 KiB with its bank 0x2000 bytes in, and a stripped block is the 56 KiB
      // bank alone. Both forms must therefore give the same bank size but different offsets.
      const std::uint32_t block = stripped ? 0xE000 : 0x10000;
      for (const BankPlacement& bank : layout.banks) {
        EXPECT_EQ(bank.size, 0xE000u) << context;
        EXPECT_EQ(bank.file_offset % block, stripped ? 0u : 0x2000u) << context;
      }
      ++layouts;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(layouts, 48);
}

TEST_F(FourBanks, BlockThatNothingReachesGetsASpareNumberAndTheLayoutIsGuessed) {
  // Bank 1's stubs now go to bank 0: no far jump lands in the block of bank 1.
  for (std::uint32_t k = 1; k < 40; k += 3) {
    Assembler(banks[8], 0x2060 + 5 * k).rombnk(0).ljmp(0x3000);
  }
  const Layout layout = detect_layout(image({9, 8, 1, 0}, false), {});
  // The block still gets 1, the one number of the four that the other blocks leave over. That is a
  // conclusion by elimination, hence the lower certainty below.
  EXPECT_EQ(numbers_in_file_order(layout), (std::vector<int>{9, 8, 1, 0}));
  EXPECT_EQ(layout.certainty, Certainty::GUESSED);
  const bool reported = std::any_of(
      layout.findings.begin(), layout.findings.end(),
      [](const std::string& finding) { return finding.find("guessed") != std::string::npos; });
  EXPECT_TRUE(reported);
}

TEST_F(FourBanks, TwoBlocksAreBankEightAndTheBankItsFarJumpsReach) {
  for (const bool stripped : {false, true}) {
    // Bank 9 is put first, so taking the first block for bank 8 would fail.
    std::vector<std::uint8_t> bytes = join_blocks({&banks[9], &banks[8]}, stripped);
    const Layout layout = detect_layout(bytes, {});
    EXPECT_EQ(numbers_in_file_order(layout), (std::vector<int>{9, 8})) << stripped;
    EXPECT_EQ(layout.cpu, Cpu::I8065);
  }
}

TEST_F(FourBanks, ExtraBytesAtTheEndAreReportedAndLeftUnread) {
  std::vector<std::uint8_t> bytes = image({0, 1, 8, 9}, false);
  // 100 bytes are far too few for another block, so the four banks must come out as if the tail
  // were absent.
  bytes.resize(bytes.size() + 100, 0xFF);
  const Layout layout = detect_layout(bytes, {});
  EXPECT_EQ(numbers_in_file_order(layout), (std::vector<int>{0, 1, 8, 9}));
  ASSERT_EQ(layout.warnings.size(), 1u);
  EXPECT_NE(layout.warnings[0].find("100 bytes at its end"), std::string::npos);
}

// A dump of a larger chip: the four banks and whole blocks of fill after
// them, or the four banks twice, in 64 or 56 KiB blocks. The fill or the
// copy is no bank.
TEST_F(FourBanks, PaddingAndRepeatsAfterTheBanksAreNoBanks) {
  const std::vector<std::uint8_t> four = image({0, 1, 8, 9}, false);
  std::vector<std::uint8_t> padded = four;
  // 0x80000 is also the size of the doubled image below, so size alone cannot tell fill from a
  // repeat.
  padded.resize(0x80000, 0xFF);
  std::vector<std::uint8_t> twice = four;
  twice.insert(twice.end(), four.begin(), four.end());
  const std::vector<std::uint8_t> stripped = image({8, 9, 0, 1}, true);
  // Twice 224 KiB is 448 KiB, which is eight blocks of 56 KiB but also seven of 64 KiB. The
  // contents have to settle the block size.
  std::vector<std::uint8_t> stripped_twice = stripped;
  stripped_twice.insert(stripped_twice.end(), stripped.begin(), stripped.end());
  std::vector<std::uint8_t> stripped_padded = stripped;
  // Four stripped banks filled up to 0x40000 are as long as four full blocks. The fill of 32 KiB
  // is no whole block here, nor are the 16 KiB of zeros below.
  stripped_padded.resize(0x40000, 0xFF);
  std::vector<std::uint8_t> stripped_zeros = stripped;
  stripped_zeros.resize(0x3C000, 0x00);
  struct Case {
    const char* name;
    // A reference, so the vectors above must outlive the cases.
    const std::vector<std::uint8_t>& bytes;
    std::vector<int> numbers;
    const char* why;
  };
  const Case cases[] = {
      {"padded to 512 KiB",
       padded,
       {0, 1, 8, 9},
       "524288 bytes: 4 blocks of 64 KiB padded with 0xFF, the padding not read"},
      {"twice", twice, {0, 1, 8, 9}, "524288 bytes: 256 KiB repeated 2 times, read once"},
      {"stripped, twice",
       stripped_twice,
       {8, 9, 0, 1},
       "458752 bytes: 224 KiB repeated 2 times, read once"},
      {"stripped, padded to 256 KiB",
       stripped_padded,
       {8, 9, 0, 1},
       "262144 bytes: 4 blocks of 56 KiB padded with 0xFF, the padding not read"},
      {"stripped, padded with zeros to 240 KiB",
       stripped_zeros,
       {8, 9, 0, 1},
       "245760 bytes: 4 blocks of 56 KiB padded with 0x00, the padding not read"},
  };
  for (const Case& c : cases) {
    const Layout layout = detect_layout(c.bytes, {});
    EXPECT_EQ(numbers_in_file_order(layout), c.numbers) << c.name;
    EXPECT_EQ(layout.certainty, Certainty::SURE) << c.name;
    EXPECT_TRUE(layout.warnings.empty()) << c.name << ::testing::PrintToString(layout.warnings);
    // The finding is compared as a whole string, so a change to its wording or numbers must be
    // made here too.
    EXPECT_NE(std::find(layout.findings.begin(), layout.findings.end(), c.why),
              layout.findings.end())
        << c.name << ::testing::PrintToString(layout.findings);
  }
}

// A dump cut short in its last bank keeps that bank, as far as it goes; one
// that holds too little of it leaves the bank out.
TEST_F(FourBanks, ADumpCutShortInItsLastBankReadsThatBankAsFarAsItGoes) {
  struct Case {
    const char* name;
    bool stripped;
    std::size_t cut;  // bytes missing at the end
    std::vector<int> numbers;
    std::uint32_t last_size;  // of the bank at the highest file offset
    const char* warning;
  };
  // Cutting 0x400 bytes leaves 0xE000 - 0x400 = 0xDC00 = 56320 bytes of the last bank. Cutting
  // 0xA000 from a full block leaves 0x6000 = 24576, of which 0x2000 lie before the bank. That
  // block is dropped, and bank 8, complete, becomes the last.
  const Case cases[] = {
      {"1 KiB short",
       false,
       0x400,
       {0, 1, 8, 9},
       0xDC00,
       "the image ends inside its last block: the bank at file offset 0x32000 holds only 56320 "
       "of its 57344 bytes"},
      {"stripped, 1 KiB short",
       true,
       0x400,
       {0, 1, 8, 9},
       0xDC00,
       "the image ends inside its last block: the bank at file offset 0x2A000 holds only 56320 "
       "of its 57344 bytes"},
      {"40 KiB short",
       false,
       0xA000,
       {0, 1, 8},
       0xE000,
       "the image size is no whole number of banks: 24576 bytes at its end are not read"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = image({0, 1, 8, 9}, c.stripped);
    bytes.resize(bytes.size() - c.cut);
    const Layout layout = detect_layout(bytes, {});
    EXPECT_EQ(numbers_in_file_order(layout), c.numbers) << c.name;
    const auto last = std::max_element(layout.banks.begin(), layout.banks.end(),
                                       [](const BankPlacement& a, const BankPlacement& b) {
                                         return a.file_offset < b.file_offset;
                                       });
    // max_element returns end() for an empty list, so this has to stop the test before last is
    // dereferenced.
    ASSERT_NE(last, layout.banks.end()) << c.name;
    EXPECT_EQ(last->size, c.last_size) << c.name;
    EXPECT_EQ(layout.warnings, std::vector<std::string>{c.warning}) << c.name;
  }
}

TEST_F(FourBanks, GivenBanksAndCpuOverrideDetection) {
  const std::vector<std::uint8_t> bytes = image({0, 1, 8, 9}, false);
  LayoutRequest request;
  // The fields are bank number, file offset and size, where a size of 0 is replaced by what the
  // image holds from that offset, up to 0xE000. The image is 0x40000 bytes long, so the offset of
  // bank 2 lies past its end.
  request.banks = {{8, 0x02000, 0}, {1, 0x3F000, 0}, {2, 0x50000, 0}};
  request.cpu = Cpu::I8061;
  const Layout layout = detect_layout(bytes, request);
  EXPECT_EQ(layout.certainty, Certainty::GIVEN);
  EXPECT_EQ(layout.cpu, Cpu::I8061);
  EXPECT_EQ(layout.cpu_certainty, Certainty::GIVEN);
  ASSERT_EQ(layout.banks.size(), 3u);
  // The result is ordered by bank number, not in the order of the request.
  EXPECT_EQ(layout.banks[0].bank, 1);
  EXPECT_EQ(layout.banks[0].size, 0x1000u);  // the image ends 4 KiB after the offset
  EXPECT_EQ(layout.banks[1].bank, 2);
  EXPECT_EQ(layout.banks[1].size, 0u);
  EXPECT_EQ(layout.banks[2].bank, 8);
  EXPECT_EQ(layout.banks[2].size, 0xE000u);
  // Short bank, missing bank, and a CPU that contradicts a multi-bank map.
  EXPECT_EQ(layout.warnings.size(), 3u);
}

TEST_F(FourBanks, The8061GivenForAFourBankImageReadsBankEightAlone) {
  LayoutRequest request;
  request.cpu = Cpu::I8061;
  // Bank 8 is placed last, so finding it takes more than reading the first block. Its offset is
  // three stripped blocks in.
  const Layout layout = detect_layout(image({9, 1, 0, 8}, true), request);
  ASSERT_EQ(layout.banks.size(), 1u);
  EXPECT_EQ(layout.banks[0].bank, 8);
  EXPECT_EQ(layout.banks[0].file_offset, 3 * 0xE000u);
  EXPECT_EQ(layout.cpu, Cpu::I8061);
}

// One bank: an 8061 whose reset jumps to 0x2020 or whose upper "vectors" are
// code, or an 8065 whose forty vectors all lead to code.
BankBytes single_bank(Cpu cpu, std::uint32_t reset_target) {
  BankBytes bank;
  // The reset entry at 0x2000 jumps to reset_target. For an 8065 the target must lie past the
  // forty vectors, which fill 0x2010 to 0x205F, or the code written there at the end would
  // overwrite some of them.
  Assembler(bank, 0x2000).nop().di().sjmp(reset_target);
  const std::uint32_t vectors = cpu == Cpu::I8061 ? 8 : 40;
  Assembler handler(bank, 0x3000);
  for (std::uint32_t k = 0; k < vectors; ++k) {
    // The vector has to be stored before the handler is emitted, since here() moves on with each
    // instruction. This gives every vector a handler of its own.
    bank.put_word(0x2010 + 2 * k, handler.here());
    handler.ldw(0x30, k).retei();
  }
  // Code right after the 8061's table: as words these point nowhere useful.
  if (cpu == Cpu::I8061) Assembler(bank, 0x2020).ldw(0x10, 0x0F00).ldw(0x40, 0xFFFF).sjmp(0x2020);
  // Written last on purpose: with a target of 0x2020 it replaces the start of the code just placed
  // there.
  Assembler(bank, reset_target).ldw(0x20, 0x0F00).sjmp(reset_target);
  return bank;
}

TEST(SingleBank, SizeAndContentGiveTheWindowAndTheCpu) {
  struct Case {
    const char* name;
    Cpu cpu;
    std::uint32_t reset_target;
    std::size_t size;       // bytes of the image
    std::uint32_t leading;  // erased bytes before offset 0x2000
    std::uint32_t expected_offset;
  };
  // In the 40 KiB case the reset goes to 0x2400, as for an 8065, so the jump target alone cannot
  // identify the CPU and the words after the eighth vector have to.
  const Case cases[] = {
      {"8061 32 KiB", Cpu::I8061, 0x2020, 0x8000, 0, 0},
      {"8061 56 KiB", Cpu::I8061, 0x2020, 0xE000, 0, 0},
      {"8061 64 KiB", Cpu::I8061, 0x2020, 0x10000, 0x2000, 0x2000},
      {"8061 40 KiB, reset past the table", Cpu::I8061, 0x2400, 0xA000, 0, 0},
      {"8065 56 KiB", Cpu::I8065, 0x2400, 0xE000, 0, 0},
      {"8065 64 KiB", Cpu::I8065, 0x2400, 0x10000, 0x2000, 0x2000},
  };
  for (const Case& c : cases) {
    const BankBytes bank = single_bank(c.cpu, c.reset_target);
    std::vector<std::uint8_t> bytes(c.leading, 0xFF);
    bytes.insert(bytes.end(), bank.bytes().begin(), bank.bytes().end());
    // Cuts the image where the case is shorter than the data so far, and fills it with erased
    // bytes where it is longer.
    bytes.resize(c.size, 0xFF);
    const Layout layout = detect_layout(bytes, {});
    EXPECT_EQ(layout.cpu, c.cpu) << c.name;
    EXPECT_EQ(layout.cpu_certainty, Certainty::SURE) << c.name;
    EXPECT_EQ(layout.certainty, Certainty::SURE) << c.name;
    ASSERT_EQ(layout.banks.size(), 1u) << c.name;
    EXPECT_EQ(layout.banks[0].bank, 8) << c.name;
    EXPECT_EQ(layout.banks[0].file_offset, c.expected_offset) << c.name;
    // A bank is 56 KiB at most. The 32 KiB image gives 0x8000, and the 64 KiB one gives 0x10000 -
    // 0x2000 = 0xE000.
    EXPECT_EQ(layout.banks[0].size, std::min<std::size_t>(0xE000, c.size - c.leading)) << c.name;
  }
}

TEST(SingleBank, NoResetEntryIsAGuessWithAWarning) {
  // Even a single byte must yield one bank, numbered 8, instead of an empty layout.
  for (const std::size_t size : {std::size_t{1}, std::size_t{0x1234}, std::size_t{0x10000}}) {
    const std::vector<std::uint8_t> bytes(size, 0x00);
    const Layout layout = detect_layout(bytes, {});
    EXPECT_EQ(layout.certainty, Certainty::GUESSED) << size;
    ASSERT_EQ(layout.banks.size(), 1u);
    EXPECT_EQ(layout.banks[0].bank, 8);
    EXPECT_FALSE(layout.warnings.empty());
  }
}

TEST(SingleBank, CpuGivenAgainstClearEvidenceIsKeptWithAWarning) {
  const BankBytes bank = single_bank(Cpu::I8061, 0x2020);
  LayoutRequest request;
  // The image is built as an 8061, so this request contradicts it. The given CPU stands, and the
  // conflict shows up in the warning alone.
  request.cpu = Cpu::I8065;
  const Layout layout = detect_layout(bank.bytes(), request);
  EXPECT_EQ(layout.cpu, Cpu::I8065);
  ASSERT_EQ(layout.warnings.size(), 1u);
  EXPECT_EQ(layout.warnings[0], "--cpu 8065 given, but the image looks like an 8061");
}

}  // namespace
}  // namespace ostrak::scan
