#include "decode/label_pass.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <tuple>
#include <vector>

#include "image/command_table.h"
#include "image/memory.h"

namespace ostrak {
namespace {

using Ref = std::tuple<std::uint32_t, RefType, std::uint32_t>;  // target, type, source

class LabelPass : public ::testing::Test {
 protected:
  void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) memory.data()[address + i] = bytes[i];
  }
  void range(std::int32_t start, std::int32_t end, CommandKind kind = CMD_CODE) {
    CommandEntry entry;
    entry.kind = kind;
    entry.start = start;
    entry.end = end;
    commands.append(entry);
  }
  void run() { build_labels(commands, memory, labels, refs, err); }
  std::vector<Ref> collected() const {
    std::vector<Ref> result;
    for (const JumpCallRef& ref : refs.refs()) {
      result.emplace_back(ref.target(), ref.ref_type(), ref.source);
    }
    return result;
  }
  std::vector<std::uint32_t> marked() const {
    std::vector<std::uint32_t> result;
    for (std::uint32_t address = 0; address < MEMORY_SIZE; ++address) {
      if (labels.is_label(address)) result.push_back(address);
    }
    return result;
  }

  DisasmMemory memory;
  CommandTable commands;
  LabelMap labels;
  JumpCallTable refs;
  std::ostringstream err;
};

TEST_F(LabelPass, RecordsAndMarksEveryKindOfReference) {
  put(0x12000, {
                   0x20, 0x10,                    // 12000 SJMP  -> 12012
                   0x28, 0x20,                    // 12002 SCALL -> 12024
                   0xD2, 0x08,                    // 12004 JGT   -> 1200E
                   0x30, 0x40, 0x05,              // 12006 JNB   -> 1200E
                   0x3A, 0x40, 0xF0,              // 12009 JB    -> 11FFC
                   0xE0, 0x40, 0x02,              // 1200C DJNZ  -> 12011
                   0xE7, 0x00, 0x01,              // 1200F JUMP  -> 12112
                   0xEF, 0x34, 0x12,              // 12012 CALL  -> 13249
                   0xFE, 0xEF, 0x00, 0x00,        // 12015 CALLALT -> 12019
                   0xFE, 0x4C, 0x30, 0x32, 0x34,  // 12019 SML3W, no reference
                   0x04,                          // 1201E invalid, one byte
                   0x27, 0xFE,                    // 1201F SJMP to itself, the range's last byte
               });
  range(0x12000, 0x1201F);
  run();
  const std::vector<Ref> expected = {
      {0x11FFC, REF_CONDITIONAL, 0x12009}, {0x1200E, REF_CONDITIONAL, 0x12004},
      {0x1200E, REF_CONDITIONAL, 0x12006}, {0x12011, REF_CONDITIONAL, 0x1200C},
      {0x12012, REF_JUMP, 0x12000},        {0x12019, REF_CALL, 0x12015},
      {0x1201F, REF_JUMP, 0x1201F},        {0x12024, REF_CALL, 0x12002},
      {0x12112, REF_JUMP, 0x1200F},        {0x13249, REF_CALL, 0x12012},
  };
  EXPECT_EQ(collected(), expected);
  const std::vector<std::uint32_t> targets = {0x11FFC, 0x1200E, 0x12011, 0x12012, 0x12019,
                                              0x1201F, 0x12024, 0x12112, 0x13249};
  EXPECT_EQ(marked(), targets);
  EXPECT_EQ(err.str(), "");
}

TEST_F(LabelPass, RombankMovesOnlyTheNextLongTarget) {
  put(0x22000, {0x10, 0x08, 0xEF, 0x00, 0x00, 0x10, 0x08, 0xA0, 0x30, 0x32, 0xE7, 0x00, 0x00});
  range(0x22000, 0x2200C);
  run();
  const std::vector<Ref> expected = {{0x2200D, REF_JUMP, 0x2200A}, {0x82005, REF_CALL, 0x22002}};
  EXPECT_EQ(collected(), expected);
  EXPECT_TRUE(labels.is_label(0x82005));
  EXPECT_FALSE(labels.is_label(0x22005));
}

TEST_F(LabelPass, WalksOnlyCodeRangesAndEachFromItsOwnStart) {
  put(0x00000, {0x20, 0x00});              // SJMP -> 00002
  put(0x02000, {0xFF, 0xE7, 0x20, 0x00});  // NOP; JUMP at the range's last byte -> 02024
  put(0x03000, {0x20, 0x00});              // bytes, not code
  range(0x00000, -1);  // ends below its start: the command after it has the same start
  range(0x00000, 0x01FFF);
  range(0x02000, 0x02001);
  range(0x02002, 0x02FFF);  // starts inside the JUMP: its operand bytes read as SJMP -> 02004
  range(0x03000, 0x0FFFF, CMD_BYTE);
  run();
  const std::vector<Ref> expected = {
      {0x00002, REF_JUMP, 0x00000},
      {0x02004, REF_JUMP, 0x02002},
      {0x02024, REF_JUMP, 0x02001},
  };
  EXPECT_EQ(collected(), expected);
  EXPECT_FALSE(labels.is_label(0x03002));
}

TEST_F(LabelPass, ClearsLabelsOfAnEarlierPass) {
  labels.mark_label(0x54321);
  run();
  EXPECT_TRUE(marked().empty());
  EXPECT_TRUE(refs.refs().empty());
}

// Beyond the capacity references are dropped after one message, while every
// target is still marked.
TEST_F(LabelPass, FullReferenceTableKeepsMarkingLabels) {
  for (std::uint32_t address = 0x02000; address < 0x20000; address += 2) {
    if ((address & 0xFFFF) < 0x2000) continue;
    put(address, {0x20, 0x00});  // SJMP to the next instruction
  }
  range(0x02000, 0x0FFFF);
  range(0x12000, 0x1FFFF);
  run();
  EXPECT_EQ(refs.refs().size(), JUMP_CALL_CAPACITY);
  EXPECT_EQ(err.str(), "**** Jump/Call buffer full; continuing\n");
  EXPECT_TRUE(labels.is_label(0x1FFFE));  // from the last SJMP but one
  EXPECT_TRUE(labels.is_label(0x10000));  // the last SJMP wraps to the bottom of its bank
  EXPECT_EQ(marked().size(), 2u * 0x7000u);
}

// The count walks as the pass does (ranges in order, each from its own
// start) and names the first instruction whose reference a table of that
// capacity would refuse.
TEST_F(LabelPass, CountNamesTheFirstReferenceBeyondTheCapacity) {
  put(0x00000, {0x20, 0x00});              // SJMP -> 00002
  put(0x02000, {0xFF, 0xE7, 0x20, 0x00});  // NOP; JUMP -> 02024
  range(0x00000, 0x01FFF);
  range(0x02000, 0x02001);
  range(0x02002, 0x02FFF);  // inside the JUMP: SJMP -> 02004
  struct Case {
    std::size_t capacity;
    std::size_t kept;
    std::optional<std::uint32_t> refused;
  };
  const Case cases[] = {{0, 0, 0x00000},
                        {1, 1, 0x02001},
                        {2, 2, 0x02002},
                        {3, 3, std::nullopt},
                        {9, 3, std::nullopt}};
  for (const Case& c : cases) {
    const ReferenceCount count = count_references(commands, memory, c.capacity);
    EXPECT_EQ(count.kept, c.kept) << c.capacity;
    EXPECT_EQ(count.first_refused, c.refused) << c.capacity;
  }
}

TEST_F(LabelPass, CountAgreesWithTheFullTable) {
  for (std::uint32_t address = 0x02000; address < 0x20000; address += 2) {
    if ((address & 0xFFFF) < 0x2000) continue;
    put(address, {0x20, 0x00});  // SJMP to the next instruction
  }
  range(0x02000, 0x0FFFF);
  range(0x12000, 0x1FFFF);
  run();
  const ReferenceCount count = count_references(commands, memory);
  EXPECT_EQ(count.kept, refs.refs().size());
  // 0x7000 jumps in the first range, the rest of the table in the second.
  EXPECT_EQ(count.first_refused, 0x12000 + 2 * (JUMP_CALL_CAPACITY - 0x7000));
}

TEST(JumpCallTable, SortsByTargetThenSourceWhateverTheType) {
  JumpCallTable table;
  std::ostringstream err;
  table.add_jump_call_ref(0x02200, 0x2100, REF_CALL, err);
  table.add_jump_call_ref(0x12000, 0x0000, REF_JUMP, err);
  table.add_jump_call_ref(0x02200, 0x2010, REF_CONDITIONAL, err);
  table.add_jump_call_ref(0x02100, 0x9000, REF_JUMP, err);
  table.sort();
  std::vector<Ref> sorted;
  for (const JumpCallRef& ref : table.refs()) {
    sorted.emplace_back(ref.target(), ref.ref_type(), ref.source);
  }
  const std::vector<Ref> expected = {{0x02100, REF_JUMP, 0x9000},
                                     {0x02200, REF_CONDITIONAL, 0x2010},
                                     {0x02200, REF_CALL, 0x2100},
                                     {0x12000, REF_JUMP, 0x0000}};
  EXPECT_EQ(sorted, expected);

  const JumpCallRef call{0x02200 | (REF_CALL << 24), 0x2010};
  const JumpCallRef jump{0x02200 | (REF_JUMP << 24), 0x2010};
  const JumpCallRef later{0x02200 | (REF_CALL << 24), 0x12010};
  EXPECT_EQ(compare_jump_call_refs(call, jump), 0);
  EXPECT_LT(compare_jump_call_refs(jump, later), 0);
  EXPECT_GT(compare_jump_call_refs(later, call), 0);
}

TEST(JumpCallTable, RefusesBeyondCapacityWithOneMessage) {
  JumpCallTable table;
  std::ostringstream err;
  for (std::size_t i = 0; i < JUMP_CALL_CAPACITY; ++i) {
    ASSERT_EQ(table.add_jump_call_ref(0x2000, static_cast<std::uint32_t>(i), REF_JUMP, err), 0);
  }
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(table.add_jump_call_ref(0x2000, 1, REF_JUMP, err), -1);
  EXPECT_EQ(table.add_jump_call_ref(0x2000, 2, REF_CALL, err), -1);
  EXPECT_EQ(err.str(), "**** Jump/Call buffer full; continuing\n");
  EXPECT_EQ(table.refs().size(), JUMP_CALL_CAPACITY);
}

}  // namespace
}  // namespace ostrak
