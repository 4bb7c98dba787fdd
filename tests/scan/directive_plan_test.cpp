/*
 * Checks the planner that turns a traced 8065 image into directives for a disassembler, and the
 * text written from that plan. A fixture builds a small bank in memory, sets the layout and fills
 * in the trace result by hand, so the planner is tested without running the tracer. A test changes
 * the trace, layout, entries or limits first and then asks for a plan, because the index of
 * decoded instructions is built from the marks at that point. Expectations look at the plan's
 * fields, at its messages about what was dropped or doubtful, and at the written listing. The last
 * test covers only the splitting of long comment text into lines.
 */
#include "scan/plan/directive_plan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "decode/decoder.h"
#include "scan/layout/vectors.h"
#include "scan/synthetic_image.h"
#include "scan/write/directive_writer.h"

namespace ostrak::scan {
namespace {

using testing::Assembler;
using testing::BankBytes;

// Addresses carry the bank above the 16-bit offset, so offset 0x2100 of bank 8 is 0x82100, which
// the listing prints as 82100.
constexpr std::uint32_t BANK8 = 0x80000;

// Bank 8 of an 8065 image that holds 0x3000 bytes of it: the reset jump,
// vectors, a routine that takes three argument bytes after each call, a
// table of code addresses, text, fill and data, traced by hand as the tracer
// would report it.
class PlanScenario : public ::testing::Test {
 protected:
  PlanScenario() {
    BankBytes bank;
    // One, one and three bytes: the reset code ends at 0x2005, where the first ignored range of
    // the expected listing starts.
    Assembler(bank, 0x2000).nop().di().ljmp(0x2100);
    // The 40 words fill 0x2010 to 0x205F. Only the first points at 0x2100; the other 39 share
    // 0x2200, so that address gets one label and 38 further handler names spread over comment
    // lines.
    for (std::uint32_t k = 0; k < 40; ++k) bank.put_word(0x2010 + 2 * k, k == 0 ? 0x2100 : 0x2200);
    Assembler main(bank, 0x2100);
    // Each call is three bytes long and is followed by its three argument bytes, so the second
    // call lies at 0x2106 and the code after it resumes at 0x210C.
    main.lcall(0x2200).bytes({0x05, 0x34, 0x12}).lcall(0x2200).bytes({0x06, 0x78, 0x56});
    main.bytes({0xCA, 0x30}).ret();  // PUSHW [R30], RET: a jump through a pointer
    // The routine takes its return address off the stack, reads through it and pushes it back
    // before returning. Its instructions start at 0x2200, 0x2202, 0x2205 and 0x2207, and it ends
    // before 0x2208.
    Assembler(bank, 0x2200).popw(0x30).ldb_next(0x32, 0x30).pushw(0x30).ret();
    // The third word, 0x210C, is reached by no vector, so its label Task_8210C can only come from
    // this table.
    Assembler(bank, 0x2300).word(0x2100).word(0x2200).word(0x210C);
    // The text is 14 bytes long and ends exactly where the three hex bytes at 0x2314 start, so the
    // listing must change from ascii to hex without a gap.
    bank.put(0x2306, {'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', ' ', '1', '9', '9', '6'});
    bank.put(0x2314, {0x12, 0x34, 0x56});
    bank.put(0x2400, {0x01, 0x02});
    std::memcpy(memory.data() + BANK8 + 0x2000, bank.bytes().data(), 0x3000);

    layout.cpu = Cpu::I8065;
    layout.cpu_certainty = Certainty::SURE;
    layout.certainty = Certainty::SURE;
    layout.banks = {{8, 0x22000, 0x3000}};
    // The memory must be filled by now: the entries are read from it through the vector tables,
    // and the marks below decode instructions from it.
    vectors = vector_tables(Cpu::I8065, layout.banks);
    entries = find_entries(memory, Cpu::I8065, layout.banks, vectors);

    trace.marks = ZeroedArray<std::uint8_t>(MEMORY_SIZE);
    // The counts stop each run before bytes that are not code. The calls at 0x2100 and 0x2106 are
    // marked one by one, since decoding straight on would take their argument bytes for
    // instructions.
    mark(0x2000, 3);
    mark(0x2100, 1);
    mark(0x2106, 1);
    mark(0x210C, 2);
    mark(0x2200, 4);
    trace.subroutines = {{BANK8 + 0x2200, 2}};
    // Call, routine, first argument byte, number of bytes, and the sizes they are read in. Sizes 1
    // and 2 make the listing show a byte at 82103 and a word at 82104.
    trace.arguments = {{BANK8 + 0x2100, BANK8 + 0x2200, BANK8 + 0x2103, 3, {1, 2}},
                       {BANK8 + 0x2106, BANK8 + 0x2200, BANK8 + 0x2109, 3, {1, 2}}};
    // Table address, number of words, and the instruction that reads it, which the table's comment
    // names.
    trace.tables = {{BANK8 + 0x2300, 3, BANK8 + 0x2100}};
    // The RET that jumps to the pushed pointer, not the PUSHW before it, so the comment lands on
    // 8210E.
    trace.unresolved = {BANK8 + 0x210E};
  }

  // Marks `count` instructions from the bank offset on as traced.
  void mark(std::uint32_t offset, int count) {
    std::uint32_t address = BANK8 + offset;
    for (int k = 0; k < count; ++k) {
      const DecodedInstruction instruction = decode_instruction(memory.at(address), address, -1);
      trace.marks[address] |= TraceResult::START;
      for (std::uint32_t b = 0; b < instruction.length; ++b) {
        trace.marks[address + b] |= TraceResult::CODE;
      }
      trace.instructions += 1;
      trace.code_bytes += instruction.length;
      address += instruction.length;
    }
  }

  // The vector tables of the layout the test set, and the trace's index of
  // its instructions from the marks the test set.
  void index_code() {
    vectors = vector_tables(Cpu::I8065, layout.banks);
    const std::vector<LoadedRange> loaded = {{BANK8 + 0x2000, BANK8 + 0xFFFF}};
    trace.code =
        DecodedCode(memory, trace.marks.data(), TraceResult::START, loaded, trace.instructions);
  }

  // Rebuilds the index on each call, so one test can plan several times with other limits. The
  // input holds pointers to the fixture's members and has no definition import; a test that needs
  // one fills its own input.
  DirectivePlan plan(DirectiveLimits limits = {}) {
    index_code();
    PlanInput input;
    input.memory = &memory;
    input.layout = &layout;
    input.entries = &entries;
    input.vectors = &vectors;
    input.trace = &trace;
    input.limits = limits;
    return plan_directives(input);
  }

  std::string written(const DirectivePlan& made) const {
    std::ostringstream out;
    write_directives(out, {"head line"}, layout, made);
    return out.str();
  }

  DisasmMemory memory;
  Layout layout;
  std::vector<VectorTable> vectors;
  std::vector<Entry> entries;
  TraceResult trace;
};

TEST_F(PlanScenario, WritesCodeDataNamesAndCommentsInFixedColumns) {
  const DirectivePlan made = plan();
  // The argument comments follow the range they describe, while line comments and labels come
  // before it. The address 0x2100 is both the target of the reset jump and the first vector's
  // handler, and takes the vector's name. The labels at the end repeat three names without the
  // bank digit, because a table word holds only 16 bits.
  EXPECT_EQ(written(made),
            "; head line\n"
            "\n"
            "bank8       22000\n"
            "\n"
            "; bank 8\n"
            "label       82000 Reset\n"
            "code        82000\n"
            "ignore      82005\n"
            "commentl    82010 Interrupt vectors of bank 8\n"
            "word        82010\n"
            "ignore      82060\n"
            "label       82100 I8_HSO_0\n"
            "code        82100\n"
            "byte        82103\n"
            "comment     82103 ;3 argument bytes of the call at 82100 to 82200\n"
            "word        82104\n"
            "code        82106\n"
            "byte        82109\n"
            "comment     82109 ;3 argument bytes of the call at 82106 to 82200\n"
            "word        8210A\n"
            "label       8210C Task_8210C\n"
            "code        8210C\n"
            "comment     8210E ;Indirect jump: target not resolved\n"
            "ignore      8210F\n"
            "commentl    82200 Subroutine, 2 callers\n"
            "commentl    82200 Also the handler of I8_HSO_2, I8_HSO_3, I8_HSO_4, I8_HSO_5, "
            "I8_HSO_6, I8_HSO_7, I8_HSO_8, I8_HSO_9, I8_HSO_10, I8_HSO_11, I8_HSO_12, I8_HSO_13\n"
            "commentl    82200 Also the handler of I8_HSO_14, I8_HSO_15, I8_HSI_FIFO, I8_External, "
            "I8_HSI_0, I8_HSI_Data, I8_HSI_1, I8_AD_Imm_Rdy, I8_AD_Timed_Rdy, I8_ATimer_OVF\n"
            "commentl    82200 Also the handler of I8_AD_Timed_Start, I8_ATimer_reset, "
            "I8_Counter_0, I8_Counter_1, I8_Counter_2, I8_Counter_3, I8_Software_0, "
            "I8_Software_1\n"
            "commentl    82200 Also the handler of I8_Software_2, I8_Software_3, I8_Software_4, "
            "I8_Software_5, I8_Software_6, I8_Software_7, I8_Software_8, I8_Software_9\n"
            "label       82200 I8_HSO_1\n"
            "code        82200\n"
            "ignore      82208\n"
            "commentl    82300 Table of 3 code addresses, read at 82100\n"
            "word        82300\n"
            "ascii       82306\n"
            "hex         82314\n"
            "ignore      82317\n"
            "hex         82400\n"
            "ignore      82402\n"  // up to the end of the bank, past what the image holds
            "\n"
            "; Words name the label of the 16-bit address they hold: these let the words of\n"
            "; the tables above show the names of the code they point at.\n"
            "label       02100 I8_HSO_0\n"
            "label       0210C Task_8210C\n"
            "label       02200 I8_HSO_1\n");
  EXPECT_EQ(made.argument_sites, 2u);
  EXPECT_EQ(made.pointer_tables, 1u);
  // The reset jump and the two calls. The jump through the pointer has no known target and does
  // not count.
  EXPECT_EQ(made.references, 3u);
  EXPECT_TRUE(made.dropped.empty());
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(made.warnings.empty()) << made.warnings.front();
}

TEST_F(PlanScenario, LabelsBeyondTheLimitAreTheLeastUsefulOnes) {
  // A fifth candidate beside Reset, the two vector handlers and the task. It sits on the second
  // call, where a code range starts.
  trace.subroutines.push_back({BANK8 + 0x2106, 5});
  DirectiveLimits limits;
  limits.labels = 3;
  const DirectivePlan made = plan(limits);
  ASSERT_EQ(made.names.labels.size(), 3u);
  EXPECT_EQ(made.names.labels[0].name, "Reset");
  EXPECT_EQ(made.names.labels[1].name, "I8_HSO_0");
  EXPECT_EQ(made.names.labels[2].name, "I8_HSO_1");
  ASSERT_EQ(made.dropped.size(), 2u);
  // Table words are named only for labels that were kept. With the task gone, two of the three
  // words have a name to show, hence 2 and not 3 in the next message.
  EXPECT_EQ(made.dropped[0], "labels: 3 of 5 kept (room for 3); left out: 1 task, 1 subroutine");
  EXPECT_EQ(made.dropped[1],
            "names of table words: 0 of 2 kept (room for 0); left out: 2 table word");
  EXPECT_TRUE(made.names.word_names.empty());

  limits.labels = 4;
  const DirectivePlan more = plan(limits);
  ASSERT_EQ(more.names.labels.size(), 4u);
  EXPECT_EQ(more.names.labels[2].name, "Sub_82106");  // subroutines before tasks
  ASSERT_EQ(more.dropped.size(), 2u);
  EXPECT_EQ(more.dropped[0], "labels: 4 of 5 kept (room for 4); left out: 1 task");

  limits.labels = 7;  // five labels and two of the three table words
  const DirectivePlan most = plan(limits);
  // Labels are listed by address, not by rank, so the task at 0x210C comes before the handler at
  // 0x2200.
  EXPECT_EQ(most.names.labels[3].name, "Task_8210C");
  ASSERT_EQ(most.names.word_names.size(), 2u);
  EXPECT_EQ(most.names.word_names[0].address, 0x2100u);
  EXPECT_EQ(most.names.word_names[1].address, 0x2200u);
  EXPECT_EQ(most.dropped,
            std::vector<std::string>{
                "names of table words: 2 of 3 kept (room for 2); left out: 1 table word"});
}

// A definition's tables and functions are named first, then the interrupts;
// its constants and the scan's subroutines share the room left, taking
// turns, the most called subroutines first.
TEST_F(PlanScenario, DefinitionConstantsAndSubroutinesShareTheLabelRoom) {
  // All four lie on traced instruction starts. They replace the entry for 0x2200, which has its
  // vector's name in any case.
  trace.subroutines = {
      {BANK8 + 0x2106, 5}, {BANK8 + 0x2001, 9}, {BANK8 + 0x2002, 8}, {BANK8 + 0x210E, 7}};
  definition::Import import;
  import.labels = {{BANK8 + 0x2400, "T_TABLE", 0, ""},
                   {BANK8 + 0x2402, "K0", 1, ""},
                   {BANK8 + 0x2403, "K1", 1, ""},
                   {BANK8 + 0x2404, "K2", 1, ""},
                   { BANK8 + 0x2405,
                     "K3",
                     1,
                     "" }};
  PlanInput input;
  input.memory = &memory;
  input.layout = &layout;
  input.entries = &entries;
  input.vectors = &vectors;
  input.trace = &trace;
  input.import = &import;
  input.limits.labels = 8;  // T_TABLE, three interrupts, four of the eight shared
  index_code();
  const DirectivePlan made = plan_directives(input);
  std::vector<std::string> kept;
  for (const PlannedLabel& label : made.names.labels) kept.push_back(label.name);
  // The four shared places go to the subroutines with 9 and 8 calls and to K0 and K1. The 13
  // candidates are one table, three entries, four constants, four subroutines and one task.
  EXPECT_EQ(kept, (std::vector<std::string>{"Reset", "Sub_82001", "Sub_82002", "I8_HSO_0",
                                            "I8_HSO_1", "T_TABLE", "K0", "K1"}));
  ASSERT_FALSE(made.dropped.empty());
  EXPECT_EQ(made.dropped[0],
            "labels: 8 of 13 kept (room for 8); left out: 1 task, 2 definition constant, "
            "2 subroutine");
  EXPECT_EQ(made.imported_labels, 3u);
}

TEST_F(PlanScenario, CommentsBeyondTheLimitLoseArgumentsAndJumpsFirst) {
  DirectiveLimits limits;
  limits.comments = 7;  // vector table, four alias lines, subroutine, pointer table
  const DirectivePlan made = plan(limits);
  EXPECT_EQ(made.names.comments.size(), 7u);
  // What goes first are the comments set at the end of a line; those on lines of their own all fit
  // into the limit.
  for (const PlannedComment& comment : made.names.comments) {
    EXPECT_EQ(comment.place, CommentPlace::LINE) << comment.text;
  }
  ASSERT_EQ(made.dropped.size(), 1u);
  EXPECT_EQ(made.dropped[0],
            "comments: 7 of 10 kept (room for 7); left out: 2 call arguments, 1 indirect jump");
}

TEST_F(PlanScenario, TooManyRangesListFewerKindsStepByStep) {
  struct Case {
    std::size_t limit;
    std::size_t ranges;
    std::size_t dropped;
  };
  // 20 ranges in full; 17 with one hex range per gap; 11 without byte and
  // word ranges; then code given up, shortest first, one range at a time.
  const Case cases[] = {{20, 20, 0}, {19, 17, 1}, {17, 17, 1}, {16, 11, 2},
                        {11, 11, 2}, {10, 9, 3},  {5, 5, 3},   {1, 2, 3}};
  // The message count grows by one per step taken, not per range lost. Giving up a code run
  // between two hex ranges joins all three into one, so the total falls by two: a limit of 10
  // gives 9.
  for (const Case& c : cases) {
    DirectiveLimits limits;
    limits.ranges = c.limit;
    const DirectivePlan made = plan(limits);
    EXPECT_EQ(made.ranges.size(), c.ranges) << c.limit;
    EXPECT_EQ(made.dropped.size(), c.dropped) << c.limit;
    // A limit of 1 cannot be met: two ranges remain even after all code is given up.
    if (c.limit > 1) {
      EXPECT_LE(made.ranges.size(), c.limit);
    }
  }
}

TEST_F(PlanScenario, CodePastTheReferenceLimitIsListedAsHex) {
  DirectiveLimits limits;
  limits.references = 2;  // the reset jump and the first call
  const DirectivePlan made = plan(limits);
  EXPECT_EQ(made.references, 2u);
  ASSERT_EQ(made.dropped.size(), 1u);
  EXPECT_EQ(made.dropped[0],
            "jumps and calls: the disassembler keeps 2 references; the code from 82106 on is "
            "listed as hex");
  const std::string text = written(made);
  // The cut falls before the instruction that would need the third reference. The first call and
  // its arguments stay as they were, and the hex starts at the second call.
  EXPECT_NE(text.find("code        82100\nbyte        82103\n"), std::string::npos) << text;
  EXPECT_NE(text.find("word        82104\nhex         82106\n"), std::string::npos) << text;
  EXPECT_EQ(made.range_counts[CMD_CODE], 2u);

  limits.references = 3;
  EXPECT_EQ(plan(limits).dropped.size(), 0u);
}

TEST_F(PlanScenario, StructuresOverCodeAndUntiledCodeAreLeftToTheData) {
  // A table that overlaps the routine, and a run whose last instruction is
  // marked without its last byte.
  trace.tables.push_back({BANK8 + 0x21FE, 2, BANK8 + 0x2100});
  // The PUSHW at 0x2205 keeps its start mark but loses its second byte. Its two bytes become hex,
  // and code resumes at 0x2207, which has a start mark of its own.
  trace.marks[BANK8 + 0x2206] = 0;
  const DirectivePlan made = plan();
  EXPECT_EQ(made.pointer_tables, 1u);
  ASSERT_EQ(made.warnings.size(), 2u);
  EXPECT_EQ(made.warnings[0],
            "1 traced code runs end in an instruction that does not fit them; their rest is "
            "listed as data");
  EXPECT_EQ(made.warnings[1],
            "1 table and 0 calls' arguments overlap code or other data: listed with the bytes "
            "around them");
  const std::string text = written(made);
  EXPECT_NE(text.find("code        82200\nhex         82205\ncode        82207\n"),
            std::string::npos)
      << text;
}

TEST_F(PlanScenario, TablesThatShareWordsAreOneTable) {
  // The table read from a second place, its tail read as a table of its own,
  // and a table one byte off, which cannot be words of both.
  trace.tables.push_back({BANK8 + 0x2300, 3, BANK8 + 0x2106});
  trace.tables.push_back({BANK8 + 0x2302, 2, BANK8 + 0x210C});
  trace.tables.push_back({BANK8 + 0x2303, 1, BANK8 + 0x210C});
  const DirectivePlan made = plan();
  // The count is of accepted trace records, so the same table read from two places counts twice,
  // though the listing gives it one comment with both readers.
  EXPECT_EQ(made.pointer_tables, 3u);
  ASSERT_EQ(made.warnings.size(), 1u);
  EXPECT_EQ(made.warnings[0],
            "1 table and 0 calls' arguments overlap code or other data: listed with the bytes "
            "around them");
  const std::string text = written(made);
  // The tail's comment stands inside the range, with no second word directive: the words from
  // 82300 run on up to the text at 82306.
  EXPECT_NE(text.find("commentl    82300 Table of 3 code addresses, read at 82100, 82106\n"
                      "word        82300\n"
                      "commentl    82302 Table of 2 code addresses, read at 8210C\n"
                      "ascii       82306\n"),
            std::string::npos)
      << text;
}

TEST_F(PlanScenario, TableInTheDataBankRunsRoutinesOfItsReader) {
  // The table lies in bank 1, the code that pushes its entries in bank 8.
  layout.banks.insert(layout.banks.begin(), {1, 0x2000, 0x1000});
  // Two little-endian words, 0x210C and 0x2200. The length is given because the bytes include a
  // zero, which would end a C string early.
  std::memcpy(memory.data() + 0x12400, "\x0C\x21\x00\x22", 4);
  trace.tables = {{0x12400, 2, BANK8 + 0x210E}};
  const DirectivePlan made = plan();
  EXPECT_EQ(made.pointer_tables, 1u);
  std::vector<std::string> names;
  for (const PlannedLabel& label : made.names.labels) names.push_back(label.name);
  // The words hold no bank, so the planner must take the reader's bank: 0x210C becomes 8210C and
  // not 1210C. The constructor's table was replaced, so this label can come from nowhere else.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Task_8210C"), 1)
      << ::testing::PrintToString(names);
  EXPECT_NE(written(made).find("commentl    12400 Table of 2 code addresses, read at 8210E\n"
                               "word        12400\n"),
            std::string::npos);
}

TEST_F(PlanScenario, NamesOnlyWhereTheListingStartsALine) {
  // Nothing is traced but the reset jump: one vector target is the start of
  // a word line of the vector table, the other the middle of that word, and
  // the subroutine lies in the middle of a hex line.
  layout.banks[0].size = 0x3000;
  trace.marks = ZeroedArray<std::uint8_t>(MEMORY_SIZE);
  mark(0x2000, 3);
  trace.subroutines = {{BANK8 + 0x2316, 1}};
  trace.arguments.clear();
  trace.tables.clear();
  trace.unresolved.clear();
  // The vector table's words start at even offsets from 0x2010. So 0x2012 starts a word and can be
  // named, while 0x2015 is the second byte of the word at 0x2014.
  entries = {{BANK8 + 0x2000, EntryKind::RESET, "Reset", 0},
             {BANK8 + 0x2012, EntryKind::VECTOR, "I8_HSO_0", BANK8 + 0x2010},
             {BANK8 + 0x2015, EntryKind::VECTOR, "I8_HSO_1", BANK8 + 0x2012}};
  const DirectivePlan made = plan();
  ASSERT_EQ(made.names.labels.size(), 2u);
  EXPECT_EQ(made.names.labels[1].name, "I8_HSO_0");
  ASSERT_EQ(made.warnings.size(), 1u);
  // Only the entry is reported. The subroutine at 0x2316, inside the hex bytes that start at
  // 0x2314, loses its name without a warning.
  EXPECT_EQ(made.warnings[0], "entries not listed as code, so not named: I8_HSO_1");
}

TEST(CommentLines, HeadLinesStayShortAndPrintable) {
  EXPECT_EQ(comment_lines("short"), std::vector<std::string>{"short"});
  // Line breaks, tabs and the delete character each become one question mark, so head text cannot
  // break out of its comment line.
  EXPECT_EQ(comment_lines("a\nb\tc\x7f"), std::vector<std::string>{"a?b?c?"});
  std::string words;
  for (int k = 0; k < 60; ++k) words += "word" + std::to_string(k) + " ";
  const std::vector<std::string> cut = comment_lines(words);
  ASSERT_GT(cut.size(), 2u);
  std::string joined;
  for (const std::string& piece : cut) {
    EXPECT_LE(piece.size(), 150u);
    // Pieces after the first start with two spaces of indent. With those removed the pieces must
    // give back the text exactly, including the spaces at the breaks.
    joined += piece.substr(joined.empty() ? 0 : 2);
  }
  EXPECT_EQ(joined, words);
  const std::vector<std::string> solid = comment_lines(std::string(400, 'x'));
  // Without a space to break at, the text is cut at the limit: 150 characters, then 148 after the
  // indent, then the last 102, which makes 400.
  ASSERT_EQ(solid.size(), 3u);
  EXPECT_EQ(solid[0], std::string(150, 'x'));
  EXPECT_EQ(solid[2], std::string(2, ' ').append(102, 'x'));
  // A long run of spaces offers a break at each position, and the pieces must still keep to the
  // limit.
  for (const std::string& piece : comment_lines(std::string(301, ' ').append("x"))) {
    EXPECT_LE(piece.size(), 150u);
  }
}

}  // namespace
}  // namespace ostrak::scan
