/*
 * Pins the text of the jump/call report, including its blanks and empty lines. The tests put
 * references into one JumpCallTable through add(); report() then sorts that table and writes it
 * with the names the SymbolTable holds. The fixture is built anew for each test, so neither
 * references nor added symbols carry over.
 */
#include "decode/jump_call_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "decode/label_pass.h"
#include "directives/symbol_table.h"

namespace ostrak {
namespace {

const std::string HEAD =
    "\n"
    "******** Jump/Call Report *********\n"
    "  Legend:    -CA  reference is a 'call'\n"
    "             -JU  reference is an unconditional jump\n"
    "             -JC  reference is a conditional jump\n"
    "\n";

class JumpCallReport : public ::testing::Test {
 protected:
  JumpCallReport() { symbols.load_predefined_symbols(); }

  // The table takes the source before the type. Target and source are both plain 32-bit numbers,
  // so swapping them would still compile.
  void add(std::uint32_t target, RefType type, std::uint32_t source) {
    refs.add_jump_call_ref(target, source, type, err);
  }
  std::string report() {
    // References lie in the order they were added. Sorting by target, then source, brings those of
    // one target together, as the expected texts need.
    refs.sort();
    std::ostringstream out;
    write_jump_call_report(out, refs, symbols);
    return out.str();
  }

  SymbolTable symbols;
  JumpCallTable refs;
  std::ostringstream err;
};

TEST_F(JumpCallReport, NoReferenceGivesTheHeadAndOneEmptyLine) {
  EXPECT_EQ(report(), HEAD + "\n");
}

TEST_F(JumpCallReport, WorkedExample) {
  add(0x02028, REF_JUMP, 0x2200);
  add(0x02005, REF_CONDITIONAL, 0x2013);
  add(0x02028, REF_CONDITIONAL, 0x2015);
  // 20D0 is added first but has to come out last, alone on the second line after six sources in
  // ascending order.
  for (const std::uint32_t source :
       {0x20D0u, 0x2010u, 0x2030u, 0x2050u, 0x2070u, 0x2090u, 0x20B0u}) {
    add(0x02300, REF_CALL, source);
  }
  EXPECT_EQ(report(),
            HEAD +
                "\n"
                "\n"
                "**** References to: L02005\n"
                "    2013-JC \n"
                "\n"
                "**** References to: L02028\n"
                "    2015-JC     2200-JU \n"
                "\n"
                "**** References to: L02300\n"
                "    2010-CA     2030-CA     2050-CA     2070-CA     2090-CA     20B0-CA \n"
                "    20D0-CA \n");
}

TEST_F(JumpCallReport, SixReferencesFillOneLine) {
  for (std::uint32_t source = 0x3000; source < 0x3006; ++source) add(0x8000F, REF_JUMP, source);
  EXPECT_EQ(report(),
            HEAD +
                "\n"
                "\n"
                "**** References to: L8000F\n"
                "    3000-JU     3001-JU     3002-JU     3003-JU     3004-JU     3005-JU \n");
}

// A line that follows a full one is shorter: only its own references show.
TEST_F(JumpCallReport, ThirteenReferencesMakeThreeLines) {
  // 0x3000 to 0x300C are 13 sources, which gives lines of 6, 6 and 1.
  for (std::uint32_t source = 0x3000; source < 0x300D; ++source) add(0x4000, REF_CALL, source);
  add(0x4001, REF_JUMP, 0x5000);
  const std::string text = report();
  EXPECT_NE(text.find("    300C-CA \n\n**** References to: L04001\n    5000-JU \n"),
            std::string::npos)
      << text;
}

TEST_F(JumpCallReport, NamedTargetAndSourcesInTwoBanks) {
  ASSERT_EQ(symbols.add_symbol("Main_Loop", 0x12000), 0);
  // Sorting uses the full source address, so 0x02010 precedes 0x12010, but both print only their
  // low four digits as 2010.
  add(0x12000, REF_CALL, 0x12010);
  add(0x12000, REF_JUMP, 0x02010);
  add(0x02000, REF_CONDITIONAL, 0x02001);  // a name in bank 1 does not answer for bank 0
  EXPECT_EQ(report(), HEAD +
                          "\n"
                          "\n"
                          "**** References to: L02000\n"
                          "    2001-JC \n"
                          "\n"
                          "**** References to: Main_Loop\n"
                          "    2010-JU     2010-CA \n");
}

}  // namespace
}  // namespace ostrak
