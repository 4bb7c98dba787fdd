/*
 * Checks how interrupt vector tables are located in an image and turned into named entries. Each
 * test builds banks as BankBytes, copies them into a DisasmMemory with load(), and passes the bank
 * placements through vector_tables to find_entries. The entries come back with Reset first, then
 * the accepted vectors in table order, while rejected ones are reported as text in an optional
 * list.
 */
#include "scan/layout/vectors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

using testing::Assembler;
using testing::BankBytes;

void load(DisasmMemory& memory, int bank, const BankBytes& bytes) {
  // Bank bytes begin at 0x2000 within the bank, so the first byte of bank 8 lands at 0x82000.
  std::memcpy(memory.data() + (static_cast<std::uint32_t>(bank) << 16) + 0x2000,
              bytes.bytes().data(), bytes.bytes().size());
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(Entries, ResetThenEveryVectorThatLeadsIntoItsBank) {
  BankBytes bank8;
  BankBytes bank9;
  Assembler(bank8, 0x3000).ret();
  Assembler(bank8, 0x2060).ret();
  Assembler(bank9, 0x4000).ret();
  // Every vector first gets a target that holds a RET; the lines after the loop then change single
  // words, so each rejection has one cause.
  for (std::uint32_t k = 0; k < 40; ++k) {
    bank8.put_word(0x2010 + 2 * k, 0x3000);
    bank9.put_word(0x2010 + 2 * k, 0x4000);
  }
  bank8.put_word(0x2010 + 2 * 1, 0x1FFF);   // below the image
  bank8.put_word(0x2010 + 2 * 2, 0x2030);   // inside its own table
  bank8.put_word(0x2010 + 2 * 3, 0x5000);   // erased fill
  // The table takes 40 words from 0x2010, so its last word is at 0x205E and 0x2060 is the first
  // address a handler may use behind it. The RET placed there keeps it from counting as erased
  // fill.
  bank8.put_word(0x2010 + 2 * 39, 0x2060);  // just past the table: kept
  bank9.put_word(0x2010 + 2 * 4, 0x9000);   // past what the image holds of bank 9
  bank9.put_word(0x2010 + 2 * 5, 0x205E);   // the table's last word
  DisasmMemory memory;
  load(memory, 8, bank8);
  load(memory, 9, bank9);
  // Bank 9 holds 0x7000 bytes from 0x2000 and so ends at 0x8FFF, which puts the vector to 0x9000
  // one byte outside.
  const std::vector<BankPlacement> banks = {{8, 0x2000, 0xE000}, {9, 0x12000, 0x7000}};

  std::vector<std::string> skipped;
  const std::vector<Entry> entries =
      find_entries(memory, Cpu::I8065, banks, vector_tables(Cpu::I8065, banks), &skipped);
  EXPECT_EQ(skipped,
            (std::vector<std::string>{"I8_HSO_1 (1FFF)", "I8_HSO_2 (2030)", "I8_HSO_3 (5000)",
                                      "I9_HSO_4 (9000)", "I9_HSO_5 (205E)"}));
  // Reset, then 40 less 3 vectors from bank 8 and 40 less 2 from bank 9.
  ASSERT_EQ(entries.size(), 1u + 37u + 38u);
  EXPECT_EQ(entries[0].kind, EntryKind::RESET);
  EXPECT_EQ(entries[0].address, 0x82000u);
  EXPECT_EQ(entries[0].name, "Reset");
  EXPECT_EQ(entries[0].vector, 0u);
  EXPECT_EQ(entries[1].kind, EntryKind::VECTOR);
  EXPECT_EQ(entries[1].address, 0x83000u);
  EXPECT_EQ(entries[1].name, "I8_HSO_0");
  EXPECT_EQ(entries[1].vector, 0x82010u);
  // Vectors 1 to 3 were dropped, so number 4 follows number 0 directly.
  EXPECT_EQ(entries[2].name, "I8_HSO_4");
  EXPECT_EQ(entries[37].name, "I8_Software_9");
  EXPECT_EQ(entries[37].address, 0x82060u);
  EXPECT_EQ(entries[38].name, "I9_HSO_0");
  EXPECT_EQ(entries[38].address, 0x94000u);
  const std::vector<std::string> names = names_of(entries);
  for (const char* left_out : {"I8_HSO_1", "I8_HSO_2", "I8_HSO_3", "I9_HSO_4", "I9_HSO_5"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), left_out), 0) << left_out;
  }
}

TEST(Entries, The8061HasEightVectorsNamedWithoutABank) {
  BankBytes bank;
  for (std::uint32_t k = 0; k < 8; ++k) {
    // Each vector gets its own RET, so an address shows which word it came from: the last one, k =
    // 7, must give 0x83007.
    bank.put_word(0x2010 + 2 * k, 0x3000 + k);
    Assembler(bank, 0x3000 + k).ret();
  }
  DisasmMemory memory;
  load(memory, 8, bank);
  const std::vector<Entry> entries = find_entries(memory, Cpu::I8061, {{8, 0, 0xE000}},
                                                  vector_tables(Cpu::I8061, {{8, 0, 0xE000}}));
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"Reset", "I_HSO_2", "I_Timer_OVF", "I_AD_Rdy", "I_HSI_Data",
                                      "I_External", "I_HSO_1", "I_HSI_1", "I_HSI_0"}));
  EXPECT_EQ(entries[8].address, 0x83007u);
}

// A handler that begins with NOPs (0xFF) is code; a vector into erased
// bytes, however much looks like code after them, is not.
TEST(Entries, AHandlerMayBeginWithNops) {
  BankBytes bank;
  // All eight vectors start out valid, so only the words replaced below can end up in the skipped
  // list.
  for (std::uint32_t k = 0; k < 8; ++k) bank.put_word(0x2010 + 2 * k, 0x2F00);
  Assembler(bank, 0x2F00).retei();
  bank.put_word(0x2010, 0x3000);
  Assembler(bank, 0x3003).ldw(0x40, 1).retei();  // three NOPs before it
  bank.put_word(0x2012, 0x4000);
  Assembler(bank, 0x4010).ldw(0x40, 2).retei();  // sixteen erased bytes before it
  bank.put_word(0x2014, 0x5000);                 // erased bytes alone
  DisasmMemory memory;
  load(memory, 8, bank);
  std::vector<std::string> skipped;
  const std::vector<Entry> entries = find_entries(
      memory, Cpu::I8061, {{8, 0, 0xE000}}, vector_tables(Cpu::I8061, {{8, 0, 0xE000}}), &skipped);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "I_HSO_2");
  // The entry stays at the vector's target 0x3000 and does not move on to the first instruction
  // after the NOPs at 0x3003.
  EXPECT_EQ(entries[1].address, 0x83000u);
  EXPECT_EQ(skipped, (std::vector<std::string>{"I_Timer_OVF (4000)", "I_AD_Rdy (5000)"}));
}

TEST(Entries, TablesOnlyWhereTheImageHoldsThemWhole) {
  // A table of 40 words ends at 0x205F, so a bank needs 0x60 bytes from 0x2000. Bank 1 has exactly
  // that, bank 10 is one byte short, and bank 0 stops right before the table.
  const std::vector<BankPlacement> banks = {
      {0, 0, 0x10}, {1, 0, 0x60}, {8, 0, 0xE000}, {10, 0, 0x5F}};
  const std::vector<VectorTable> tables = vector_tables(Cpu::I8065, banks);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].start, 0x12010u);
  EXPECT_EQ(tables[0].words, 40u);
  EXPECT_EQ(tables[1].start, 0x82010u);
  // Eight words end at 0x201F, so 0x20 bytes are just enough here.
  EXPECT_EQ(vector_tables(Cpu::I8061, {{8, 0, 0x20}})[0].words, 8u);
  // The bank number is written as a hex digit, 10 giving A.
  EXPECT_EQ(entry_label(Cpu::I8065, 10, "HSI_0"), "IA_HSI_0");
  EXPECT_EQ(entry_label(Cpu::I8061, 8, "HSI_0"), "I_HSI_0");
}

}  // namespace
}  // namespace ostrak::scan
