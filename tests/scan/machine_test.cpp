#include "scan/calibration/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostrak::scan {
namespace {

constexpr std::uint32_t START = 0x82000;

// The flags a branch tests: known after a compare of known values; with the
// calibration's option, a carry that a CLC or an STC set is unknown, and the
// other flags stay as the compare left them.
TEST(Machine, KnowsTheWayABranchGoesOnlyWhileItsFlagsAreKnown) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> code;  // ends in the branch
    bool known;
  };
  // LDB R30,#5 then CMPB R30,#3: carry set (no borrow), not equal.
  const std::vector<std::uint8_t> compare = {0xB1, 0x05, 0x30, 0x99, 0x03, 0x30};
  const auto with = [&](std::initializer_list<std::uint8_t> tail) {
    std::vector<std::uint8_t> code = compare;
    code.insert(code.end(), tail);
    return code;
  };
  const Case cases[] = {
      {"JC after the compare", with({0xDB, 0x10}), true},
      {"JNE after the compare", with({0xD7, 0x10}), true},
      {"JC after a CLC", with({0xF8, 0xDB, 0x10}), false},
      {"JNC after an STC", with({0xF9, 0xD3, 0x10}), false},
      {"JNE after a CLC", with({0xF8, 0xD7, 0x10}), true},
  };
  for (const Case& c : cases) {
    DisasmMemory memory;
    std::copy(c.code.begin(), c.code.end(), memory.data() + START);
    const std::vector<LoadedRange> loaded = {{START, START + 0xDFFF}};
    MachineConfig config;
    config.memory = &memory;
    config.loaded = &loaded;
    config.options.carry_from_code = false;
    Machine machine(config);
    std::uint32_t pc = START;
    Machine::Outcome out;
    while (pc < START + c.code.size()) {
      out = machine.step(pc);
      ASSERT_TRUE(out.ok) << c.name;
      pc = out.next;
      if (out.other != 0) break;  // the branch
    }
    EXPECT_NE(out.other, 0u) << c.name;
    EXPECT_EQ(!out.unknown_branch, c.known) << c.name;
  }
}

}  // namespace
}  // namespace ostrak::scan
