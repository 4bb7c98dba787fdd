#include "scan/checksum/routine_run.h"

#include <algorithm>

#include "scan/checksum/sum_loops.h"

namespace ostrak::scan {

RoutineRun run_routine(Machine& machine, const DisasmMemory& memory, std::uint32_t entry, std::uint8_t accumulator,
                       const std::vector<KnownRegister>& known, std::uint32_t steps) {
  RoutineRun run;
  machine.reset();
  for (const KnownRegister& reg : known) machine.write(reg.reg, 2, known_value(reg.value, 2));
  const std::uint8_t* bytes = memory.at(0);
  std::uint32_t pc = entry;
  for (std::uint32_t k = 0; k < steps && pc < MEMORY_SIZE; ++k) {
    const bool sums = summing_register(decode_instruction(bytes + pc, pc, -1)) == accumulator;
    machine.clear_reads();
    const Machine::Outcome out = machine.step(pc);
    for (const DataRead& read : machine.reads()) {
      if (!read.known) {
        if (std::find(run.unknown_pointers.begin(), run.unknown_pointers.end(), read.reg) ==
            run.unknown_pointers.end())
          run.unknown_pointers.push_back(read.reg);
      } else if (sums && read.instruction == pc && read.width == 2) {
        run.words.push_back(read.address);
      }
    }
    if (!out.ok) break;
    pc = out.next;
  }
  for (const KnownRegister& reg : known) run.after.push_back(machine.read(reg.reg, 2, 0));
  return run;
}

}  // namespace ostrak::scan
