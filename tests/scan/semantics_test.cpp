// Runs short instruction sequences in both domains of the one semantics, the
// tracer's symbolic values and the calibration machine's known bits: each
// must come to the same register values and take the same way at the last
// instruction, a conditional jump.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "scan/calibration/machine.h"
#include "scan/model/cpu_model.h"
#include "scan/trace/flow_values.h"
#include "scan/trace/state/trace_state.h"
#include "support/assembler.h"
#include "trace_image.h"

namespace ostrak::scan {
namespace {

// The leading 8 is the bank, the same one that Program loads, and 2100 the address within it.
constexpr std::uint32_t CODE = 0x82100;

// A register to check once the last instruction has run. The default reads a word, that is reg and
// the register after it; byte reads reg alone. Cases such as CPLB need byte, because they set only
// R30 and a word read would take in R31, which they never load.
struct Expected {
  std::uint8_t reg = 0;
  std::uint32_t value = 0;
  bool byte = false;
};

struct SemanticsCase {
  // The way comes last with an empty default, so that rows about register values alone can leave
  // it out; the test then does not look at the branch.
  SemanticsCase(const char* name, std::vector<std::vector<std::uint8_t>> instructions,
                std::vector<Expected> values, std::optional<Branch> way = std::nullopt)
      : what(name), code(std::move(instructions)), registers(std::move(values)), branch(way) {}

  const char* what;
  std::vector<std::vector<std::uint8_t>> code;  // one instruction each
  std::vector<Expected> registers;
  std::optional<Branch> branch;  // the way the last instruction goes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SemanticsCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const SemanticsCase& c, std::ostream* out) {
  *out << c.what;
}

// Each helper starts a new Assembler, so the bytes returned are those of one instruction, as each
// element of SemanticsCase::code must be.
std::vector<std::uint8_t> ldw(std::uint8_t reg, std::uint32_t value) {
  return testing_support::Assembler().ldw(reg, value).code();
}
std::vector<std::uint8_t> ldb(std::uint8_t reg, std::uint32_t value) {
  return testing_support::Assembler().ldb(reg, value).code();
}
// The jump after the compare reads the flags it leaves. Carry set means no borrow: 5 against 5
// sets it and opcode DB jumps, while 4 against 5 clears it. Signed jumps must look at the overflow
// too: 8000 less 1 gives 7FFF, which looks positive, but 8000 is -32768 and less than 1, so DE
// jumps and D2 does not.
std::vector<std::uint8_t> cmpw(std::uint8_t reg, std::uint32_t value) {
  return testing_support::Assembler().cmpw(reg, value).code();
}
// A conditional jump forwards, or a bit test of R30.
std::vector<std::uint8_t> jump_on(std::uint8_t opcode) {
  // The distance must not be zero: run_machine tells a taken jump by its next address being the
  // target, and with a zero distance the target would be the following instruction as well.
  return {opcode, 0x10};
}
// The low three bits of the opcode choose the bit: 3B and 33 test bit 3, which the value 08 sets,
// and 3A and 32 test bit 2, which it leaves clear.
std::vector<std::uint8_t> bit_test(std::uint8_t opcode) {
  return {opcode, 0x30, 0x10};
}

// The instructions one after another from CODE, and their addresses.
struct Program {
  test::TraceImage image;
  std::vector<std::uint32_t> starts;

  explicit Program(const SemanticsCase& c) {
    image.load_bank(8);
    std::uint32_t at = CODE;
    for (const std::vector<std::uint8_t>& instruction : c.code) {
      starts.push_back(at);
      // put returns the address after the bytes it wrote, so a four-byte instruction at 82100 puts
      // the next one at 82104. Both runs step through starts and never follow a jump, which is why
      // a jump can only be the last instruction.
      at = image.put(at, instruction);
    }
  }
};

// What either domain came to, in one form for both: a register is empty when the domain does not
// know its whole value, and the entries stand in the order of SemanticsCase::registers.
struct Outcome {
  std::vector<std::optional<std::uint32_t>> registers;
  Branch branch = Branch::NOT_TAKEN;
};

Outcome run_tracer(const SemanticsCase& c) {
  Program program(c);
  const TraceState trace(program.image.input());
  FlowState state(CPU_8065.stack_register, CPU_8065.alternate_stack_register);
  Outcome out;
  for (const std::uint32_t at : program.starts) {
    const DecodedInstruction in = decode_instruction(trace.map().bytes(at), at, -1);
    // Overwritten at each step, so that what remains is the way of the last instruction.
    out.branch = state.step(in, trace.map()).branch;
  }
  for (const Expected& e : c.registers) {
    const Value value = e.byte ? state.byte(e.reg) : state.word(e.reg);
    // Only a constant has a number to compare; any other kind of symbolic value counts as not
    // known.
    out.registers.push_back(
        value.is(ValueKind::CONSTANT) ? std::optional<std::uint32_t>(value.value) : std::nullopt);
  }
  return out;
}

Outcome run_machine(const SemanticsCase& c) {
  Program program(c);
  MachineConfig config;
  config.memory = program.image.input().memory;
  // A pointer into the image that program owns, so program has to outlive the machine; being
  // declared first, it is destroyed last.
  config.loaded = &program.image.input().loaded;
  config.cpu = Cpu::I8065;
  Machine machine(config);
  Outcome out;
  for (const std::uint32_t at : program.starts) {
    const Machine::Outcome step = machine.step(at);
    // The machine reports only the next address, so the instruction is decoded here as well, to
    // learn whether it is a conditional jump and where it would go.
    const DecodedInstruction in = decode_instruction(config.memory->at(at), at, -1);
    // The order of the tests matters. An undecided jump is sorted out first, and an instruction
    // that is no conditional jump counts as not taken, as in a new Outcome; only then does
    // comparing the next address with the target mean anything.
    out.branch = step.unknown_branch           ? Branch::UNKNOWN
                 : in.row->flow != FLOW_BRANCH ? Branch::NOT_TAKEN
                                               : branch_if(step.next == in.target);
  }
  for (const Expected& e : c.registers) {
    const Bits bits = machine.read(e.reg, e.byte ? 1 : 2, 0);
    // A value with even one unknown bit within the width read counts as not known, the counterpart
    // of a tracer value that is no constant.
    out.registers.push_back(bits.full(e.byte ? 1 : 2) ? std::optional<std::uint32_t>(bits.value)
                                                      : std::nullopt);
  }
  return out;
}

class SemanticsTest : public ::testing::TestWithParam<SemanticsCase> {};

TEST_P(SemanticsTest, BothDomainsComeToTheSameValues) {
  const SemanticsCase& c = GetParam();
  for (const bool machine : {false, true}) {
    SCOPED_TRACE(machine ? "calibration machine" : "tracer");
    const Outcome out = machine ? run_machine(c) : run_tracer(c);
    for (std::size_t k = 0; k < c.registers.size(); ++k) {
      // Stops the test before an empty optional is read. As the tracer runs first, a register it
      // does not know also ends the case before the machine has its turn. The register number is
      // widened to int, or it would be printed as a character.
      ASSERT_TRUE(out.registers[k].has_value()) << "register " << int{c.registers[k].reg};
      EXPECT_EQ(*out.registers[k], c.registers[k].value) << "register " << int{c.registers[k].reg};
    }
    if (c.branch) {
      EXPECT_EQ(out.branch, *c.branch);
    }
  }
}

constexpr auto TAKEN = Branch::TAKEN;
constexpr auto NOT_TAKEN = Branch::NOT_TAKEN;

// Operands are written source first, destination last, and immediate words low byte first: 64 32
// 30 adds R32 to R30. The AND, OR, XOR row goes from FF0F to 0F00, 0F01 and F0FE. DIVB of 100 by 7
// leaves 14 in the low byte and 2 in the high one, hence 020E. An odd pointer operand, 31, means
// R30 with auto-increment: the word read takes 0100 to 0102 and the byte read takes it to 0103.
// SBBW starts with the carry cleared, which is a borrow: 5 - 1 - 1 = 3.
INSTANTIATE_TEST_SUITE_P(
    EveryOperationKind, SemanticsTest,
    ::testing::Values(
        SemanticsCase{
            "AD2W", {ldw(0x30, 0x1234), ldw(0x32, 5), {0x64, 0x32, 0x30}}, {{0x30, 0x1239}}},
        SemanticsCase{
            "SB3W", {ldw(0x30, 9), ldw(0x32, 7), {0x48, 0x32, 0x30, 0x34}}, {{0x34, 0x0002}}},
        SemanticsCase{"an equal compare sets the carry (no borrow)",
                      {ldw(0x30, 5), cmpw(0x30, 5), jump_on(0xDB)},
                      {},
                      TAKEN},
        SemanticsCase{"JNE after an equal compare",
                      {ldw(0x30, 5), cmpw(0x30, 5), jump_on(0xD7)},
                      {},
                      NOT_TAKEN},
        SemanticsCase{"JGTU reads Z: not taken when equal",
                      {ldw(0x30, 5), cmpw(0x30, 5), jump_on(0xD9)},
                      {},
                      NOT_TAKEN},
        SemanticsCase{"JGTU when greater", {ldw(0x30, 6), cmpw(0x30, 5), jump_on(0xD9)}, {}, TAKEN},
        SemanticsCase{
            "JLEU when less (a borrow)", {ldw(0x30, 4), cmpw(0x30, 5), jump_on(0xD1)}, {}, TAKEN},
        SemanticsCase{"JLT past an overflow takes the true sign",
                      {ldw(0x30, 0x8000), cmpw(0x30, 1), jump_on(0xDE)},
                      {},
                      TAKEN},
        SemanticsCase{"JGT past an overflow",
                      {ldw(0x30, 0x8000), cmpw(0x30, 1), jump_on(0xD2)},
                      {},
                      NOT_TAKEN},
        SemanticsCase{"JB on a set bit", {ldb(0x30, 0x08), bit_test(0x3B)}, {}, TAKEN},
        SemanticsCase{"JNB on a set bit", {ldb(0x30, 0x08), bit_test(0x33)}, {}, NOT_TAKEN},
        SemanticsCase{"JB on a clear bit", {ldb(0x30, 0x08), bit_test(0x3A)}, {}, NOT_TAKEN},
        SemanticsCase{"JNB on a clear bit", {ldb(0x30, 0x08), bit_test(0x32)}, {}, TAKEN},
        SemanticsCase{"SHLW", {ldw(0x30, 0x1234), {0x09, 0x04, 0x30}}, {{0x30, 0x2340}}},
        SemanticsCase{"SHLW's carry is the last bit out",
                      {ldw(0x30, 0x8001), {0x09, 0x01, 0x30}, jump_on(0xDB)},
                      {{0x30, 0x0002}},
                      TAKEN},
        SemanticsCase{"SHRW by a register",
                      {ldw(0x30, 0x1234), ldb(0x34, 4), {0x08, 0x34, 0x30}},
                      {{0x30, 0x0123}}},
        SemanticsCase{
            "ASRW keeps the sign", {ldw(0x30, 0x8000), {0x0A, 0x04, 0x30}}, {{0x30, 0xF800}}},
        SemanticsCase{"SHLDW carries into the high word",
                      {ldw(0x30, 0x8000), ldw(0x32, 1), {0x0D, 0x01, 0x30}},
                      {{0x30, 0x0000}, {0x32, 0x0003}}},
        SemanticsCase{"ML2W's product fills both words",
                      {ldw(0x30, 0x1234), ldw(0x32, 0x100), {0x6C, 0x32, 0x30}},
                      {{0x30, 0x3400}, {0x32, 0x0012}}},
        SemanticsCase{"SML2W signed",
                      {ldw(0x30, 0xFFFF), ldw(0x34, 2), {0xFE, 0x6C, 0x34, 0x30}},
                      {{0x30, 0xFFFE}, {0x32, 0xFFFF}}},
        SemanticsCase{
            "ML3B", {ldb(0x30, 20), ldb(0x31, 13), {0x5C, 0x31, 0x30, 0x34}}, {{0x34, 260}}},
        SemanticsCase{"DIVW: quotient, then remainder",
                      {ldw(0x30, 100), ldw(0x32, 0), ldw(0x34, 7), {0x8C, 0x34, 0x30}},
                      {{0x30, 14}, {0x32, 2}}},
        SemanticsCase{"DIVB: quotient low, remainder high",
                      {ldw(0x30, 100), ldb(0x34, 7), {0x9C, 0x34, 0x30}},
                      {{0x30, 0x020E}}},
        SemanticsCase{"SEXB", {ldb(0x30, 0x80), {0x16, 0x30}}, {{0x30, 0xFF80}}},
        SemanticsCase{"SEXW", {ldw(0x30, 0x8000), {0x06, 0x30}}, {{0x32, 0xFFFF}}},
        SemanticsCase{"LDSBW", {{0xBD, 0x90, 0x30}}, {{0x30, 0xFF90}}},
        SemanticsCase{"LDZBW", {{0xAD, 0x90, 0x30}}, {{0x30, 0x0090}}},
        SemanticsCase{"NEGW", {ldw(0x30, 5), {0x03, 0x30}}, {{0x30, 0xFFFB}}},
        SemanticsCase{"CPLB", {ldb(0x30, 0x0F), {0x12, 0x30}}, {{0x30, 0xF0, true}}},
        SemanticsCase{"AN2W, ORRW, XRW",
                      {ldw(0x30, 0xFF0F),
                       {0x61, 0xF0, 0x0F, 0x30},
                       {0x81, 0x01, 0x00, 0x30},
                       {0x85, 0xFF, 0xFF, 0x30}},
                      {{0x30, 0xF0FE}}},
        SemanticsCase{"INCW wraps to zero and sets Z",
                      {ldw(0x30, 0xFFFF), {0x07, 0x30}, jump_on(0xDF)},
                      {{0x30, 0}},
                      TAKEN},
        SemanticsCase{
            "CLRW sets Z", {ldw(0x30, 5), {0x01, 0x30}, jump_on(0xDF)}, {{0x30, 0}}, TAKEN},
        SemanticsCase{"ADCW adds the carry",
                      {{0xF9}, ldw(0x30, 1), ldw(0x32, 1), {0xA4, 0x32, 0x30}},
                      {{0x30, 3}}},
        SemanticsCase{"SBBW takes the borrow",
                      {{0xF8}, ldw(0x30, 5), ldw(0x32, 1), {0xA8, 0x32, 0x30}},
                      {{0x30, 3}}},
        SemanticsCase{"DJNZ counts down and goes on",
                      {ldb(0x30, 2), {0xE0, 0x30, 0x10}},
                      {{0x30, 1, true}},
                      TAKEN},
        SemanticsCase{
            "DJNZ stops at zero", {ldb(0x30, 1), {0xE0, 0x30, 0x10}}, {{0x30, 0, true}}, NOT_TAKEN},
        SemanticsCase{"another register window leaves this one's registers",
                      {ldw(0x30, 0x1111), {0xF5}, ldw(0x30, 0x2222), {0xF4}},
                      {{0x30, 0x1111}}},
        SemanticsCase{"an auto-increment advances the pointer by the width read",
                      {ldw(0x30, 0x0100), {0xA2, 0x31, 0x34}, {0xB2, 0x31, 0x36}},
                      {{0x30, 0x0103}}},
        SemanticsCase{
            "PUSHW and POPW", {ldw(0x30, 0x1234), {0xC8, 0x30}, {0xCC, 0x32}}, {{0x32, 0x1234}}}));

// Every flag condition and its opposite go opposite ways on every value of
// the flags; the bit and counter tests have none.
TEST(Conditions, EachFlagConditionHasItsOpposite) {
  // Relies on the flag conditions being numbered without a gap from COND_CARRY to COND_NO_STICKY;
  // a condition added outside that range would not be tested.
  for (int c = COND_CARRY; c <= COND_NO_STICKY; ++c) {
    const auto condition = static_cast<Condition>(c);
    for (int value = 0; value <= Flags::ALL; ++value) {
      // The second field marks every flag as known, so no condition has a reason to answer
      // UNKNOWN. Counting value from 0 to ALL passes through every combination of the flag bits.
      const Flags flags{static_cast<std::uint8_t>(value), Flags::ALL};
      const Branch way = flag_branch(condition, flags);
      ASSERT_NE(way, Branch::UNKNOWN) << c;
      EXPECT_NE(flag_branch(opposite(condition), flags), way) << c << " flags " << value;
    }
  }
  for (const Condition condition : {COND_BIT_SET, COND_BIT_CLEAR, COND_COUNT_NOT_ZERO})
    EXPECT_EQ(opposite(condition), COND_NONE);
}

}  // namespace
}  // namespace ostrak::scan
