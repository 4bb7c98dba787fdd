#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scan/trace/trace.h"
#include "scan/trace_image.h"

namespace ostrak::scan {
namespace {

using test::call;
using test::jump;
using test::scall;
using test::sjmp;
using test::TraceImage;

// The 8061 way: the callee pops its return address, reads the bytes after
// the call through it and pushes it back advanced.
TEST(TraceArguments, PoppedReturnAddressSkipsTheBytesRead) {
  TraceImage image(Cpu::I8061);
  image.load_bank(8);
  image.put(0x82000, scall(0x82000, 0x82020));
  image.put(0x82002, {0x05, 0x07});        // two argument bytes
  image.put(0x82004, {0x17, 0x30, 0xF0});  // INCB R30; RET
  image.put(0x82020, {0xCC, 0x3E,          // POPW R3E
                      0xB2, 0x3F, 0x30,    // LDB R30,[R3E]+
                      0xB2, 0x3F, 0x31,    // LDB R31,[R3E]+
                      0xC8, 0x3E,          // PUSHW R3E
                      0xF0});              // RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.arguments.size(), 1u);
  const InlineArguments& arguments = result.arguments[0];
  EXPECT_EQ(arguments.call, 0x82000u);
  EXPECT_EQ(arguments.callee, 0x82020u);
  EXPECT_EQ(arguments.first, 0x82002u);
  EXPECT_EQ(arguments.count, 2u);
  EXPECT_EQ(arguments.widths, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_FALSE(result.is_code(0x82002));
  EXPECT_FALSE(result.is_code(0x82003));
  EXPECT_TRUE(result.starts_at(0x82004));
  EXPECT_TRUE(result.starts_at(0x82006));
}

// The 8065 way: the return address read and written back on the stack
// (above the flags the callee pushed first), here with a word argument.
TEST(TraceArguments, ReturnAddressEditedOnTheStack) {
  TraceImage image(Cpu::I8065);
  image.load_bank(8);
  image.put(0x82000, call(0x82000, 0x82030));
  image.put(0x82003, {0x34, 0x12});  // a word argument
  image.put(0x82005, {0xF0});
  image.put(0x82030, {0xF2,                    // PUSHP
                      0xA3, 0x20, 0x02, 0x3E,  // LDW R3E,2[SP]
                      0xA2, 0x3F, 0x32,        // LDW R32,[R3E]+
                      0xC3, 0x20, 0x02, 0x3E,  // STW R3E,2[SP]
                      0xF3, 0xF0});            // POPP; RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.arguments.size(), 1u);
  EXPECT_EQ(result.arguments[0].count, 2u);
  EXPECT_EQ(result.arguments[0].widths, (std::vector<std::uint8_t>{2}));
  EXPECT_TRUE(result.starts_at(0x82005));
  EXPECT_FALSE(result.is_code(0x82003));
}

// A helper the callee calls edits the callee's return address: the callee's
// callers skip the bytes, the helper's own call site skips none.
TEST(TraceArguments, HelperEditsItsCallersReturnAddress) {
  TraceImage image(Cpu::I8065);
  image.load_bank(8);
  image.put(0x82000, call(0x82000, 0x82040));
  image.put(0x82003, {0x07});  // one argument byte
  image.put(0x82004, {0xF0});
  image.put(0x82040, {0xF2});  // PUSHP
  image.put(0x82041, scall(0x82041, 0x82050));
  image.put(0x82043, {0xF3, 0xF0});            // POPP; RET
  image.put(0x82050, {0xA3, 0x20, 0x04, 0x3E,  // LDW R3E,4[SP]: the caller's return
                      0xB2, 0x3F, 0x30,        // LDB R30,[R3E]+
                      0xC3, 0x20, 0x04, 0x3E,  // STW R3E,4[SP]
                      0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.arguments.size(), 1u);
  EXPECT_EQ(result.arguments[0].call, 0x82000u);
  EXPECT_EQ(result.arguments[0].count, 1u);
  EXPECT_TRUE(result.starts_at(0x82004));
  EXPECT_TRUE(result.starts_at(0x82043));
}

// A count among the arguments says how many bytes follow; a DJNZ over a known
// count is followed to the end.
TEST(TraceArguments, CountedArgumentsFollowTheLoop) {
  TraceImage image(Cpu::I8061);
  image.load_bank(8);
  image.put(0x82000, scall(0x82000, 0x82040));
  image.put(0x82002, {0x41, 0x42, 0x43});  // three bytes copied
  image.put(0x82005, {0xF0});
  image.put(0x82040, {0xCC, 0x3E,          // POPW R3E
                      0xB1, 0x03, 0x3C,    // LDB R3C,#3
                      0xB2, 0x3F, 0x30,    // LDB R30,[R3E]+
                      0xE0, 0x3C, 0xFA,    // DJNZ R3C,-6
                      0xC8, 0x3E, 0xF0});  // PUSHW R3E; RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.arguments.size(), 1u);
  EXPECT_EQ(result.arguments[0].count, 3u);
  EXPECT_TRUE(result.starts_at(0x82005));
}

// A callee whose argument count depends on its argument bytes gets, at each
// call, the length those bytes give: one byte or two when bit 7 of the first
// is set; a count and then that many bytes or words. Where the count depends
// on something else, the caller's path ends after the call, with a warning.
TEST(TraceArguments, ArgumentCountsThatDependOnTheBytes) {
  const std::vector<std::uint8_t> one_or_two = {0xCC, 0x3E,         // POPW R3E
                                                0xB2, 0x3F, 0x30,   // LDB R30,[R3E]+
                                                0x37, 0x30, 0x03,   // JNB R30,7,+3
                                                0xB2, 0x3F, 0x31,   // LDB R31,[R3E]+
                                                0xC8, 0x3E, 0xF0};  // PUSHW R3E; RET
  const auto counted = [](std::uint8_t load) {
    return std::vector<std::uint8_t>{0xCC, 0x3E,         // POPW R3E
                                     0xB2, 0x3F, 0x3C,   // LDB R3C,[R3E]+
                                     load, 0x3F, 0x30,   // LDB/LDW R30,[R3E]+
                                     0xE0, 0x3C, 0xFA,   // DJNZ R3C,-6
                                     0xC8, 0x3E, 0xF0};  // PUSHW R3E; RET
  };
  const std::vector<std::uint8_t> on_a_register = {0xCC, 0x3E,         // POPW R3E
                                                   0x30, 0x40, 0x03,   // JNB R40,0,+3
                                                   0xB2, 0x3F, 0x31,   // LDB R31,[R3E]+
                                                   0xB2, 0x3F, 0x30,   // LDB R30,[R3E]+
                                                   0xC8, 0x3E, 0xF0};  // PUSHW R3E; RET
  struct Case {
    const char* name;
    std::vector<std::uint8_t> callee;
    std::vector<std::uint8_t> arguments;
    int count;  // -1: cannot tell
  };
  const Case cases[] = {
      {"bit 7 clear: one byte", one_or_two, {0x05}, 1},
      {"bit 7 set: two bytes", one_or_two, {0x81, 0x22}, 2},
      {"a count of bytes", counted(0xB2), {0x03, 0x11, 0x12, 0x13}, 4},
      {"a count of words", counted(0xA2), {0x02, 0x11, 0x12, 0x13, 0x14}, 5},
      {"on a register", on_a_register, {0x01, 0x02}, -1},
  };
  for (const Case& c : cases) {
    TraceImage image(Cpu::I8061);
    image.load_bank(8);
    image.put(0x82000, scall(0x82000, 0x82040));
    const std::uint32_t after = image.put(0x82002, c.arguments);
    image.put(after, {0x11, 0x32, 0xF0});  // CLRB R32; RET
    image.put(0x82040, c.callee);
    image.entry(0x82000);
    const TraceResult result = image.trace();
    if (c.count < 0) {
      EXPECT_TRUE(result.arguments.empty()) << c.name;
      EXPECT_FALSE(result.is_code(0x82002)) << c.name;
      EXPECT_TRUE(test::warned(result, "82000: cannot tell where the call returns")) << c.name;
      continue;
    }
    ASSERT_EQ(result.arguments.size(), 1u) << c.name;
    EXPECT_EQ(result.arguments[0].count, c.count) << c.name;
    EXPECT_TRUE(result.starts_at(after)) << c.name;
  }
}

// A callee that reads as many words as its caller put in a register: each
// call skips what its own count says (in either register a twin callee
// counts in); a call whose count the caller's code does not show ends the
// caller's path with a warning, and no count is taken for it.
TEST(TraceArguments, CountsTheCallerSetsInARegister) {
  const auto counted_in = [](std::uint8_t counter) {
    return std::vector<std::uint8_t>{0xCC, 0x3E,            // POPW R3E
                                     0xA2, 0x3F,    0x30,   // LDW R30,[R3E]+
                                     0xE0, counter, 0xFA,   // DJNZ counter,-6
                                     0xC8, 0x3E,    0xF0};  // PUSHW R3E; RET
  };
  struct Case {
    const char* name;
    std::uint8_t counter;
    std::vector<std::uint8_t> set_count;  // the caller's code before the call
    int count;                            // words; -1: cannot tell
  };
  const Case cases[] = {
      {"four words in R39", 0x39, {0xB1, 0x04, 0x39}, 4},              // LDB R39,#4
      {"one word in R39", 0x39, {0xB1, 0x01, 0x39}, 1},                // LDB R39,#1
      {"three words in R38", 0x38, {0xA1, 0x03, 0x00, 0x38}, 3},       // LDW R38,#3
      {"a count from RAM", 0x39, {0xB3, 0x01, 0x00, 0x01, 0x39}, -1},  // LDB R39,$100
  };
  for (const Case& c : cases) {
    TraceImage image(Cpu::I8061);
    image.load_bank(8);
    std::uint32_t at = image.put(0x82000, {0xB1, 0x07, c.counter});  // LDB counter,#7 first
    at = image.put(at, scall(at, 0x82080));
    at = image.put(at, std::vector<std::uint8_t>(14, 0x11));
    at = image.put(at, c.set_count);
    const std::uint32_t site = at;
    at = image.put(at, scall(at, 0x82080));
    const std::uint32_t first = at;
    const std::uint32_t after = at + (c.count < 0 ? 2u : 2u * static_cast<std::uint32_t>(c.count));
    image.put(first, std::vector<std::uint8_t>(after - first, 0x11));  // argument words
    image.put(after, {0x11, 0x32, 0xF0});                              // CLRB R32; RET
    image.put(0x82080, counted_in(c.counter));
    image.entry(0x82000);
    const TraceResult result = image.trace();
    const InlineArguments* here = nullptr;
    for (const InlineArguments& arguments : result.arguments) {
      if (arguments.call == site) here = &arguments;
    }
    if (c.count < 0) {
      EXPECT_EQ(here, nullptr) << c.name;
      EXPECT_FALSE(result.is_code(after)) << c.name;
      EXPECT_TRUE(test::warned(result, "cannot tell where the call returns")) << c.name;
      continue;
    }
    ASSERT_NE(here, nullptr) << c.name;
    EXPECT_EQ(here->count, 2 * c.count) << c.name;
    EXPECT_TRUE(result.starts_at(after)) << c.name;
    EXPECT_FALSE(result.is_code(first)) << c.name;
    EXPECT_TRUE(result.warnings.empty()) << c.name;
  }
}

// A routine that takes its return address off the stack while it clears
// memory in a long counted loop returns right after the call: the loop is
// run out at once, not step by step to the end of a budget.
TEST(TraceArguments, LongCountedLoopsAreNoReasonForDoubt) {
  TraceImage image(Cpu::I8061);
  image.load_bank(8);
  image.put(0x82000, scall(0x82000, 0x82040));
  image.put(0x82002, scall(0x82002, 0x82040));
  image.put(0x82004, {0x11, 0x32, 0xF0});  // CLRB R32; RET
  const std::vector<std::uint8_t> jnc = test::branch(0xD3, 0x8204D, 0x82046);
  image.put(0x82040, {0xCC, 0x3E,              // POPW R3E
                      0xA1, 0x12, 0x00, 0x30,  // LDW R30,#0012
                      0xC2, 0x31, 0x00,        // STW R0,[R30]+
                      0x89, 0x28, 0x03, 0x30,  // CMPW R30,#0328
                      jnc[0], jnc[1],          // JNC back to the store
                      0xC8, 0x3E, 0xF0});      // PUSHW R3E; RET
  image.entry(0x82000);
  const TraceResult result = image.trace();
  EXPECT_TRUE(result.arguments.empty());
  EXPECT_TRUE(result.starts_at(0x82002));
  EXPECT_TRUE(result.starts_at(0x82004));
  EXPECT_TRUE(result.warnings.empty());
}

// A routine that never comes back (a reset: it waits on itself for the
// watchdog, or jumps to the reset entry) ends its caller's path; the bytes
// after the call are not code. A routine that may also return does not.
TEST(TraceArguments, CallsThatNeverReturnEndTheCallersPath) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> callee;  // at 82040
    bool after_is_code;
  };
  const std::vector<std::uint8_t> wait = sjmp(0x82043, 0x82043);
  const std::vector<std::uint8_t> reset = jump(0x82043, 0x82000);
  const Case cases[] = {
      {"waits on itself", {0xFA, 0x11, 0x30, wait[0], wait[1]}, false},
      {"jumps to the reset entry", {0xFA, 0x11, 0x30, reset[0], reset[1], reset[2]}, false},
      {"returns on one way", {0x30, 0x30, 0x01, 0xF0, 0x11, 0x30, 0x27, 0xFE}, true},
  };
  for (const Case& c : cases) {
    TraceImage image(Cpu::I8061);
    image.load_bank(8);
    image.put(0x82000, sjmp(0x82000, 0x82010));  // the reset entry
    image.put(0x82010, scall(0x82010, 0x82040));
    image.put(0x82012, {0x11, 0x32, 0xF0});  // CLRB R32; RET: code only if the call returns
    image.put(0x82040, c.callee);            // DI; CLRB R30; ...
    image.entry(0x82010);
    const TraceResult result = image.trace();
    EXPECT_TRUE(result.starts_at(0x82040)) << c.name;
    EXPECT_EQ(result.is_code(0x82012), c.after_is_code) << c.name;
    EXPECT_TRUE(result.warnings.empty()) << c.name;
  }
}

}  // namespace
}  // namespace ostrak::scan
