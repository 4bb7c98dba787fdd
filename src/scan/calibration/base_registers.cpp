#include "scan/calibration/base_registers.h"

#include <algorithm>
#include <unordered_map>

namespace ostrak::scan {

namespace {

constexpr int STARTUP_STEPS = 50000;
constexpr int STARTUP_FLIP = 16;  // an unknown test seen this often goes the other way
constexpr int BASE_USES = 1;      // reads outside the start-up a base register indexes at least

// Runs the start-up: an unknown test goes the way that leaves a loop, and the
// other way once it has come back often, so that waits on hardware end.
// Returns which instructions of the code ran.
std::vector<bool> run_start_up(const CalibrationCode& code, Machine& machine) {
  std::vector<bool> executed(code.code().size(), false);
  const std::vector<Entry>& entries = *code.input().entries;
  const auto reset = std::find_if(entries.begin(), entries.end(),
                                  [](const Entry& e) { return e.kind == EntryKind::RESET; });
  machine.reset();
  if (reset == entries.end()) return executed;
  std::unordered_map<std::uint32_t, int> visits;
  std::uint32_t pc = reset->address;
  for (int step = 0; step < STARTUP_STEPS; ++step) {
    if (pc >= MEMORY_SIZE || !code.trace().starts_at(pc)) break;
    executed[code.code().index_of(pc)] = true;
    Machine::Outcome outcome = machine.step(pc);
    if (!outcome.ok) break;
    if (outcome.unknown_branch && ++visits[pc] % STARTUP_FLIP == 0) outcome.next = outcome.other;
    pc = outcome.next;
  }
  return executed;
}

}  // namespace

std::vector<BaseRegister> find_base_registers(const CalibrationCode& code, Machine& machine) {
  const std::vector<bool> executed = run_start_up(code, machine);
  // The start-up's own writes and uses do not count: its pointers are no
  // base registers. Writes in another register window are not these registers'.
  std::array<int, 256> written{};
  std::array<int, 256> indexes{};
  std::array<int, 256> ignored{};
  const DecodedCode& instructions = code.code();
  for (std::size_t k = 0; k < instructions.size(); ++k) {
    if (executed[k]) continue;
    note_writes(instructions[k], code.other_window(instructions.address(k)) ? ignored : written,
                indexes);
  }
  const std::uint32_t bank =
      code.trace().data_bank >= 0 ? bank_base(code.trace().data_bank) : bank_base(RESET_BANK);
  std::vector<BaseRegister> bases;
  for (std::uint32_t reg = code.cpu().first_general_register(); reg < CpuModel::REGISTER_FILE_SIZE;
       reg += 2) {
    const Bits value = machine.read(static_cast<std::uint16_t>(reg), 2, 0);
    if (!value.full(2) || value.value < BANK_WINDOW_START || indexes[reg] < BASE_USES) continue;
    // One stray write (data traced as code, a test of the memory) is allowed.
    if (written[reg] + written[reg + 1] > 2) continue;
    if (!code.loaded(bank | value.value)) continue;
    bases.push_back({static_cast<std::uint8_t>(reg), value.value});
  }
  return bases;
}

}  // namespace ostrak::scan
