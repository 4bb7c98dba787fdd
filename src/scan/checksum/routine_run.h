#pragma once

#include <cstdint>
#include <vector>

#include "scan/calibration/machine.h"
#include "scan/checksum/sum_loops.h"

// Runs a routine on the calibration machine to see what it sums: the one
// place the checksum finder drives the machine.
namespace ostrak::scan {

struct KnownRegister {
  std::uint8_t reg = 0;
  std::uint16_t value = 0;
};

// Words one after the other in a bank: `count` words from the 20-bit `first`.
struct WordRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct RoutineRun {
  // The words the routine added into the accumulator through a pointer, in
  // the order it added them.
  std::vector<WordRun> words;
  // The registers it read memory through while their value was unknown: where
  // a caller or an earlier call leaves its pointers.
  std::vector<std::uint8_t> unknown_pointers;
  // The given registers' values when the routine ended.
  std::vector<Bits> after;
};

// Runs the routine at `entry` from a machine whose registers and RAM are
// unknown but for `known`, until it returns, its path cannot go on, it has
// added nothing for a long while, or `steps` instructions have run. In a loop of `loops` that has a
// bound, the words up to near the bound are taken as added at once, the pointer set past them: the
// last rounds run, and tell where the loop ends.
RoutineRun run_routine(Machine& machine, const DisasmMemory& memory, std::uint32_t entry,
                       std::uint8_t accumulator, const std::vector<KnownRegister>& known,
                       const std::vector<SumLoop>& loops, std::uint32_t steps);

}  // namespace ostrak::scan
