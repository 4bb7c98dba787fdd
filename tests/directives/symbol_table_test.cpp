#include "directives/symbol_table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/console.h"

namespace ostrak {
namespace {

class SymbolTableTest : public ::testing::Test {
 protected:
  void SetUp() override { symbols.load_predefined_symbols(); }

  // Every name the walk yields for the address, as the emitter asks for them.
  std::vector<std::string> walk(std::uint32_t address) {
    std::vector<std::string> names;
    while (const auto name = symbols.next_symbol_at(address)) names.emplace_back(*name);
    return names;
  }

  SymbolTable symbols;
};

TEST(SymbolTableEmpty, AnswersNothing) {
  SymbolTable symbols;
  EXPECT_EQ(symbols.find_symbol(0), std::nullopt);
  EXPECT_EQ(symbols.next_symbol_at(0), std::nullopt);
}

TEST_F(SymbolTableTest, FindGivesTheFirstNameOfAnAddress) {
  EXPECT_EQ(symbols.size(), 38u);
  EXPECT_EQ(symbols.find_symbol(0x00), "Zero");
  EXPECT_EQ(symbols.find_symbol(0x04), "AD_Lo");
  EXPECT_EQ(symbols.find_symbol(0x05), "AD_Hi");
  EXPECT_EQ(symbols.find_symbol(0x22), "Alt_Stack");
  EXPECT_EQ(symbols.find_symbol(0x300), "Zero");
  EXPECT_EQ(symbols.find_symbol(0x01), std::nullopt);
  EXPECT_EQ(symbols.find_symbol(0x21), std::nullopt);

  // A later label never takes over an address that is already named.
  ASSERT_EQ(symbols.add_symbol("Timer_Copy", 0x04), 0);
  EXPECT_EQ(symbols.find_symbol(0x04), "AD_Lo");
  ASSERT_EQ(symbols.add_symbol("Reg_30", 0x30), 0);
  ASSERT_EQ(symbols.add_symbol("Reg_30_Again", 0x30), 0);
  EXPECT_EQ(symbols.find_symbol(0x30), "Reg_30");
}

TEST_F(SymbolTableTest, AddressesAreComparedWhole) {
  ASSERT_EQ(symbols.add_symbol("Far", 0x12000), 0);
  EXPECT_EQ(symbols.find_symbol(0x2000), std::nullopt);
  EXPECT_EQ(symbols.find_symbol(0x12000), "Far");
  symbols.rewind_symbols();
  EXPECT_TRUE(walk(0x2000).empty());
  EXPECT_EQ(walk(0x12000), std::vector<std::string>{"Far"});
}

TEST_F(SymbolTableTest, WalkYieldsTheNamesOfEachAddressInInsertionOrder) {
  symbols.rewind_symbols();
  EXPECT_EQ(walk(0x00), std::vector<std::string>{"Zero"});
  EXPECT_TRUE(walk(0x01).empty());
  EXPECT_EQ(walk(0x04), (std::vector<std::string>{"AD_Lo", "AD_Command"}));
  EXPECT_EQ(walk(0x05), (std::vector<std::string>{"AD_Hi", "Watchdog_Timer"}));
  // Asking for a lower address again neither answers nor moves the cursor.
  EXPECT_TRUE(walk(0x04).empty());
  EXPECT_EQ(walk(0x06), std::vector<std::string>{"Master_IO_Timer_Lo"});
}

TEST_F(SymbolTableTest, LabelBelowThePreviousOneIsFoundButNeverWalked) {
  ASSERT_EQ(symbols.add_symbol("Main", 0x82010), 0);
  ASSERT_EQ(symbols.add_symbol("Main_Alias", 0x82010), 0);
  ASSERT_EQ(symbols.add_symbol("Earlier", 0x82000), 0);
  ASSERT_EQ(symbols.add_symbol("Later", 0x82020), 0);
  ASSERT_EQ(symbols.add_symbol("", 0x82030), 0);

  symbols.rewind_symbols();
  for (std::uint32_t address = 0x82000; address <= 0x82040; ++address) {
    const std::vector<std::string> names = walk(address);
    switch (address) {
      case 0x82010:
        EXPECT_EQ(names, (std::vector<std::string>{"Main", "Main_Alias"}));
        break;
      case 0x82020:
        EXPECT_EQ(names, std::vector<std::string>{"Later"});
        break;
      case 0x82030:
        EXPECT_EQ(names, std::vector<std::string>{""});
        break;
      default:
        EXPECT_TRUE(names.empty()) << std::hex << address;
    }
  }
  EXPECT_EQ(symbols.find_symbol(0x82000), "Earlier");
  EXPECT_EQ(symbols.find_symbol(0x82030), "");
  // Past the last row every question is answered with nothing.
  EXPECT_EQ(symbols.next_symbol_at(0xFFFFF), std::nullopt);

  // A rewind starts the walk over from the predefined names.
  symbols.rewind_symbols();
  EXPECT_EQ(walk(0x20), std::vector<std::string>{"Stack"});
  EXPECT_EQ(walk(0x82010), (std::vector<std::string>{"Main", "Main_Alias"}));
}

// Sorted, the labels are walked whatever their order in the file; the names
// of one address keep the file's order, so the first still names it.
TEST_F(SymbolTableTest, SortedLabelsAreAllWalkedInAddressOrder) {
  struct Label {
    const char* name;
    std::uint32_t address;
  };
  const Label labels[] = {{"Last", 0x8FFFF},      {"Main", 0x82010}, {"Main_Alias", 0x82010},
                          {"Earlier", 0x82000},   {"Timer", 0x04},   {"Far", 0x12000},
                          {"Main_Third", 0x82010}};
  for (const Label& label : labels) ASSERT_EQ(symbols.add_symbol(label.name, label.address), 0);
  symbols.sort_labels();
  EXPECT_EQ(symbols.size(), 45u);

  symbols.rewind_symbols();
  // The register names stay in front of every label.
  EXPECT_EQ(walk(0x04), (std::vector<std::string>{"AD_Lo", "AD_Command"}));
  EXPECT_EQ(walk(0x20), std::vector<std::string>{"Stack"});
  EXPECT_EQ(walk(0x12000), std::vector<std::string>{"Far"});
  EXPECT_EQ(walk(0x82000), std::vector<std::string>{"Earlier"});
  EXPECT_EQ(walk(0x82010), (std::vector<std::string>{"Main", "Main_Alias", "Main_Third"}));
  EXPECT_EQ(walk(0x8FFFF), std::vector<std::string>{"Last"});

  // Lookups answer as before the sort.
  EXPECT_EQ(symbols.find_symbol(0x04), "AD_Lo");
  EXPECT_EQ(symbols.find_symbol(0x05), "AD_Hi");
  EXPECT_EQ(symbols.find_symbol(0x300), "Zero");
  EXPECT_EQ(symbols.find_symbol(0x82010), "Main");
  EXPECT_EQ(symbols.find_symbol(0x82000), "Earlier");
  EXPECT_EQ(symbols.find_symbol(0x8FFFF), "Last");
  EXPECT_EQ(symbols.find_symbol(0x82001), std::nullopt);
}

TEST_F(SymbolTableTest, NameLengthAndCapacity) {
  const std::string name33(33, 'a');
  EXPECT_EQ(symbols.add_symbol(name33, 0x82000), 0);
  EXPECT_EQ(symbols.find_symbol(0x82000), name33);
  EXPECT_EQ(symbols.add_symbol(std::string(34, 'b'), 0x82001), -12);
  EXPECT_EQ(symbols.find_symbol(0x82001), std::nullopt);

  // With the predefined names and the one above, 1961 more fill the table.
  for (std::uint32_t i = 0; i < 1961; ++i) {
    ASSERT_EQ(symbols.add_symbol(cformat("L%u", i), 0x90000 + i), 0) << i;
  }
  EXPECT_EQ(symbols.size(), SYMBOL_CAPACITY);
  EXPECT_EQ(symbols.add_symbol("Extra", 0xA0000), -11);
  // A full table is reported before a name that is too long.
  EXPECT_EQ(symbols.add_symbol(std::string(40, 'c'), 0xA0000), -11);
  EXPECT_EQ(symbols.size(), SYMBOL_CAPACITY);
  EXPECT_EQ(symbols.find_symbol(0xA0000), std::nullopt);
  EXPECT_EQ(symbols.find_symbol(0x90000 + 1960), "L1960");
}

}  // namespace
}  // namespace ostrak
