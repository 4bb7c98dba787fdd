/*
 * Steps single encoded instructions through a FlowState whose registers are partly known, and
 * checks what is known afterwards. starting_values prepares the state; step decodes the bytes from
 * a small image and applies them, changing that state in place. One parameterised suite compares a
 * register and the stack offset, another the carry flag, and the separate tests look at stack
 * slots, the data bank, the value read from memory and the bound a compare leaves. Only the state
 * outlives a step, so consecutive calls on one state form a path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "scan/model/cpu_model.h"
#include "scan/trace/flow_values.h"
#include "scan/trace/state/trace_state.h"
#include "trace_image.h"

namespace ostrak::scan {
namespace {

// The digit above the low 16 bits is the bank: code operands hold only 0x3000, and with code in
// bank 8 that reaches TABLE at 0x83000.
constexpr std::uint32_t CODE = 0x82100;
constexpr std::uint32_t TABLE = 0x83000;  // a word the image holds: 0xBEEF
constexpr std::uint8_t STACK = 0x20;      // the 8065's stack pointer

Value constant(std::uint32_t value) {
  return Value::constant(value);
}

// One instruction stepped from a path's start with R30 = 0x1234, R32 = 5,
// the alternate stack pointer at 0x2100 and every other register its
// starting value; `reg` is read afterwards as a word, or as a byte.
struct StepCase {
  const char* what;
  std::vector<std::uint8_t> code;
  std::uint8_t reg;
  Value expected;
  // Picks the accessor used for the comparison. INCB turns R30's low byte 0x34 into 0x35, and a
  // word read would bring in the high byte as well.
  bool byte = false;
  int stack_offset = 0;  // of the stack pointer afterwards
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const StepCase& c, std::ostream* out) {
  *out << c.what;
}

class FlowStepTest : public ::testing::TestWithParam<StepCase> {};

// Steps the instruction; `state` holds the values afterwards.
Value step(const std::vector<std::uint8_t>& code, FlowState& state, int data_bank = -1) {
  // Each call builds its own image, so a second step on the same state may put different code at
  // the same address.
  test::TraceImage image;
  image.load_bank(8);
  image.put(CODE, code);
  image.put_word(TABLE, 0xBEEF);
  const TraceState trace(image.input());
  const DecodedInstruction instruction = decode_instruction(trace.map().bytes(CODE), CODE, -1);
  // The state has changed by now; the returned value is only what the instruction read from
  // memory, which most callers drop.
  return state.step(instruction, trace.map(), data_bank).accessed;
}

constexpr std::uint8_t ALTERNATE = CPU_8065.alternate_stack_register;

// Slot 0 holds the return address, which the POPW case takes off. R36 and R40 stay unset: cases
// that use them expect a value named after the register or its operand, or nothing known, instead
// of a number.
FlowState starting_values() {
  FlowState state(STACK, ALTERNATE);
  state.set_slot(0, Value::of(ValueKind::RETURN, 0));
  state.set_word(0x30, constant(0x1234));
  state.set_word(0x32, constant(5));
  state.set_word(ALTERNATE, constant(0x2100));
  return state;
}

TEST_P(FlowStepTest, SetsWhatTheOperationChanges) {
  const StepCase& c = GetParam();
  FlowState state = starting_values();
  step(c.code, state);
  EXPECT_EQ(c.byte ? state.byte(c.reg) : state.word(c.reg), c.expected) << c.what;
  // No case expects 99, so a stack_offset that returned true without writing its result would
  // still fail below.
  int offset = 99;
  ASSERT_TRUE(state.stack_offset(offset)) << c.what;
  EXPECT_EQ(offset, c.stack_offset) << c.what;
}

// A default Value equals a result about which nothing is known, as opposed to a constant 0.
const Value UNKNOWN{};

// Operands come source or count first and destination last, except in the stores, whose last byte
// is the source. Where two rows share an instruction, each checks another effect of it. Long
// operations take R30 as the low word and R32 as the high one, here 0x00051234: shifted left by 1
// it is 0x000A2468, so R32 becomes 0x000A; NORM shifts by 13 until the top bit is set, leaving
// 0x8000 in R30; divided by 5 it gives 0x103A4, which no word holds.
INSTANTIATE_TEST_SUITE_P(
    EveryOperationKind, FlowStepTest,
    ::testing::Values(
        StepCase{"CLRW", {0x01, 0x30}, 0x30, constant(0)},
        StepCase{"CLRB keeps the high byte", {0x11, 0x30}, 0x30, constant(0x1200)},
        StepCase{"INCW", {0x07, 0x30}, 0x30, constant(0x1235)},
        StepCase{"DECW", {0x05, 0x30}, 0x30, constant(0x1233)},
        StepCase{"INCB", {0x17, 0x30}, 0x30, constant(0x35), true},
        StepCase{"CPLW", {0x02, 0x30}, 0x30, constant(0xEDCB)},
        StepCase{"NEGB", {0x13, 0x30}, 0x30, constant(0xCC), true},
        StepCase{"SEXW fills the next word", {0x06, 0x30}, 0x32, constant(0)},
        StepCase{"SEXW keeps its own word", {0x06, 0x30}, 0x30, constant(0x1234)},
        StepCase{"SEXB", {0x16, 0x30}, 0x30, constant(0x0034)},
        StepCase{"NORM", {0x0F, 0x34, 0x30}, 0x30, constant(0x8000)},
        StepCase{"SHLW by a constant", {0x09, 0x04, 0x30}, 0x30, constant(0x2340)},
        StepCase{"SHRW by a constant", {0x08, 0x04, 0x30}, 0x30, constant(0x0123)},
        StepCase{"SHRW by a register", {0x08, 0x32, 0x30}, 0x30, constant(0x0091)},
        StepCase{"ASRW", {0x0A, 0x04, 0x30}, 0x30, constant(0x0123)},
        StepCase{"SHLB", {0x19, 0x01, 0x30}, 0x30, constant(0x68), true},
        StepCase{"SHLDW shifts both words", {0x0D, 0x01, 0x30}, 0x32, constant(0x000A)},
        StepCase{"AD2W", {0x64, 0x32, 0x30}, 0x30, constant(0x1239)},
        StepCase{"SB2W", {0x68, 0x32, 0x30}, 0x30, constant(0x122F)},
        StepCase{"AN2W immediate", {0x61, 0xF0, 0x00, 0x30}, 0x30, constant(0x0030)},
        StepCase{"ORRW immediate", {0x81, 0x0F, 0x00, 0x30}, 0x30, constant(0x123F)},
        StepCase{"XRW immediate", {0x85, 0xFF, 0xFF, 0x30}, 0x30, constant(0xEDCB)},
        StepCase{"AD3W", {0x44, 0x32, 0x30, 0x34}, 0x34, constant(0x1239)},
        StepCase{"AD2W of a code address and an index is a table",
                 {0x65, 0x00, 0x30, 0x36},
                 0x36,
                 Value::of(ValueKind::TABLE_INDEX, 0x3000)},
        StepCase{"ML2W", {0x6C, 0x32, 0x30}, 0x30, constant(0x5B04)},
        StepCase{"DIVW of a quotient too large", {0x8C, 0x32, 0x30}, 0x32, UNKNOWN},
        StepCase{"ADCW", {0xA4, 0x32, 0x30}, 0x30, UNKNOWN},
        StepCase{"SBBB", {0xB8, 0x32, 0x30}, 0x30, UNKNOWN, true},
        StepCase{"CMPW changes no register", {0x89, 0x05, 0x00, 0x30}, 0x30, constant(0x1234)},
        StepCase{"LDW immediate", {0xA1, 0xCD, 0xAB, 0x34}, 0x34, constant(0xABCD)},
        StepCase{"LDW register", {0xA0, 0x30, 0x34}, 0x34, constant(0x1234)},
        StepCase{"LDB immediate", {0xB1, 0x7F, 0x34}, 0x34, constant(0x7F), true},
        StepCase{"LDW from a code word", {0xA3, 0x01, 0x00, 0x30, 0x34}, 0x34, constant(0xBEEF)},
        StepCase{"LDW from a table",
                 {0xA3, 0x37, 0x00, 0x30, 0x34},
                 0x34,
                 Value::of(ValueKind::TABLE_WORD, 0x3000)},
        StepCase{"LDW through a pointer set elsewhere",
                 {0xA2, 0x36, 0x34},
                 0x34,
                 Value{ValueKind::POINTER_WORD, 0x36, 0}},
        StepCase{"LDZBW", {0xAD, 0x80, 0x34}, 0x34, constant(0x0080)},
        StepCase{"LDSBW", {0xBD, 0x80, 0x34}, 0x34, constant(0xFF80)},
        StepCase{"STW to a register", {0xC0, 0x34, 0x30}, 0x34, constant(0x1234)},
        StepCase{"STB to a register", {0xC4, 0x34, 0x30}, 0x34, constant(0x34), true},
        StepCase{"PUSHW", {0xC8, 0x30}, 0x30, constant(0x1234), false, -2},
        StepCase{"POPW takes the return address",
                 {0xCC, 0x34},
                 0x34,
                 Value::of(ValueKind::RETURN, 0),
                 false,
                 2},
        StepCase{"PUSHP", {0xF2}, 0x30, constant(0x1234), false, -2},
        StepCase{"POPP", {0xF3}, 0x30, constant(0x1234), false, 2},
        StepCase{"PUSHALT leaves the stack alone", {0xFE, 0xC8, 0x30}, 0x30, constant(0x1234)},
        StepCase{"PUSHALT moves the alternate stack down",
                 {0xFE, 0xC8, 0x30},
                 ALTERNATE,
                 constant(0x20FE)},
        StepCase{"POPALT moves it up", {0xFE, 0xCC, 0x34}, ALTERNATE, constant(0x2102)},
        StepCase{"POPPALT moves it up", {0xFE, 0xF3}, ALTERNATE, constant(0x2102)},
        StepCase{"DJNZ counts down", {0xE0, 0x30, 0x10}, 0x30, constant(0x33), true},
        StepCase{"SKP", {0x00, 0x30}, 0x30, constant(0x1234)},
        StepCase{"a jump", {0xE7, 0x00, 0x01}, 0x30, constant(0x1234)},
        StepCase{"ROMBNK", {0x10, 0x01}, 0x30, constant(0x1234)}));

// Slots are numbered from the stack pointer at the path's start, not from its present value: the
// pushed word lies at -2 and the return address is still found at 0.
TEST(FlowStep, PushKeepsTheValueOnTheStack) {
  FlowState state = starting_values();
  step({0xC8, 0x30}, state);
  EXPECT_EQ(state.slot(-2), constant(0x1234));
  EXPECT_EQ(state.slot(0), Value::of(ValueKind::RETURN, 0));
}

// The same bytes give 0xBEEF in the suite above, where the data bank is left at its default; only
// the bank differs here.
TEST(FlowStep, ReadsCodeWordsInTheDataBank) {
  FlowState state = starting_values();
  // Bank 9 holds nothing: the word reads as unknown there.
  step({0xA3, 0x01, 0x00, 0x30, 0x34}, state, 9);
  EXPECT_EQ(state.word(0x34), Value{});
}

TEST(FlowStep, ReturnsWhereItReadMemory) {
  FlowState state = starting_values();
  EXPECT_EQ(step({0xA2, 0x36, 0x34}, state), (Value{ValueKind::POINTER_WORD, 0x36, 0}));
  // A move between registers reads no memory, so nothing is returned although R34 receives 0x1234.
  EXPECT_EQ(step({0xA0, 0x30, 0x34}, state), Value{});
}

// R36 has no known value here, yet the compare still leaves a bound. Its limit is the immediate
// itself, 7, not the count of values up to it.
TEST(FlowStep, CompareWithAnImmediateBoundsTheRegister) {
  FlowState state = starting_values();
  step({0x99, 0x07, 0x36}, state);  // CMPB R36,#7
  EXPECT_TRUE(state.bound().valid);
  EXPECT_EQ(state.bound().limit, 7);
  EXPECT_EQ(state.bound().compared, Value{});
}

struct CarryCase {
  const char* what;
  std::vector<std::uint8_t> code;
  // 0 or 1 sets the carry first; -1 runs no instruction before the tested one.
  int before;
  // 0 or 1 is a known carry, -1 one that is no longer known.
  int after;
};

void PrintTo(const CarryCase& c, std::ostream* out) {
  *out << c.what;
}

class CarryTest : public ::testing::TestWithParam<CarryCase> {};

TEST_P(CarryTest, FollowsTheCarryFlag) {
  const CarryCase& c = GetParam();
  FlowState state = starting_values();
  // The carry is set by stepping CLC (0xF8) or STC (0xF9), so the other cases depend on the first
  // two in the list passing.
  if (c.before >= 0) step({static_cast<std::uint8_t>(c.before == 0 ? 0xF8 : 0xF9)}, state);
  step(c.code, state);
  const Flags& flags = state.flags();
  // Whether the flag is known is asked first, so that an unknown carry gives -1 and can't pass for
  // a clear one.
  EXPECT_EQ(flags.knows(Flags::C) ? int{flags.test(Flags::C)} : -1, c.after) << c.what;
}

// 0x1234 + 5 = 0x1239 fits in a word, so the known carry of 1 turns into 0. R40 is unset, so the
// sum with it loses the carry, and POPP loses it because the stack holds a return address and no
// known flags.
INSTANTIATE_TEST_SUITE_P(
    Operations, CarryTest,
    ::testing::Values(CarryCase{"CLC", {0xF8}, -1, 0}, CarryCase{"STC", {0xF9}, -1, 1},
                      CarryCase{"an addition of constants", {0x64, 0x32, 0x30}, 1, 0},
                      CarryCase{"an addition of an unknown", {0x64, 0x32, 0x40}, 1, -1},
                      CarryCase{"POPP restores flags", {0xF3}, 1, -1},
                      CarryCase{"a load keeps it", {0xA0, 0x30, 0x34}, 1, 1},
                      CarryCase{"a push keeps it", {0xC8, 0x30}, 0, 0},
                      CarryCase{"JNC keeps it", {0xD3, 0x02}, 1, 1},
                      CarryCase{"SKP keeps it", {0x00, 0x30}, 0, 0}));

}  // namespace
}  // namespace ostrak::scan
