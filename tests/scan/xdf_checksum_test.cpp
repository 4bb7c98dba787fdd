// The checksum steps of a written definition: run as a tuning editor runs
// them after a value changed, they bring the ROM's sum back to 0; written,
// they read back element by element; imported again, they are kept and none
// are added.

#include "scan/write/xdf_checksum.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/xdf_writer.h"
#include "scan/write/xdf_export.h"

namespace ostrak::scan {
namespace {

// Where one 8061 bank's bytes start in the image file. The layout gives each bank addresses 0x2000
// to 0xFFFF, so file_offset is where the bank's address 0x2000 lies.
struct Bank {
  int bank;
  std::uint32_t file_offset;
};

// Every bank gets 0xE000 bytes from address 0x2000 on. With bank 8 at file offset 0x22000, address
// 0x8200A lies at 0x2200A. The size is passed separately because the banks may leave gaps in the
// file.
definition::ImageLayout layout_of(const std::vector<Bank>& banks, std::uint32_t size) {
  definition::ImageLayout layout;
  layout.image_size = size;
  for (const Bank& bank : banks)
    layout.spans.push_back({bank.bank, bank.file_offset, 0xE000, 0x2000});
  return layout;
}

// A checksum whose balancing word is always at address 0x8200A. word_offset must agree with the
// layout: bank 8's file offset plus 0xA.
RomChecksum checksum_over(const std::vector<SummedSpan>& spans, std::uint32_t word_offset) {
  RomChecksum checksum;
  checksum.found = true;
  checksum.routine = 0x82100;
  checksum.sum.spans = spans;
  checksum.balance = BalancingWord{0x8200A, word_offset, 0, 0};
  return checksum;
}

// What the editor does with the steps: each sums its range's words and
// stores the sum, or its two's complement, as a word.
void run_steps(std::vector<std::uint8_t>& file,
               const std::vector<definition::ChecksumStep>& steps) {
  for (const definition::ChecksumStep& step : steps) {
    std::uint32_t sum = 0;
    // step.last is the last byte itself, so 0x0 to 0x9 gives five words. The 32-bit sum may wrap
    // without harm, since only its low 16 bits are stored.
    for (std::uint32_t at = step.first; at + 1 <= step.last; at += 2)
      sum += static_cast<std::uint32_t>(file[at] | file[at + 1] << 8);
    // Unsigned negation keeps the low 16 bits right: 0x12345 becomes 0xFFFEDCBB, and the stored
    // 0xDCBB plus 0x2345 is 0x10000, which is 0 as a word.
    if (step.negate) sum = 0u - sum;
    // The store comes after the whole range is summed, because the range may hold the stored word
    // itself. A later step then sums what this one left there, so the steps must run in order.
    file[step.store] = static_cast<std::uint8_t>(sum);
    file[step.store + 1] = static_cast<std::uint8_t>(sum >> 8);
  }
}

// The sum worked out independently of the steps, from the bank addresses. Each span must lie
// inside a bank of the layout, as the file offset is dereferenced unchecked.
std::uint16_t rom_sum(const std::vector<std::uint8_t>& file, const definition::ImageLayout& layout,
                      const std::vector<SummedSpan>& spans) {
  std::uint32_t sum = 0;
  for (const SummedSpan& span : spans) {
    const std::uint32_t first =
        *definition::file_offset_of(layout, bank_base(span.bank) + span.first);
    for (std::uint32_t k = 0; k < span.last - span.first; k += 2)
      sum += static_cast<std::uint32_t>(file[first + k] | file[first + k + 1] << 8);
  }
  // Carries above 16 bits are dropped, so a total of 0x30000 counts as 0.
  return static_cast<std::uint16_t>(sum);
}

TEST(ChecksumSteps, RunByTheEditorTheyBringTheSumBackToZero) {
  struct Case {
    const char* name;
    std::vector<Bank> banks;
    std::vector<SummedSpan> spans;
    std::uint32_t word;  // file offset of the balancing word
    std::size_t steps;
  };
  const Case cases[] = {
      {"one range of one bank", {{8, 0}}, {{8, 0x2000, 0x9FFF}}, 0xA, 2},
      {"two ranges of one bank", {{8, 0}}, {{8, 0x2000, 0x5FFF}, {8, 0x7000, 0x7FFF}}, 0xA, 4},
      {"four banks, on both sides of the word",
       {{0, 0x02000}, {1, 0x12000}, {8, 0x22000}, {9, 0x32000}},
       {{8, 0x2000, 0xFFFF}, {1, 0x2000, 0xDFFF}, {0, 0x2000, 0xFFFF}, {9, 0x2000, 0xFEFF}},
       0x2200A,
       8},
      {"the word first in its range", {{8, 0}}, {{8, 0x200A, 0x9FFF}, {8, 0xA000, 0xBFFF}}, 0xA, 3},
  };
  // The fixed seed makes each run repeat the same bytes. The generator runs on across the cases,
  // so each starts from other contents and another balancing word.
  std::mt19937 random(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const definition::ImageLayout layout = layout_of(c.banks, 0x40000);
    const ChecksumSteps steps = checksum_steps(checksum_over(c.spans, c.word), layout);
    ASSERT_EQ(steps.none, "");
    EXPECT_EQ(steps.steps.size(), c.steps);
    std::vector<std::uint8_t> file(layout.image_size);
    for (std::uint8_t& byte : file) byte = static_cast<std::uint8_t>(random());
    run_steps(file, steps.steps);
    EXPECT_EQ(rom_sum(file, layout, c.spans), 0);
    // A value changed: the steps balance it again, and the bytes outside the
    // sum, which a step's range takes in, stay as they are.
    const std::vector<std::uint8_t> before = file;
    // The offset lies in the balancing word's own range in every case, for example 0x123F when the
    // word is at 0xA. Flipping bits with a nonzero mask always changes the byte, so the old
    // balance cannot still hold.
    file[c.word + 0x1235] ^= 0x5A;
    run_steps(file, steps.steps);
    EXPECT_EQ(rom_sum(file, layout, c.spans), 0);
    for (std::size_t k = 0; k < file.size(); ++k) {
      // Partial sums pass through the balancing word alone, so only its two bytes and the changed
      // one may differ.
      if (k == c.word + 0x1235 || k == c.word || k == c.word + 1) continue;
      ASSERT_EQ(file[k], before[k]) << k;
    }
  }
}

TEST(ChecksumSteps, NoneWhereTheSumCannotBeTrusted) {
  const definition::ImageLayout layout = layout_of({{8, 0}}, 0xE000);
  RomChecksum assumed = checksum_over({{8, 0x2000, 0x9FFF}}, 0xA);
  assumed.found = false;
  assumed.sum.sum = 0x1234;
  EXPECT_EQ(checksum_steps(assumed, layout).none, "the ranges are assumed and do not sum to 0");
  RomChecksum unbalanced = checksum_over({{8, 0x2000, 0x9FFF}}, 0xA);
  unbalanced.balance.reset();
  EXPECT_EQ(checksum_steps(unbalanced, layout).none,
            "no word of the summed ranges is known to balance the sum");
  // The second range has an even length, 0x100 bytes, but starts at an odd address; the first
  // range alone is accepted in the test above.
  RomChecksum odd = checksum_over({{8, 0x2000, 0x9FFF}, {8, 0xA001, 0xA100}}, 0xA);
  EXPECT_EQ(checksum_steps(odd, layout).none,
            "a summed range is not whole words apart from the balancing word");
}

// Written: one XDFCHECKSUM a step, in the form tuning definitions use.
// Imported again: the definition's own checksum items stand, none is added.
TEST(ChecksumSteps, WrittenTheyReadBackAndAreKeptOnTheNextImport) {
  const definition::ImageLayout layout = layout_of({{8, 0}}, 0xE000);
  const RomChecksum checksum = checksum_over({{8, 0x2000, 0xBFFF}}, 0xA);
  // With no finds, the export holds the checksum steps alone.
  Calibration none;
  ExportInput input;
  input.image_name = "ecu.bin";
  input.layout = &layout;
  input.calibration = &none;
  input.checksum = &checksum;
  const DefinitionExport first = export_definition(input);
  EXPECT_EQ(export_summary(first),
            "0 tables, 0 functions, 0 constants (0 from the definitions, 0 found in the code); 2 "
            "checksum steps keep the ROM's sum at 0");
  const std::string xml = definition::write_definition(first.file);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str()));
  struct Expected {
    const char* title;
    const char* start;
    const char* end;
    const char* method;
  };
  // Step 1 stores the sum A of the words before 0xA into 0xA. Step 2 sums from 0xA on, giving A
  // plus the rest B, and stores the negative there: A - (A + B) + B is 0.
  const Expected expected[] = {{"ROM checksum, step 1 of 2", "0x0", "0x9", "0x0"},
                               {"ROM checksum, step 2 of 2", "0xA", "0x9FFF", "0x1"}};
  std::size_t k = 0;
  for (const pugi::xml_node& item : document.child("XDFFORMAT").children("XDFCHECKSUM")) {
    // Stops before a surplus element would index past the expected ones.
    ASSERT_LT(k, std::size(expected));
    const Expected& e = expected[k++];
    EXPECT_STREQ(item.attribute("flags").value(), "0x1");
    EXPECT_STREQ(item.child_value("title"), e.title);
    const pugi::xml_node region = item.child("REGION");
    std::vector<std::string> children;
    for (const pugi::xml_node& child : region.children()) children.push_back(child.name());
    EXPECT_EQ(children, (std::vector<std::string>{"datastart", "dataend", "datasizebits",
                                                  "storeaddress", "calculationmethod"}));
    EXPECT_STREQ(region.child_value("datastart"), e.start);
    EXPECT_STREQ(region.child_value("dataend"), e.end);
    EXPECT_STREQ(region.child_value("datasizebits"), "0x10");
    EXPECT_STREQ(region.child_value("storeaddress"), "0xA");
    EXPECT_STREQ(region.child_value("calculationmethod"), e.method);
  }
  // Without this count, a file with no checksum elements would pass the loop.
  EXPECT_EQ(k, 2u);

  const definition::ImportResult again =
      definition::import_definition_texts({{"w.xdf", xml}}, layout);
  ASSERT_TRUE(again.ok()) << again.error;
  input.import = &again.import;
  const DefinitionExport second = export_definition(input);
  EXPECT_TRUE(second.file.checksum.empty());
  // Equal text shows that the imported items are written back unchanged, though the export adds no
  // steps of its own.
  EXPECT_EQ(definition::write_definition(second.file), xml);
  EXPECT_NE(export_summary(second).find("; no checksum steps: the definitions' own checksum items "
                                        "are kept"),
            std::string::npos);
}

}  // namespace
}  // namespace ostrak::scan
