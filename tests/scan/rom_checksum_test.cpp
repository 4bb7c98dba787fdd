// The ROM checksum as the image's own routine computes it: the ranges read by
// running the routine (a list of ranges, ranges in the code of two banks, one
// range a call), good where they sum to 0, and the balancing word's value
// where they do not.

#include "scan/checksum/rom_checksum.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scan/layout/checksum.h"
#include "text/console.h"
#include "trace_image.h"

namespace ostrak::scan {
namespace {

using test::branch;
using test::call;
using test::sjmp;
using test::TraceImage;

constexpr std::uint32_t RESET = 0x82000;
constexpr std::uint32_t ROUTINE = 0x82100;

// Writes instructions one after the other.
class Code {
 public:
  Code(TraceImage& image, std::uint32_t at) : image_(image), at_(at) {}
  std::uint32_t here() const { return at_; }
  Code& bytes(const std::vector<std::uint8_t>& bytes) {
    at_ = image_.put(at_, bytes);
    return *this;
  }
  Code& word(std::uint32_t value) {
    return bytes({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
  }
  // LDW reg,#value
  Code& ldw(std::uint8_t reg, std::uint32_t value) {
    return bytes(
        {0xA1, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), reg});
  }
  Code& call_to(std::uint32_t to) { return bytes(call(at_, to)); }
  Code& jump_to(std::uint32_t to) { return bytes(sjmp(at_, to)); }
  // A conditional jump to a place written later: its displacement is set then.
  Code& branch_later(std::uint8_t opcode, std::uint32_t& place) {
    place = at_;
    return bytes({opcode, 0});
  }
  void land(std::uint32_t place) {
    image_.put(place, branch(image_.input().memory->at(place)[0], place, at_));
  }
  Code& branch_to(std::uint8_t opcode, std::uint32_t to) { return bytes(branch(opcode, at_, to)); }
  Code& djnz(std::uint8_t counter, std::uint32_t to) {
    return bytes({0xE0, counter, static_cast<std::uint8_t>(to - (at_ + 3))});
  }

 private:
  TraceImage& image_;
  std::uint32_t at_;
};

constexpr std::uint8_t JE = 0xDF;
constexpr std::uint8_t JNC = 0xD3;
constexpr std::uint8_t JLEU = 0xD1;

// After the sum in the accumulator: CMPW R0,acc; JE ok; ORB RDC,#8 (the ROM
// fault flag); ok: RET.
void acts_on_a_sum(Code& code, std::uint8_t accumulator) {
  std::uint32_t good = 0;
  code.bytes({0x88, accumulator, 0x00}).branch_later(JE, good).bytes({0x91, 0x08, 0xDC});
  code.land(good);
  code.bytes({0xF0});
}

// The 8061 routine that walks a list of (first word, last word) pairs ending
// in 0: R3A from the list, R3E its last word, [R3A]+ added into R3C.
void list_routine(TraceImage& image, std::uint32_t list) {
  Code code(image, ROUTINE);
  code.bytes({0x01, 0x3C}).ldw(0x42, list);
  const std::uint32_t pair = code.here();
  std::uint32_t done = 0;
  code.bytes({0x46, 0x43, 0x00, 0x3A}).branch_later(JE, done).bytes({0xA2, 0x43, 0x3E});
  const std::uint32_t sum = code.here();
  code.bytes({0x66, 0x3B, 0x3C, 0x88, 0x3E, 0x3A}).branch_to(JLEU, sum).jump_to(pair);
  code.land(done);
  acts_on_a_sum(code, 0x3C);
}

// The 8065 routine that sums bank 8 0x2000-0x3FFF and bank 1 0x3000-0x37FF
// with a ROMBNK before each addition.
void two_bank_routine(TraceImage& image) {
  Code code(image, ROUTINE);
  code.bytes({0x01, 0x40});
  for (const auto& [bank, first, end] : {std::tuple{8, 0x2000, 0x4000}, {1, 0x3000, 0x3800}}) {
    code.ldw(0x3E, static_cast<std::uint32_t>(first));
    const std::uint32_t loop = code.here();
    code.bytes({0x10, static_cast<std::uint8_t>(bank), 0x66, 0x3F, 0x40})
        .bytes({0x89, static_cast<std::uint8_t>(end), static_cast<std::uint8_t>(end >> 8), 0x3E})
        .branch_to(JNC, loop);
  }
  acts_on_a_sum(code, 0x40);
}

// Counted words: 16 rounds of 256 additions (DJNZ), with no bound to compare:
// the routine runs step by step.
void counted_routine(TraceImage& image) {
  Code code(image, ROUTINE);
  code.bytes({0x01, 0x3C}).ldw(0x3A, 0x2000).bytes({0xB1, 0x10, 0x32});
  const std::uint32_t outer = code.here();
  code.bytes({0xB1, 0x00, 0x30});
  const std::uint32_t inner = code.here();
  code.bytes({0x66, 0x3B, 0x3C}).djnz(0x30, inner).djnz(0x32, outer);
  acts_on_a_sum(code, 0x3C);
}

// One range a call: another routine sets R68 to the list, each call of the
// check takes the next pair; at the list's end it tests the sum.
void one_range_a_call(TraceImage& image, std::uint32_t list, std::uint32_t setup) {
  Code(image, setup).ldw(0x68, list).bytes({0xF0});
  Code code(image, ROUTINE);
  std::uint32_t end = 0;
  code.bytes({0xA2, 0x69, 0x30, 0x88, 0x00, 0x30}).branch_later(JE, end);
  code.bytes({0xA2, 0x69, 0x32});
  const std::uint32_t sum = code.here();
  code.bytes({0x66, 0x31, 0x34, 0x88, 0x32, 0x30}).branch_to(JLEU, sum).bytes({0xF0});
  code.land(end);
  acts_on_a_sum(code, 0x34);
}

// An image whose reset entry calls the routines, then loops; its banks
// loaded erased, one after the other in the file.
struct Built {
  Built(Cpu cpu, const std::vector<int>& banks, const std::vector<std::uint32_t>& calls)
      : image(cpu) {
    layout.cpu = cpu;
    std::uint32_t file_offset = 0;
    for (const int bank : banks) {
      image.load_bank(bank);
      layout.banks.push_back({bank, file_offset, BANK_WINDOW_SIZE});
      file_offset += BANK_WINDOW_SIZE;
    }
    Code code(image, RESET);
    for (const std::uint32_t routine : calls) code.call_to(routine);
    code.jump_to(code.here());
    image.entry(RESET);
  }

  TraceImage image;
  Layout layout;
};

struct Found {
  TraceResult trace;
  RomChecksum checksum;
};

Found find(const Built& built) {
  Found run;
  run.trace = built.image.trace();
  const TraceInput& input = built.image.input();
  run.checksum =
      find_rom_checksum({input.memory, &built.layout, &run.trace, &input.loaded, &input.entries});
  return run;
}

std::uint16_t word_at(const TraceImage& image, std::uint32_t address) {
  return little_endian_word(image.input().memory->at(address));
}

// The words of the ranges summed, as a check independent of the finder.
std::uint16_t sum_of(const TraceImage& image,
                     const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  std::uint32_t sum = 0;
  for (const auto& [first, last] : ranges) {
    for (std::uint32_t at = first; at < last; at += 2) sum += word_at(image, at);
  }
  return static_cast<std::uint16_t>(sum);
}

// Sets the balancing word so that the ranges sum to 0.
void balance(TraceImage& image,
             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  const std::uint16_t now = word_at(image, 0x8200A);
  image.put_word(0x8200A, static_cast<std::uint16_t>(now - sum_of(image, ranges)));
}

TEST(RomChecksum, TheRoutinesRangesGiveTheSumAndTheWordThatBalancesIt) {
  struct Case {
    const char* name;
    Cpu cpu;
    std::vector<int> banks;
    std::vector<std::uint32_t> calls;  // from the reset entry
    std::function<void(TraceImage&)> code;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // [first, last)
    std::string summed;                                           // as the report says them
    std::string word;                                             // the balancing word in words
  };
  const Case cases[] = {
      {"a list of ranges in one bank",
       Cpu::I8061,
       {8},
       {ROUTINE},
       [](TraceImage& image) {
         list_routine(image, 0x82400);
         Code(image, 0x82400).word(0x2000).word(0x5FFE).word(0x7000).word(0x7FFE).word(0);
       },
       {{0x82000, 0x86000}, {0x87000, 0x88000}},
       "0x2000-0x5FFF, 0x7000-0x7FFF",
       "the word at 0x200A (file offset 0x0000A)"},
      {"ranges in two banks of an 8065",
       Cpu::I8065,
       {8, 1},
       {ROUTINE},
       two_bank_routine,
       {{0x82000, 0x84000}, {0x13000, 0x13800}},
       "bank 8 0x2000-0x3FFF, bank 1 0x3000-0x37FF",
       "the word of bank 8 at 0x200A (file offset 0x0000A)"},
      {"a count of words, run step by step",
       Cpu::I8061,
       {8},
       {ROUTINE},
       counted_routine,
       {{0x82000, 0x84000}},
       "0x2000-0x3FFF",
       "the word at 0x200A (file offset 0x0000A)"},
      {"one range a call, from a list another routine points to",
       Cpu::I8061,
       {8},
       {0x82300, ROUTINE, ROUTINE},
       [](TraceImage& image) {
         one_range_a_call(image, 0x82400, 0x82300);
         Code(image, 0x82400).word(0x2000).word(0x3FFF).word(0x4000).word(0x47FF).word(0);
       },
       {{0x82000, 0x84800}},
       "0x2000-0x47FF",
       "the word at 0x200A (file offset 0x0000A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built built(c.cpu, c.banks, c.calls);
    c.code(built.image);
    balance(built.image, c.ranges);
    const Found good = find(built);
    EXPECT_TRUE(good.checksum.found);
    EXPECT_EQ(rom_checksum_text(good.checksum),
              "good: the routine at 0x82100 sums " + c.summed + " to 0");

    // One erased byte changed from 0xFF to 0xFE: off by 0xFFFF, and the
    // value of the word that balances it.
    built.image.put(c.ranges.back().second - 0x100, {0xFE});
    const Found off = find(built);
    ASSERT_TRUE(off.checksum.balance.has_value());
    const std::uint16_t value = off.checksum.balance->balanced;
    const std::uint16_t by = 0xFFFF;
    EXPECT_EQ(off.checksum.sum.sum, by);
    EXPECT_EQ(rom_checksum_text(off.checksum),
              cformat("off by 0x%04X: the routine at 0x82100 sums %s to 0x%04X, not 0; setting %s "
                      "to 0x%04X balances it",
                      by, c.summed.c_str(), by, c.word.c_str(), value));

    // Written into the image, the value makes the sum 0 again.
    built.image.put_word(0x8200A, value);
    EXPECT_EQ(sum_of(built.image, c.ranges), 0);
    EXPECT_TRUE(find(built).checksum.sum.good());
  }
}

// Without such a routine the layout's ranges stand, and the report says they
// are assumed; a loop that sums RAM, or sums without testing the result, is
// no checksum routine.
TEST(RomChecksum, WithoutARoutineTheRangesAreAssumedAndSaidToBe) {
  Built built(Cpu::I8061, {8}, {ROUTINE});
  Code code(built.image, ROUTINE);
  code.bytes({0x01, 0x3C}).ldw(0x3A, 0x0100).ldw(0x3E, 0x0FFE);
  const std::uint32_t sum = code.here();
  code.bytes({0x66, 0x3B, 0x3C, 0x88, 0x3E, 0x3A}).branch_to(JLEU, sum);
  acts_on_a_sum(code, 0x3C);
  const BankWindow window{built.image.input().memory->at(RESET), BANK_WINDOW_SIZE};
  built.layout.checksum = checksum_8061(window, 0x9FFF);
  const Found run = find(built);
  EXPECT_FALSE(run.checksum.found);
  const std::string text = rom_checksum_text(run.checksum);
  EXPECT_EQ(text.rfind("off by ", 0), 0u) << text;
  EXPECT_NE(text.find("the words of 0x2000-0x9FFF sum to"), std::string::npos) << text;
  EXPECT_NE(text.find("(no routine in the code sums the ROM: these ranges are assumed)"),
            std::string::npos)
      << text;
  // Set by assumed ranges, the word could unbalance the sum the code takes.
  EXPECT_EQ(text.find("balances"), std::string::npos) << text;
}

}  // namespace
}  // namespace ostrak::scan
