#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "scan/trace/trace.h"
#include "scan/trace_image.h"

namespace ostrak::scan {
namespace {

using test::any_code;
using test::branch;
using test::call;
using test::sjmp;
using test::starts_in;
using test::TraceImage;

// AD2W R26,#table after a bound check, PUSHW [R26], RET: the table's words
// are routines, up to the first word that is none.
TEST(TraceDispatch, WordTableRunByReturn) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xAC, 0x30, 0x26,                // LDZBW R26,R30
                      0x64, 0x26, 0x26,                // AD2W R26,R26
                      0x89, 0x04, 0x00, 0x26});        // CMPW R26,#4
  image.put(0x8200A, branch(0xD9, 0x8200A, 0x82014));  // JGTU 82014
  image.put(0x8200C, {0x65, 0x00, 0x21, 0x26,          // AD2W R26,#2100
                      0xCA, 0x26,                      // PUSHW [R26]
                      0xF0});                          // RET
  image.put(0x82014, {0xF0});
  image.put_word(0x82100, 0x2120);
  image.put_word(0x82102, 0x2130);
  image.put_word(0x82104, 0x2140);
  image.put_word(0x82106, 0x0004);  // no code address: the table ends
  image.put(0x82120, {0x17, 0x30, 0xF0});
  image.put(0x82130, {0x15, 0x30, 0xF0});
  image.put(0x82140, {0x11, 0x30, 0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.tables.size(), 1u);
  EXPECT_EQ(result.tables[0].start, 0x82100u);
  EXPECT_EQ(result.tables[0].count, 3u);
  EXPECT_EQ(result.tables[0].user, 0x82012u);
  EXPECT_TRUE(result.starts_at(0x82120));
  EXPECT_TRUE(result.starts_at(0x82130));
  EXPECT_TRUE(result.starts_at(0x82140));
  EXPECT_FALSE(any_code(result, 0x82100, 0x82107));
  EXPECT_TRUE(result.unresolved.empty());
}

// An array of 8-byte records that code walks with R92 (loaded with each
// record's start elsewhere; AD2W R92,#8; PUSHW $FE[R92]: the handler in the
// record's last word), right after a table the code reads with a state as
// the offset (PUSHW [R92] with R92 = 2284 plus the state). The table ends
// where the records begin: a word of data in a record (here 230A, inside the
// handler at 2309) is no entry, and the handler stays whole.
TEST(TraceDispatch, AWordTableEndsWhereAnArrayOfRecordsBegins) {
  TraceImage image;
  image.load_bank(8);
  std::uint32_t at = image.put(0x82000, {0xA1, 0x86, 0x22, 0x92,    // LDW R92,#2286
                                         0xA1, 0x8E, 0x22, 0x92,    // LDW R92,#228E
                                         0xA1, 0x96, 0x22, 0x92});  // LDW R92,#2296
  at = image.put(at, call(at, 0x82200));
  at = image.put(at, call(at, 0x82220));
  image.put(at, sjmp(at, at));
  image.put(0x82200, {0xAC, 0x30, 0x92,        // LDZBW R92,R30
                      0x65, 0x84, 0x22, 0x92,  // AD2W R92,#2284
                      0xCA, 0x92,              // PUSHW [R92]
                      0xF0});                  // RET
  at = image.put(0x82220, test::scall(0x82220, 0x82240));
  image.put(at, {0x65, 0x08, 0x00, 0x92,  // AD2W R92,#8
                 0xC9, 0x2F, 0x22,        // PUSHW #222F
                 0xCB, 0x92, 0xFE,        // PUSHW $FE[R92]
                 0xF0,                    // RET
                 0xF0});                  // 8222F: RET
  image.put(0x82240, {0xF0});
  image.put_word(0x82284, 0x2300);
  // Records: a routine, a word of data, a word, the handler.
  const std::uint16_t records[][4] = {{0x2303, 0x230A, 0x0000, 0x2306},
                                      {0x2303, 0x0102, 0x0000, 0x2309},
                                      {0x2303, 0x0102, 0, 0x230F}};
  for (std::uint32_t r = 0; r < 3; ++r) {
    for (std::uint32_t k = 0; k < 4; ++k) image.put_word(0x82286 + 8 * r + 2 * k, records[r][k]);
  }
  image.put(0x82300, {0x17, 0x30, 0xF0,                    // 2300: INCB R30; RET
                      0x15, 0x30, 0xF0,                    // 2303: DECB R30; RET
                      0x11, 0x31, 0xF0,                    // 2306: CLRB R31; RET
                      0xB1, 0xF0, 0x30, 0x17, 0x32, 0xF0,  // 2309: LDB R30,#F0; INCB R32; RET
                      0x11, 0x32, 0xF0});                  // 230F: CLRB R32; RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_FALSE(result.tables.empty());
  EXPECT_EQ(result.tables[0].start, 0x82284u);
  EXPECT_EQ(result.tables[0].count, 1u);
  EXPECT_EQ(starts_in(result, 0x82300, 0x82311),
            (std::vector<std::uint32_t>{0x82300, 0x82302, 0x82303, 0x82305, 0x82306, 0x82308,
                                        0x82309, 0x8230C, 0x8230E, 0x8230F, 0x82311}));
}

// The compare before a table dispatch bounds the table: a byte offset used
// as it is steps by two (CMPB R30,#8; JC: offsets 0-6, four entries), an
// index doubled after the compare by one; on the arm where the register may
// lie above the immediate there is no bound, and the table runs while its
// words lead to code.
TEST(TraceDispatch, TheBoundOfATableReadWithAByteOffsetOrAnIndex) {
  struct Case {
    const char* name;
    std::uint8_t immediate;  // CMPB R30,#immediate
    std::uint8_t jump;       // JC (DB), JGTU (D9), JNC (D3) or JLEU (D1)
    bool on_target;          // the dispatch on the jump's target, not its fall-through
    bool doubled;            // AD2W R26,R26 after LDZBW R26,R30
    std::uint32_t count;
  };
  const Case cases[] = {
      {"byte offset below 8", 8, 0xDB, false, false, 4},
      {"index below 4", 4, 0xDB, false, true, 4},
      {"index at most 3", 3, 0xD9, false, true, 4},
      {"index at most 3, jumped to", 3, 0xD1, true, true, 4},
      {"at or above 2: no bound", 2, 0xD3, false, false, 5},
      {"above 3: no bound", 3, 0xD9, true, true, 5},
  };
  for (const Case& c : cases) {
    TraceImage image;
    image.load_bank(8);
    std::uint32_t at = image.put(0x82000, {0x99, c.immediate, 0x30});
    at = image.put(at, branch(c.jump, at, 0x82040));
    std::uint32_t dispatch = at;
    if (c.on_target) {
      image.put(at, {0xF0});
      dispatch = 0x82040;
    } else {
      image.put(0x82040, {0xF0});
    }
    at = image.put(dispatch, {0xAC, 0x30, 0x26});           // LDZBW R26,R30
    if (c.doubled) at = image.put(at, {0x64, 0x26, 0x26});  // AD2W R26,R26
    image.put(at, {0xCB, 0x27, 0x00, 0x21,                  // PUSHW 2100[R26]
                   0xF0});                                  // RET
    const std::uint16_t words[] = {0x2120, 0x2123, 0x2126, 0x2129, 0x2180, 0x0004};
    for (std::uint32_t k = 0; k < 6; ++k) image.put_word(0x82100 + 2 * k, words[k]);
    image.put(0x82120, {0x17, 0x30, 0xF0, 0x15, 0x30, 0xF0, 0x11, 0x30, 0xF0, 0x17, 0x32, 0xF0});
    image.put(0x82180, {0x15, 0x32, 0xF0});
    image.entry(0x82000);
    const TraceResult result = image.trace();

    ASSERT_EQ(result.tables.size(), 1u) << c.name;
    EXPECT_EQ(result.tables[0].count, c.count) << c.name;
    EXPECT_EQ(result.starts_at(0x82180), c.count == 5) << c.name;
    EXPECT_TRUE(result.warnings.empty()) << c.name;
  }
}

// A task that the code pushes and returns into holds a block that never
// runs (patched out): one arm of a branch runs into junk. The arm ends there
// with a warning and the rest of the task is code; with junk on both arms,
// or an arm that lands inside an instruction traced before, the task is no
// code.
TEST(TraceDispatch, ATaskKeepsItsCodeWhenOneArmRunsIntoJunk) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> arm;    // at 82043, the branch's fall-through
    std::vector<std::uint8_t> other;  // at 82046, its target
    std::uint32_t junk;               // where the junk begins
    const char* warning;              // nullptr: the task is no code
  };
  const Case cases[] = {
      {"fall-through into an invalid opcode",
       {0x04},
       {0x11, 0x30, 0xF0},
       0x82043,
       "82043: path runs into an invalid opcode"},
      {"fall-through jumps into erased bytes",
       sjmp(0x82043, 0x82100),
       {0x11, 0x30, 0xF0},
       0x82100,
       "82100: path runs into erased or zeroed bytes"},
      {"junk on both arms", {0x04}, {0x04}, 0x82046, nullptr},
      {"fall-through jumps inside an instruction",
       sjmp(0x82043, 0x82001),
       {0x11, 0x30, 0xF0},
       0x82046,
       nullptr},
  };
  for (const Case& c : cases) {
    TraceImage image;
    image.load_bank(8);
    image.put(0x82000, {0xC9, 0x40, 0x20, 0xF0});  // PUSHW #2040; RET
    image.put(0x82040, {0x38, 0x30, 0x03});        // JB R30,0,82046
    image.put(0x82043, c.arm);
    image.put(0x82046, c.other);
    image.entry(0x82000);
    const TraceResult result = image.trace();

    const bool code = c.warning != nullptr;
    EXPECT_EQ(result.starts_at(0x82040), code) << c.name;
    EXPECT_FALSE(result.is_code(c.junk)) << c.name;
    if (code) {
      EXPECT_TRUE(result.starts_at(0x82046)) << c.name;
      EXPECT_TRUE(test::warned(result, c.warning)) << c.name;
    }
  }
}

// A task list whose tasks read a table of bytes right after it: the list
// ends where that table starts, though its first two bytes make a word that
// names code (here a routine the start calls). A read that starts inside a
// word of the list cuts nothing.
TEST(TraceDispatch, ATaskListEndsWhereItsTasksReadATableOfBytes) {
  struct Case {
    std::uint8_t read;    // low byte of the offset the task reads bytes at
    std::uint32_t count;  // words the list is found to hold
  };
  for (const Case c : {Case{0x04, 2}, Case{0x05, 3}}) {
    TraceImage image;
    image.load_bank(8);
    image.put(0x82000, {0xEF, 0x3D, 0x01,        // LCALL 82140
                        0xAC, 0x30, 0x26,        // LDZBW R26,R30
                        0x64, 0x26, 0x26,        // AD2W R26,R26
                        0x65, 0x00, 0x21, 0x26,  // AD2W R26,#2100
                        0xCA, 0x26,              // PUSHW [R26]
                        0xF0});                  // RET
    image.put_word(0x82100, 0x2120);
    image.put_word(0x82102, 0x2130);
    image.put(0x82104, {0x40, 0x21, 0x01, 0x02});                // the bytes, 2140 as a word
    image.put(0x82120, {0xB3, 0x31, c.read, 0x21, 0x32, 0xF0});  // LDB R32,21xx[R30]; RET
    image.put(0x82130, {0xF0});
    image.put(0x82140, {0xF0});
    image.entry(0x82000);
    const TraceResult result = image.trace();

    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].start, 0x82100u);
    EXPECT_EQ(result.tables[0].count, c.count) << "bytes read at 21" << std::hex << int{c.read};
    EXPECT_TRUE(result.starts_at(0x82140));
  }
}

// A task list run by PUSHW table[R26]; RET may hold odd words (states that
// never come, data) between its routines. A bound check says how many words
// there are; without one the list goes on past an odd word when the two words
// after it lead to routine starts, and ends at two odd words in a row.
TEST(TraceDispatch, OddEntriesInsideATaskList) {
  struct Case {
    const char* name;
    bool bounded;                      // CMPB R30,#4; JGTU before the dispatch
    std::vector<std::uint16_t> words;  // the table at 82100
    std::uint32_t count;               // words the table is found to hold
    std::vector<std::uint32_t> code;   // routines traced
  };
  const Case cases[] = {
      {"bounded", true, {0x2120, 0x0004, 0x2123, 0x0005, 0x2126}, 5, {0x82120, 0x82123, 0x82126}},
      {"routines after an odd word",
       false,
       {0x2120, 0x0004, 0x2123, 0x2126, 0x0006, 0x0007},
       4,
       {0x82120, 0x82123, 0x82126}},
      {"no routine after an odd word", false, {0x2120, 0x0004, 0x2200, 0x2202}, 1, {0x82120}},
  };
  for (const Case& c : cases) {
    TraceImage image;
    image.load_bank(8);
    std::uint32_t at = 0x82000;
    if (c.bounded) {
      at = image.put(at, {0x99, 0x04, 0x30});         // CMPB R30,#4
      at = image.put(at, branch(0xD9, at, 0x82040));  // JGTU 82040
    }
    at = image.put(at, {0xAC, 0x30, 0x26,        // LDZBW R26,R30
                        0x64, 0x26, 0x26,        // AD2W R26,R26
                        0xCB, 0x27, 0x00, 0x21,  // PUSHW 2100[R26]
                        0xF0});                  // RET
    image.put(0x82040, {0xF0});
    for (std::size_t k = 0; k < c.words.size(); ++k) {
      image.put_word(0x82100 + 2 * static_cast<std::uint32_t>(k), c.words[k]);
    }
    // Three routines one after the other, each ended by RET.
    image.put(0x82120, {0x17, 0x30, 0xF0, 0x15, 0x30, 0xF0, 0x11, 0x30, 0xF0});
    // Code after no return: instructions, but no routine starts there.
    image.put(0x821F0, {0xA1, 0x00, 0x00, 0x30, 0xA1, 0x00, 0x00, 0x30, 0xA1, 0x00, 0x00,
                        0x30, 0xA1, 0x00, 0x00, 0x30, 0x17, 0x30, 0x15, 0x30, 0xF0});
    image.entry(0x82000);
    const TraceResult result = image.trace();

    ASSERT_EQ(result.tables.size(), 1u) << c.name;
    EXPECT_EQ(result.tables[0].start, 0x82100u) << c.name;
    EXPECT_EQ(result.tables[0].count, c.count) << c.name;
    for (const std::uint32_t address : c.code) EXPECT_TRUE(result.starts_at(address)) << c.name;
  }
}

// Tables read with one index (a state's handler here, its next step there)
// stand one after the other. The first stops at an odd word (a state that
// never takes this path) whose next words do not look like routine starts;
// the second table's start bounds it, so it goes on up to there when the
// words between are mostly code addresses, and stays short when they are data.
// A table found first far above does not bound it, and leaves it open for the
// nearer one.
TEST(TraceDispatch, ATableGoesOnUpToTheNextTableReadWithTheSameIndex) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> first;  // the table at 82100, up to 82110
    bool far_table;                    // a table at 821C0 is read before the one at 82110
    std::uint32_t count;               // words the first table is found to hold
    bool traced;                       // the routines after the odd word are code
  };
  const Case cases[] = {
      {"code addresses up to the next table",
       {0x2140, 0x0008, 0x2151, 0x2155, 0x2159, 0x2151, 0x2155, 0x2159},
       false,
       8,
       true},
      {"data up to the next table",
       {0x2140, 0x0008, 0x0102, 0x0304, 0x0506, 0x2151, 0x0708, 0x0900},
       false,
       1,
       false},
      {"a far table found first",
       {0x2140, 0x0008, 0x2151, 0x2155, 0x2159, 0x2151, 0x2155, 0x2159},
       true,
       8,
       true},
  };
  for (const Case& c : cases) {
    TraceImage image;
    image.load_bank(8);
    std::uint32_t at = image.put(0x82000, {0xAC, 0x30, 0x26,    // LDZBW R26,R30
                                           0x64, 0x26, 0x26});  // AD2W R26,R26
    std::vector<std::uint8_t> tables = {0x00, 0x21};            // read in this order
    if (c.far_table) tables.push_back(0xC0);
    for (std::size_t k = 0; k < tables.size(); ++k) {
      const auto bit = static_cast<std::uint8_t>(0x30 + k);
      at = image.put(at, {bit, 0x31, 0x05,                      // JNB R31,k,+5
                          0xCB, 0x27, tables[k], 0x21, 0xF0});  // PUSHW table[R26]; RET
    }
    image.put(at, {0xCB, 0x27, 0x10, 0x21, 0xF0});  // PUSHW 2110[R26]; RET
    image.put_word(0x821C0, 0x2144);
    image.put_word(0x821C2, 0x0000);
    for (std::size_t k = 0; k < c.first.size(); ++k) {
      image.put_word(0x82100 + 2 * static_cast<std::uint32_t>(k), c.first[k]);
    }
    image.put_word(0x82110, 0x2140);
    image.put_word(0x82112, 0x2144);
    image.put_word(0x82114, 0x0000);
    image.put(0x82140, {0x17, 0x30, 0xF0, 0x00,  // INCB R30; RET
                        0x15, 0x30, 0xF0});      // DECB R30; RET
    // Routines after no return or jump: nothing marks their starts.
    image.put(0x82150, {0x00, 0x17, 0x32, 0xF0, 0x00, 0x15, 0x32, 0xF0, 0x00, 0x11, 0x32, 0xF0});
    image.entry(0x82000);
    const TraceResult result = image.trace();

    ASSERT_EQ(result.tables.size(), c.far_table ? 3u : 2u) << c.name;
    EXPECT_EQ(result.tables[0].start, 0x82100u) << c.name;
    EXPECT_EQ(result.tables[0].count, c.count) << c.name;
    EXPECT_EQ(result.tables[1].start, 0x82110u) << c.name;
    EXPECT_EQ(result.tables[1].count, 2u) << c.name;
    EXPECT_EQ(result.starts_at(0x82151), c.traced) << c.name;
    EXPECT_EQ(result.starts_at(0x82155), c.traced) << c.name;
    EXPECT_EQ(result.starts_at(0x82159), c.traced) << c.name;
    EXPECT_FALSE(any_code(result, 0x82100, 0x82115)) << c.name;
  }
}

// The 8065 reads its tables in the bank it selects for data (LDB R11,#$11:
// bank 1), not in the bank of the code; the entries are code of that bank.
TEST(TraceDispatch, TablesAreReadInTheDataBankTheCodeSelects) {
  TraceImage image;
  image.load_bank(1);
  image.load_bank(8);
  image.put(0x82000, {0xB1, 0x11, 0x11,        // LDB R11,#$11
                      0xAC, 0x30, 0x26,        // LDZBW R26,R30
                      0x64, 0x26, 0x26,        // AD2W R26,R26
                      0x65, 0x00, 0x21, 0x26,  // AD2W R26,#2100
                      0xCA, 0x26, 0xF0});      // PUSHW [R26]; RET
  image.put_word(0x12100, 0x2120);
  image.put_word(0x12102, 0x2130);
  image.put_word(0x12104, 0x0004);
  image.put_word(0x82100, 0x0001);  // not a table in bank 8
  image.put(0x82120, {0x17, 0x30, 0xF0});
  image.put(0x82130, {0x15, 0x30, 0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();

  EXPECT_EQ(result.data_bank, 1);
  ASSERT_EQ(result.tables.size(), 1u);
  EXPECT_EQ(result.tables[0].start, 0x12100u);
  EXPECT_EQ(result.tables[0].count, 2u);
  EXPECT_TRUE(result.starts_at(0x82120));
  EXPECT_TRUE(result.starts_at(0x82130));
  EXPECT_FALSE(any_code(result, 0x12100, 0x12103));
}

// The 8065's scheduler points its alternate stack at a list of tasks in the
// data bank and returns on that stack, one task a return. Each list ends
// where the next begins, or at its first word that is no routine; a list
// pointed outside the image (a stack in RAM) is none.
TEST(TraceDispatch, TaskListsOnTheAlternateStack) {
  TraceImage image;
  image.load_bank(1);
  image.load_bank(8);
  image.put(0x82000, {0xB1, 0x11, 0x11,        // LDB R11,#$11
                      0xA1, 0x00, 0x21, 0x22,  // LDW R22,#2100
                      0xC9, 0x30, 0x20,        // PUSHW #2030
                      0xFE, 0xF1});            // RETEIALT
  image.put(0x8200C, {0xA1, 0x06, 0x21, 0x22,  // LDW R22,#2106
                      0xFE, 0xF1,              // RETEIALT
                      0xA1, 0x00, 0x03, 0x22,  // LDW R22,#0300
                      0xFE, 0xF1,              // RETEIALT
                      0xF0});                  // RET
  image.put(0x82030, {0xF0});
  const std::vector<std::uint16_t> lists = {0x2200, 0x2210, 0x2220,   // at 12100
                                            0x2230, 0x2240, 0x0004};  // at 12106
  for (std::size_t k = 0; k < lists.size(); ++k)
    image.put_word(0x12100 + 2 * static_cast<std::uint32_t>(k), lists[k]);
  for (std::uint32_t task = 0x82200; task <= 0x82240; task += 0x10)
    image.put(task, {0xB1, 0x05, 0x30, 0xF0});  // LDB R30,#5; RET
  image.put_word(0x10300, 0x2250);              // RAM in the image's terms: no list
  image.entry(0x82000);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.tables.size(), 2u);
  EXPECT_EQ(result.tables[0].start, 0x12100u);
  EXPECT_EQ(result.tables[0].count, 3u);
  EXPECT_EQ(result.tables[0].user, 0x8200Au);
  EXPECT_EQ(result.tables[1].start, 0x12106u);
  EXPECT_EQ(result.tables[1].count, 2u);
  EXPECT_EQ(result.tables[1].user, 0x82010u);
  for (std::uint32_t task = 0x82200; task <= 0x82240; task += 0x10)
    EXPECT_TRUE(result.starts_at(task)) << std::hex << task;
  EXPECT_FALSE(any_code(result, 0x12100, 0x1210B));
}

// An address pushed before a jump is where the jumped-to routine returns.
TEST(TraceDispatch, PushedReturnAddress) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xC9, 0x0A, 0x20});  // PUSHW #200A
  image.put(0x82003, sjmp(0x82003, 0x82020));
  image.put(0x8200A, {0x17, 0x30, 0xF0});
  image.put(0x82020, {0x11, 0x30, 0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82020));
  EXPECT_TRUE(result.starts_at(0x8200A));
  EXPECT_TRUE(result.starts_at(0x8200C));
}

// The background loop of the 8061: push the loop's own address, then the
// next task from a list pointer set elsewhere, and return into it.
TEST(TraceDispatch, TaskListThroughAPointerRegister) {
  TraceImage image(Cpu::I8061);
  image.load_bank(8);
  image.put(0x82000, {0xA1, 0x00, 0x23, 0x30,  // LDW R30,#2300
                      0xF0});
  image.put(0x82010, {0xC9, 0x10, 0x20,        // loop: PUSHW #2010
                      0xCA, 0x30,              // PUSHW [R30]
                      0x65, 0x02, 0x00, 0x30,  // AD2W R30,#2
                      0xF0});                  // RET
  image.put_word(0x82300, 0x2400);
  image.put_word(0x82302, 0x2410);
  image.put_word(0x82304, 0x2420);
  image.put(0x82400, {0x17, 0x30, 0xF0});
  image.put(0x82410, {0x15, 0x30, 0xF0});
  image.put(0x82420, {0x11, 0x30, 0xF0});
  image.entry(0x82000);
  image.entry(0x82010, EntryKind::VECTOR);
  const TraceResult result = image.trace();

  ASSERT_EQ(result.tables.size(), 1u);
  EXPECT_EQ(result.tables[0].start, 0x82300u);
  EXPECT_EQ(result.tables[0].count, 3u);
  EXPECT_EQ(result.tables[0].user, 0x82019u);
  EXPECT_TRUE(result.starts_at(0x82400));
  EXPECT_TRUE(result.starts_at(0x82410));
  EXPECT_TRUE(result.starts_at(0x82420));
}

// A return into a register that some other code loads with a constant: the
// constant is where it returns to.
TEST(TraceDispatch, ReturnIntoARegisterLoadedElsewhere) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xA1, 0x40, 0x20, 0x34});  // LDW R34,#2040
  image.put(0x82004, sjmp(0x82004, 0x82010));
  image.put(0x82010, {0xC8, 0x34, 0xF0});  // PUSHW R34; RET
  image.put(0x82040, {0x17, 0x30, 0xF0});
  image.entry(0x82000);
  image.entry(0x82010, EntryKind::VECTOR);
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82040));
  EXPECT_TRUE(result.unresolved.empty());
}

TEST(TraceDispatch, UnknownTargetIsListedUnresolved) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xA3, 0x01, 0x00, 0x03, 0x30,  // LDW R30,0300[R0]: a RAM word
                      0xC8, 0x30,                    // PUSHW R30
                      0xF0});
  image.entry(0x82000);
  const TraceResult result = image.trace();
  EXPECT_EQ(result.unresolved, (std::vector<std::uint32_t>{0x82007}));
}

// Gaps: a routine right after another, that a word of data points at, is
// code; one nothing points at, or one that decodes into odd instructions
// (shifting hardware registers), is not.
TEST(TraceGaps, ReferencedRoutineAfterAReturn) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xF0});
  image.put(0x82001, {0xB1, 0x05, 0x30, 0x17, 0x30, 0xF0});  // LDB; INCB; RET
  image.put(0x82010, {0xF0});
  image.put(0x82011, {0xB1, 0x05, 0x30, 0x17, 0x30, 0xF0});  // the same, unreferenced
  image.put(0x82020, {0xF0});
  image.put(0x82021, {0x08, 0x05, 0x0A,  // SHRW R0A,#5
                      0x09, 0x03, 0x0B,  // SHLW R0B,#3
                      0xF0});
  image.put_word(0x82200, 0x2001);
  image.put_word(0x82202, 0x2021);
  image.entry(0x82000);
  image.entry(0x82010, EntryKind::VECTOR);
  image.entry(0x82020, EntryKind::VECTOR);
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82001));
  EXPECT_TRUE(result.starts_at(0x82006));
  EXPECT_FALSE(any_code(result, 0x82011, 0x82016));
  EXPECT_FALSE(any_code(result, 0x82021, 0x82027));
}

// A second entry before a routine's body saves the flags and skips the first
// entry's PUSHP: the gap after the first entry's jump is code. A skip over
// any other byte is as odd as before, and the same gap stays data.
TEST(TraceGaps, SecondEntryThatSkipsAPushpIsCode) {
  TraceImage image;
  image.load_bank(8);
  for (const auto& [at, skipped] : {std::pair{0x82000u, 0xF2}, std::pair{0x82040u, 0x30}}) {
    image.put(at, {0xF2, 0xB1, 0x05, 0x30, 0x20, 0x05});  // PUSHP; LDB R30,#5; SJMP body
    image.put(at + 6, {0xF2, 0x00, static_cast<std::uint8_t>(skipped), 0x11, 0x30});
    image.put(at + 11, {0x17, 0x30, 0xF3, 0xF0});  // body: INCB R30; POPP; RET
    image.entry(at, at == 0x82000u ? EntryKind::RESET : EntryKind::VECTOR);
  }
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82006));
  EXPECT_TRUE(result.starts_at(0x82009));
  EXPECT_FALSE(any_code(result, 0x82046, 0x8204A));
}

// A routine found in a gap may land a jump on a skip over a NOP, two bytes
// that do nothing: no oddity, so a short routine with one stays code.
TEST(TraceGaps, ASkipOverANopIsNoOddity) {
  TraceImage image;
  image.load_bank(8);
  image.put(0x82000, {0xA1, 0x20, 0x20, 0x34, 0xF0});  // LDW R34,#2020; RET
  image.put(0x82020, {0xF2,                            // PUSHP
                      0x99, 0x01, 0x3C,                // CMPB R3C,#1
                      0xD3, 0x05,                      // JNC +5
                      0x71, 0xFE, 0x3A,                // AN2B R3A,#FE
                      0x20, 0x03,                      // SJMP +3
                      0x91, 0x01, 0x3A,                // ORB R3A,#1
                      0x00, 0xFF,                      // SKP over a NOP
                      0xF3, 0xF0});                    // POPP; RET
  image.entry(0x82000);
  const TraceResult result = image.trace();

  EXPECT_TRUE(result.starts_at(0x82020));
  EXPECT_TRUE(result.starts_at(0x8202E));
}

// A word names a routine of its own bank, or, in the data bank the code
// selects (LDB R11,#$11: bank 1), of any bank; a word in another code bank
// names none of this one.
TEST(TraceGaps, WordsNameRoutinesOfTheirOwnBankOrFromTheDataBank) {
  TraceImage image;
  image.load_bank(1);
  image.load_bank(8);
  image.load_bank(9);
  const std::initializer_list<std::uint8_t> routine = {0xB1, 0x05, 0x30, 0x17, 0x30, 0xF0};
  image.put(image.put(0x82000, {0xB1, 0x11, 0x11, 0xF0}), routine);
  image.put(image.put(0x82010, {0xF0}), routine);
  image.put(image.put(0x82020, {0xF0}), routine);
  image.put_word(0x82200, 0x2004);  // own bank
  image.put_word(0x12200, 0x2011);  // data bank
  image.put_word(0x92200, 0x2021);  // another code bank
  image.entry(0x82000);
  image.entry(0x82010, EntryKind::VECTOR);
  image.entry(0x82020, EntryKind::VECTOR);
  const TraceResult result = image.trace();

  EXPECT_EQ(result.data_bank, 1);
  EXPECT_TRUE(result.starts_at(0x82004));
  EXPECT_TRUE(result.starts_at(0x82011));
  EXPECT_FALSE(any_code(result, 0x82021, 0x82026));
}

}  // namespace
}  // namespace ostrak::scan
