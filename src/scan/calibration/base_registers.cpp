#include "scan/calibration/base_registers.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace ostrak::scan {

namespace {

constexpr int STARTUP_STEPS = 50000;
constexpr int STARTUP_FLIP = 16;  // an unknown test seen this often goes the other way
constexpr int BASE_USES = 1;      // reads outside the start-up a base register indexes at least
constexpr std::size_t OTHER_SIDES = 8;  // unknown tests tried the other way when none is found

struct StartUp {
  std::vector<bool> executed;            // the instructions of the code that ran
  std::vector<std::uint32_t> unsettled;  // the unknown tests, in the order first met
};

// Runs the start-up: an unknown test goes the way that leaves a loop, and the
// other way once it has come back often, so that waits on hardware end. The
// test at `flip`, if any, goes the other way the first time.
StartUp run_start_up(const CalibrationCode& code, Machine& machine, std::uint32_t flip = 0) {
  StartUp run{std::vector<bool>(code.code().size(), false), {}};
  const std::vector<Entry>& entries = *code.input().entries;
  const auto reset = std::find_if(entries.begin(), entries.end(),
                                  [](const Entry& e) { return e.kind == EntryKind::RESET; });
  machine.reset();
  if (reset == entries.end()) return run;
  machine.settle_tests(true);
  std::unordered_map<std::uint32_t, int> visits;
  std::uint32_t pc = reset->address;
  for (int step = 0; step < STARTUP_STEPS; ++step) {
    if (pc >= MEMORY_SIZE || !code.trace().starts_at(pc)) break;
    run.executed[code.code().index_of(pc)] = true;
    Machine::Outcome outcome = machine.step(pc);
    if (!outcome.ok) break;
    if (outcome.unknown_branch) {
      const int seen = ++visits[pc];
      if (seen == 1) run.unsettled.push_back(pc);
      if (seen % STARTUP_FLIP == 0 || (seen == 1 && pc == flip)) outcome.next = outcome.other;
    }
    pc = outcome.next;
  }
  machine.settle_tests(false);
  return run;
}

// A register added to a constant into another register (`AD3W R32,RF4,#off`
// before a lookup call): the register and the constant.
bool offset_from(const DecodedInstruction& in, std::uint8_t& reg, std::uint32_t& offset) {
  if (in.row->operation != OP_ADD || in.operand_count != 3) return false;
  bool have_reg = false;
  bool have_offset = false;
  for (std::size_t k = 1; k < in.operand_count; ++k) {
    const Operand& op = in.operands[k];
    if (!in.row->uses[k].reads() || in.row->uses[k].read_width != 2) return false;
    if (op.kind == OPERAND_REGISTER && !have_reg) {
      reg = op.reg;
      have_reg = true;
    } else if (op.kind == OPERAND_IMMEDIATE) {
      offset = op.value;
      have_offset = true;
    }
  }
  return have_reg && have_offset;
}

// The registers the machine holds after a run of the start-up that are bases;
// those that hold a RAM address past the registers go to `ram_bases`.
std::vector<BaseRegister> bases_after(const CalibrationCode& code, const Machine& machine,
                                      const std::vector<bool>& executed,
                                      std::vector<BaseRegister>* ram_bases) {
  // The start-up's own writes and uses do not count: its pointers are no
  // base registers. Writes in another register window are not these registers'.
  std::array<int, 256> written{};
  std::array<int, 256> indexes{};
  std::array<int, 256> ignored{};
  std::vector<std::pair<std::uint8_t, std::uint32_t>> offsets;
  const DecodedCode& instructions = code.code();
  for (std::size_t k = 0; k < instructions.size(); ++k) {
    if (executed[k]) continue;
    const DecodedInstruction in = instructions[k];
    const bool other = code.other_window(instructions.address(k));
    note_writes(in, other ? ignored : written, indexes);
    std::uint8_t reg = 0;
    std::uint32_t offset = 0;
    if (!other && offset_from(in, reg, offset)) offsets.emplace_back(reg, offset);
  }
  const std::uint32_t bank =
      code.trace().data_bank >= 0 ? bank_base(code.trace().data_bank) : bank_base(RESET_BANK);
  std::vector<BaseRegister> bases;
  for (std::uint32_t reg = code.cpu().first_general_register(); reg < CpuModel::REGISTER_FILE_SIZE;
       reg += 2) {
    const Bits value = machine.read(static_cast<std::uint16_t>(reg), 2, 0);
    if (!value.full(2)) continue;
    const int writes = written[reg] + written[reg + 1];
    if (value.value < BANK_WINDOW_START) {
      // One stray write (data traced as code, a test of the memory) is allowed.
      if (ram_bases != nullptr && indexes[reg] >= BASE_USES && writes <= 2 &&
          value.value >= CpuModel::REGISTER_FILE_SIZE)
        ram_bases->push_back({static_cast<std::uint8_t>(reg), value.value});
      continue;
    }
    if (!code.loaded(bank | value.value)) continue;
    if (indexes[reg] < BASE_USES) {
      // Used only to make addresses: a base when it is never written after
      // the start-up and what it is added to lands on data. A register loaded
      // once and counted up or down is written.
      const bool addresses_data = std::any_of(offsets.begin(), offsets.end(), [&](const auto& use) {
        return use.first == reg && code.data_at(bank | ((value.value + use.second) & 0xFFFFu), 1);
      });
      if (writes != 0 || !addresses_data) continue;
    }
    // One stray write (data traced as code, a test of the memory) is allowed.
    if (writes > 2) continue;
    bases.push_back({static_cast<std::uint8_t>(reg), value.value});
  }
  return bases;
}

}  // namespace

std::vector<BaseRegister> find_base_registers(const CalibrationCode& code, Machine& machine,
                                              std::vector<BaseRegister>* ram_bases) {
  const StartUp first = run_start_up(code, machine);
  std::vector<BaseRegister> bases = bases_after(code, machine, first.executed, ram_bases);
  if (!bases.empty()) return bases;
  // None: the start-up may have gone the wrong way at a test the machine
  // cannot settle (a RAM signature, an input). Each such test is tried the
  // other way; a register is kept where every run that makes it a base
  // agrees on its value.
  std::map<std::uint8_t, std::uint16_t> agreed;
  std::vector<std::uint8_t> disputed;
  const std::size_t sides = std::min(first.unsettled.size(), OTHER_SIDES);
  for (std::size_t k = 0; k < sides; ++k) {
    const StartUp run = run_start_up(code, machine, first.unsettled[k]);
    for (const BaseRegister& base : bases_after(code, machine, run.executed, nullptr)) {
      const auto [at, fresh] = agreed.try_emplace(base.reg, base.value);
      if (!fresh && at->second != base.value) disputed.push_back(base.reg);
    }
  }
  for (const auto& [reg, value] : agreed) {
    if (std::find(disputed.begin(), disputed.end(), reg) == disputed.end())
      bases.push_back({reg, value});
  }
  return bases;
}

}  // namespace ostrak::scan
