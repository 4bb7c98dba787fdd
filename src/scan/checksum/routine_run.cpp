#include "scan/checksum/routine_run.h"

#include <algorithm>
#include <array>

namespace ostrak::scan {

namespace {

// Rounds of a loop left to run before its bound.
constexpr std::uint32_t LAST_ROUNDS = 4;
// A routine that adds nothing for this many steps sums no more: it waits, or
// runs other code.
constexpr std::uint32_t QUIET_STEPS = 20'000;

// Whether an instruction adds into the accumulator, for the last addresses
// asked: the routine runs the same few instructions over and over.
class SumCache {
 public:
  SumCache(const DisasmMemory& memory, std::uint8_t accumulator)
      : memory_(memory), accumulator_(accumulator) {}

  bool sums(std::uint32_t pc) {
    Slot& slot = slots_[pc % slots_.size()];
    if (slot.pc != pc + 1) {
      slot.pc = pc + 1;
      slot.sums = summing_register(decode_instruction(memory_.at(pc), pc, -1)) == accumulator_;
    }
    return slot.sums;
  }

 private:
  struct Slot {
    std::uint32_t pc = 0;  // the address + 1; 0: empty
    bool sums = false;
  };
  const DisasmMemory& memory_;
  std::uint8_t accumulator_;
  std::array<Slot, 64> slots_{};
};

// Adds `count` words from `first` to the runs, continuing the last run where they follow it.
void add_words(std::vector<WordRun>& runs, std::uint32_t first, std::uint32_t count) {
  if (!runs.empty()) {
    WordRun& last = runs.back();
    if (bank_of(last.first) == bank_of(first) && last.first + 2 * last.count == first) {
      last.count += count;
      return;
    }
  }
  runs.push_back({first, count});
}

// The reads of the step just run.
class StepReads : public MachineObserver {
 public:
  void read(const DataRead& read) override { reads.push_back(read); }
  std::vector<DataRead> reads;
};

const SumLoop* bounded_loop_at(const std::vector<SumLoop>& loops, std::uint32_t pc,
                               std::uint8_t accumulator) {
  for (const SumLoop& loop : loops) {
    if (loop.add == pc && loop.accumulator == accumulator && (loop.bound || loop.bound_value))
      return &loop;
  }
  return nullptr;
}

}  // namespace

RoutineRun run_routine(Machine& machine, const DisasmMemory& memory, std::uint32_t entry,
                       std::uint8_t accumulator, const std::vector<KnownRegister>& known,
                       const std::vector<SumLoop>& loops, std::uint32_t steps) {
  RoutineRun run;
  SumCache cache(memory, accumulator);
  StepReads seen;
  machine.observe(&seen);
  machine.reset();
  for (const KnownRegister& reg : known) machine.write(reg.reg, 2, known_value(reg.value, 2));
  std::uint32_t pc = entry;
  std::uint32_t quiet = 0;
  for (std::uint32_t k = 0; k < steps && pc < MEMORY_SIZE && quiet < QUIET_STEPS; ++k) {
    const bool sums = cache.sums(pc);
    const SumLoop* loop = bounded_loop_at(loops, pc, accumulator);
    const Bits pointer = loop != nullptr ? machine.read(loop->pointer, 2, 0) : Bits{};
    const Bits bound = loop == nullptr     ? Bits{}
                       : loop->bound_value ? known_value(*loop->bound_value, 2)
                                           : machine.read(*loop->bound, 2, 0);
    seen.reads.clear();
    const Machine::Outcome out = machine.step(pc);
    std::uint32_t added = 0;
    for (const DataRead& read : seen.reads) {
      if (!read.known) {
        if (std::find(run.unknown_pointers.begin(), run.unknown_pointers.end(), read.reg) ==
            run.unknown_pointers.end())
          run.unknown_pointers.push_back(read.reg);
      } else if (sums && read.instruction == pc && read.width == 2) {
        add_words(run.words, read.address, 1);
        added = read.address | 1;
      }
    }
    if (!out.ok) break;
    pc = out.next;
    quiet = added == 0 ? quiet + 1 : 0;
    if (added == 0 || !pointer.full(2) || !bound.full(2)) continue;
    // The pointer steps by a word a round until the loop's test meets the
    // bound: the words up to a few rounds before it are added as they come.
    const std::uint32_t next = pointer.value + 2u;
    if (bound.value <= next + 2 * LAST_ROUNDS) continue;
    const std::uint32_t last = next + ((bound.value - 2 * LAST_ROUNDS - next) & ~1u);
    add_words(run.words, (added & BANK_BITS) | next, (last - next) / 2);
    machine.write(loop->pointer, 2, known_value(last, 2));
    machine.write(accumulator, 2, Bits{});
  }
  for (const KnownRegister& reg : known) run.after.push_back(machine.read(reg.reg, 2, 0));
  machine.observe(nullptr);
  return run;
}

}  // namespace ostrak::scan
