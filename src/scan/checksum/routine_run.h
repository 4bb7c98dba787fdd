#pragma once

#include <cstdint>
#include <vector>

#include "scan/calibration/machine.h"

// Runs a routine on the calibration machine to see what it sums: the one
// place the checksum finder drives the machine.
namespace ostrak::scan {

struct KnownRegister {
  std::uint8_t reg = 0;
  std::uint16_t value = 0;
};

struct RoutineRun {
  // The 20-bit addresses of the words the routine added into the
  // accumulator through a pointer, in the order it added them.
  std::vector<std::uint32_t> words;
  // The registers it read memory through while their value was unknown: where
  // a caller or an earlier call leaves its pointers.
  std::vector<std::uint8_t> unknown_pointers;
  // The given registers' values when the routine ended.
  std::vector<Bits> after;
};

// Runs the routine at `entry` from a machine whose registers and RAM are
// unknown but for `known`, until it returns, its path cannot go on, or
// `steps` instructions have run.
RoutineRun run_routine(Machine& machine, const DisasmMemory& memory, std::uint32_t entry, std::uint8_t accumulator,
                       const std::vector<KnownRegister>& known, std::uint32_t steps);

}  // namespace ostrak::scan
