#include "scan/trace/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scan/trace_image.h"

namespace ostrak::scan {
namespace {

using test::any_code;
using test::branch;
using test::call;
using test::sjmp;
using test::starts_in;
using test::TraceImage;
using test::warned;

TEST(Trace, NoMemoryOrNoEntryTracesNothing) {
  TraceInput input;
  EXPECT_EQ(trace_code(input).instructions, 0u);
  TraceImage image;
  image.load_bank(8);
  const TraceResult result = image.trace();
  EXPECT_EQ(result.instructions, 0u);
  EXPECT_EQ(result.marks.size(), MEMORY_SIZE);
}

// Fall-through, both ways of a conditional jump, a call and its return, a
// jump; nothing after the returns.
TEST(Trace, FollowsDirectFlow) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xB1, 0x01, 0x30});              // LDB R30,#1
  image.put(0x82003, branch(0xDF, 0x82003, 0x8200A));  // JE 8200A
  image.put(0x82005, call(0x82005, 0x82020));          // CALL 82020
  image.put(0x82008, sjmp(0x82008, 0x8200E));          // SJMP 8200E
  image.put(0x8200A, {0x11, 0x30, 0xF0, 0x55, 0xF0});  // CLRB R30, RET, a data byte, RET
  image.put(0x82020, {0x17, 0x30, 0xF0});              // INCB R30, RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  EXPECT_EQ(starts_in(result, 0x82000, 0x8202F),
            (std::vector<std::uint32_t>{0x82000, 0x82003, 0x82005, 0x82008, 0x8200A, 0x8200C,
                                        0x8200E, 0x82020, 0x82022}));
  EXPECT_FALSE(result.is_code(0x8200D));
  EXPECT_TRUE(result.is_code(0x82001));
  EXPECT_EQ(result.instructions, 9u);
  EXPECT_EQ(result.code_bytes, 17u);
  ASSERT_EQ(result.subroutines.size(), 1u);
  EXPECT_EQ(result.subroutines[0].address, 0x82020u);
  EXPECT_EQ(result.subroutines[0].callers, 1u);
  EXPECT_TRUE(result.warnings.empty());
}

// ROMBNK gives the next long call or jump the bank it names.
TEST(Trace, FollowsRombnkIntoOtherBanks) {
  TraceImage image;
  image.load_bank(8);
  image.load_bank(9);
  image.put(0x82000, {0x10, 0x09});                  // ROMBNK 9
  image.put(0x82002, call(0x82002, 0x93000));        // CALL 93000
  image.put(0x82005, {0x10, 0x09});                  // ROMBNK 9
  image.put(0x82007, test::jump(0x82007, 0x93010));  // JUMP 93010
  image.put(0x93000, {0x17, 0x30, 0xF0});
  image.put(0x93010, {0x15, 0x30, 0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x93000));
  EXPECT_TRUE(result.starts_at(0x93010));
  EXPECT_FALSE(any_code(result, 0x83000, 0x83012));
  ASSERT_EQ(result.subroutines.size(), 1u);
  EXPECT_EQ(result.subroutines[0].address, 0x93000u);
}

// The first path to decode a byte wins; the later one warns and stops.
TEST(Trace, ConflictingPathStopsWithAWarning) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82010, {0xF0});                    // RET, traced first
  image.put(0x8200E, {0xA1, 0x34, 0x12, 0x30});  // LDW R30,#1234 over it
  image.put(0x82020, {0xB1, 0x01, 0x30, 0xF0});  // LDB R30,#1; RET
  image.entry(0x82010);
  image.entry(0x8200E, EntryKind::VECTOR);
  image.entry(0x82020, EntryKind::VECTOR);
  image.entry(0x82021, EntryKind::VECTOR);  // inside the LDB
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82010));
  EXPECT_FALSE(result.starts_at(0x8200E));
  EXPECT_FALSE(result.is_code(0x8200E));
  EXPECT_FALSE(result.starts_at(0x82021));
  EXPECT_TRUE(warned(result, "8200E"));
  EXPECT_TRUE(warned(result, "82021"));
}

TEST(Trace, StopsAtInvalidOpcodesDataAndTheImageEnd) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xB1, 0x01, 0x30, 0x04});        // LDB; an invalid opcode
  image.put(0x82010, {0x11, 0x30, 0x17, 0x30, 0x15});  // CLRB; INCB; runs into data
  image.data(0x82014, 0x8201F);
  image.put(0x8FFFE, {0x11, 0x30});  // CLRB, then the bank ends
  image.entry(0x82000);
  image.entry(0x82010, EntryKind::VECTOR);
  image.entry(0x8FFFE, EntryKind::VECTOR);
  const TraceResult result = image.trace();

  EXPECT_EQ(starts_in(result, 0x82000, 0x8201F),
            (std::vector<std::uint32_t>{0x82000, 0x82010, 0x82012}));
  EXPECT_TRUE(warned(result, "82003: path runs into an invalid opcode"));
  EXPECT_TRUE(warned(result, "82014: path runs into data"));
  EXPECT_TRUE(warned(result, "90000: path leaves the loaded image"));
  EXPECT_FALSE(any_code(result, 0x82014, 0x8201F));
  EXPECT_TRUE(result.starts_at(0x8FFFE));
}

// Erased bytes decode as NOPs; a run of them is no code.
TEST(Trace, StopsAtErasedFill) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0x11, 0x30});  // CLRB R30, then 0xFF fill
  image.entry(0x82000);
  const TraceResult result = image.trace();
  EXPECT_EQ(result.instructions, 1u);
  EXPECT_TRUE(warned(result, "82002: path runs into erased or zeroed bytes"));
}

// A routine's second entry that a SKP steps over (STC; SKP; CLC: one way in
// sets the carry, the other clears it). Whichever way in is traced first,
// both instructions start where they do, and their shared byte counts once.
TEST(Trace, ASkipAndTheEntryItStepsOverAreBothInstructions) {
  for (const bool skip_first : {true, false}) {
    TraceImage image;
    image.load_bank(8);
    const std::uint32_t set = 0x82020;    // STC; SKP
    const std::uint32_t clear = 0x82022;  // CLC, stepped over from `set`
    image.put(0x82000, call(0x82000, skip_first ? set : clear));
    image.put(0x82003, call(0x82003, skip_first ? clear : set));
    image.put(0x82006, {0xF0});
    image.put(set, {0xF9, 0x00, 0xF8,  // STC; SKP; CLC
                    0xB1, 0x01, 0x30,  // LDB R30,#1
                    0xF0});            // RET
    image.entry(0x82000);
    const TraceResult result = image.trace();

    EXPECT_EQ(starts_in(result, set, 0x8202F),
              (std::vector<std::uint32_t>{set, set + 1, clear, clear + 1, clear + 4}))
        << skip_first;
    EXPECT_EQ(result.instructions, 8u) << skip_first;
    EXPECT_EQ(result.code_bytes, 14u) << skip_first;
    EXPECT_TRUE(result.warnings.empty()) << skip_first;
  }
}

// A call into what the image does not hold as code (a module's entry behind
// a test that it is fitted, here erased bytes or an address below the image)
// ends its path with a warning, in sure code and in a guess alike, however
// many such tests a routine holds; the code the test branches to goes on. A
// guess whose main line calls there unguarded is no code.
TEST(Trace, ACallOutOfTheImagesCodeEndsItsPath) {
  struct Case {
    const char* name;
    bool task;         // reached as a pushed address (a guess), not from the entry
    int guarded;       // calls behind LDW R14,$0D00; CMPB R15,#2A; JNE
    std::uint32_t to;  // the calls' target
    bool code;         // the routine is code
  };
  const Case cases[] = {
      {"sure code, erased bytes", false, 1, 0x8D000, true},
      {"task, erased bytes", true, 1, 0x8D000, true},
      {"task, below the image", true, 1, 0x81000, true},
      {"task, two modules", true, 2, 0x8D000, true},
      {"task calling unguarded", true, 0, 0x8D000, false},
  };
  for (const Case& c : cases) {
    TraceImage image;
    image.load_bank(8);
    constexpr std::uint32_t ROUTINE = 0x82040;
    if (c.task) {
      image.put(0x82000, {0xC9, 0x40, 0x20, 0xF0});  // PUSHW #2040; RET
    } else {
      image.put(0x82000, test::jump(0x82000, ROUTINE));
    }
    std::vector<std::uint32_t> sites;
    std::uint32_t at = ROUTINE;
    for (int k = 0; k < std::max(c.guarded, 1); ++k) {
      if (c.guarded > 0) {
        at = image.put(at, {0xA3, 0x01, 0x00, 0x0D, 0x14,  // LDW R14,$0D00
                            0x99, 0x2A, 0x15,              // CMPB R15,#2A
                            0xD7, 0x03});                  // JNE past the call
      }
      sites.push_back(at);
      at = image.put(at, call(at, c.to + 0x10 * static_cast<std::uint32_t>(k)));
    }
    image.put(at, {0xB1, 0x01, 0x30, 0xF0});  // LDB R30,#1; RET
    image.entry(0x82000);
    const TraceResult result = image.trace();

    EXPECT_EQ(result.starts_at(ROUTINE), c.code) << c.name;
    EXPECT_EQ(result.starts_at(at), c.code) << c.name;
    EXPECT_FALSE(any_code(result, c.to, c.to + 0x13)) << c.name;
    for (const std::uint32_t site : sites) {
      char warning[64];
      std::snprintf(warning, sizeof warning, "%05X: call leaves the code of this image", site);
      EXPECT_EQ(warned(result, warning), c.code) << c.name;
    }
  }
}

// Deterministic noise, as a fuzzer would feed: the tracer must end, stay
// inside the memory, and keep its marks consistent.
TEST(Trace, RandomBytesStayConsistent) {
  for (const Cpu cpu : {Cpu::I8061, Cpu::I8065}) {
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      TraceImage image(cpu);
      const std::vector<int> banks =
          cpu == Cpu::I8061 ? std::vector<int>{8} : std::vector<int>{0, 1, 8, 9};
      std::uint32_t state = seed * 0x9E3779B9u;
      for (int bank : banks) {
        image.load_bank(bank);
        for (std::uint32_t at = BANK_WINDOW_START; at <= 0xFFFF; ++at) {
          state ^= state << 13;
          state ^= state >> 17;
          state ^= state << 5;
          image.put(static_cast<std::uint32_t>(bank) << 16 | at,
                    {static_cast<std::uint8_t>(state)});
        }
        for (std::uint32_t vector = 0; vector < 40; ++vector) {
          image.entry(static_cast<std::uint32_t>(bank) << 16 | (0x2010 + 5 * vector),
                      EntryKind::VECTOR);
        }
      }
      const TraceResult result = image.trace();
      ASSERT_EQ(result.marks.size(), MEMORY_SIZE);
      std::uint32_t starts = 0;
      std::uint32_t code = 0;
      for (std::uint32_t at = 0; at < MEMORY_SIZE; ++at) {
        if (result.starts_at(at)) {
          ++starts;
          EXPECT_TRUE(result.is_code(at));
        }
        if (result.is_code(at)) {
          ++code;
          const bool loaded =
              std::find(banks.begin(), banks.end(), static_cast<int>(at >> 16)) != banks.end() &&
              (at & 0xFFFF) >= BANK_WINDOW_START;
          ASSERT_TRUE(loaded) << std::hex << at;
        }
      }
      EXPECT_EQ(starts, result.instructions);
      EXPECT_EQ(code, result.code_bytes);
    }
  }
}

}  // namespace
}  // namespace ostrak::scan
