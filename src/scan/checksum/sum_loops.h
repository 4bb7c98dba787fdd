#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "decode/decoder.h"
#include "image/memory.h"
#include "scan/model/trace_types.h"

// The code that looks like a ROM checksum: a loop that adds words through a
// pointer that steps on ([R3A]+ into R3C), followed by code that tests the
// sum against zero. Found in the traced code with the decoder alone; what the
// loop sums is for running the routine to tell.
namespace ostrak::scan {

struct SumLoop {
  std::uint32_t add = 0;        // the ADDW accumulator,[pointer]+ of the loop
  std::uint32_t branch = 0;     // the conditional jump back that closes the loop
  std::uint32_t zero_test = 0;  // the compare of the accumulator with zero
  std::uint8_t accumulator = 0;
  std::uint8_t pointer = 0;
  // A loop that does nothing but add, compare the pointer with a bound (a
  // register or a value) and jump back (ROMBNK and loading values into other
  // registers aside) runs the same way until the pointer nears the bound: a
  // run may take the words up to there as added. `bound` is the register,
  // `bound_value` the value; neither for any other loop.
  std::optional<std::uint8_t> bound;
  std::optional<std::uint16_t> bound_value;
  // Where a run of the routine may start, the likeliest first: the start of
  // the straight code the loop lies in, and the nearest routine start below.
  std::vector<std::uint32_t> starts;
};

struct SumLoopInput {
  const TraceResult* trace = nullptr;  // its decoded code, its subroutines
  const std::vector<Entry>* entries = nullptr;
};

// Every such loop of the traced code, ascending by the address of its add.
std::vector<SumLoop> find_sum_loops(const SumLoopInput& input);

// Whether the instruction adds a word read through a pointer into a register
// (ADDW reg,[ptr] or [ptr]+, or the three-operand form adding to itself):
// the register, else -1.
int summing_register(const DecodedInstruction& instruction);

}  // namespace ostrak::scan
