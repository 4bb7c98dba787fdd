#include <algorithm>
#include <array>

#include "scan/calibration/calibration_analysis.h"
#include "scan/model/cpu_model.h"

namespace ostrak::scan {

namespace {

constexpr int CALLEE_STEPS = 400;
constexpr int WINDOW = 24;  // instructions before a call run to set up its registers
constexpr std::size_t ALTERNATIVES_BACK = 64;  // instructions searched for other loads

}  // namespace

// A register loaded from calibration holds a value a tuner changes: the
// lookup it feeds reads one cell of a table, which shows the cell but not
// where the table starts. Such a load is taken as unknown.
void CalibrationAnalysis::forget_constant_load(std::size_t instruction, std::size_t reads_before) {
  Machine& machine = *machine_;
  if (machine.reads().size() <= reads_before) return;
  const DataRead& read = machine.reads().back();
  if ((!read.known && !read.absolute) || !data_at(read.address, read.width)) return;
  const DecodedInstruction in = decoded(instruction);
  if (in.operand_count < 2 || in.operands[0].kind != OPERAND_REGISTER || !in.row->uses[0].writes())
    return;
  machine.write(in.operands[0].reg, in.row->uses[0].write_width, {});
}

// A call that found nothing but read data through a pointer: if a lookup
// routine reads there, the call is run again, with its calibration inputs
// unknown where the address was known, else with the pointer as other paths
// to the call load it.
void CalibrationAnalysis::note_lookup_reads(std::size_t call) {
  const auto first = static_cast<std::ptrdiff_t>(missed_reads_.size());
  for (const DataRead& read : machine_->reads()) {
    if (read.absolute || (read.known && !data_at(read.address, 1))) continue;
    if (std::any_of(missed_reads_.begin() + first, missed_reads_.end(),
                    [&](const MissedRead& m) { return m.instruction == read.instruction; }))
      continue;
    missed_reads_.push_back({call, read.instruction, read.reg, read.known});
  }
}

// The first instruction of the straight code that runs into the call.
std::size_t CalibrationAnalysis::window_start(std::size_t call) const {
  std::size_t first = call;
  for (int k = 0; k < WINDOW && first > 0; ++k) {
    if ((flags_[code_.address(first)] & TARGET) != 0) break;
    if (code_.next(first - 1) != code_.address(first)) break;
    const ControlFlow flow = code_.row(first - 1).flow;
    if (flow != FLOW_NEXT && flow != FLOW_BRANCH) break;
    --first;
  }
  return first;
}

// Whether a path from the instruction after `from` reaches the call site
// without writing the register again (a few instructions of one routine).
bool CalibrationAnalysis::reaches(std::size_t from, std::uint8_t reg, std::uint32_t site) const {
  constexpr int MOST = 64;
  std::vector<std::uint32_t> todo{code_.next(from)};
  std::vector<std::uint32_t> seen;
  while (!todo.empty() && static_cast<int>(seen.size()) < MOST) {
    const std::uint32_t pc = todo.back();
    todo.pop_back();
    if (pc == site) return true;
    if (std::find(seen.begin(), seen.end(), pc) != seen.end() || !trace_.starts_at(pc)) continue;
    seen.push_back(pc);
    const DecodedInstruction in = code_[code_.index_of(pc)];
    std::array<int, 256> written{};
    std::array<int, 256> indexes{};
    note_writes(in, written, indexes);
    if (written[reg] != 0 || written[reg + 1u] != 0) continue;
    const ControlFlow flow = in.row->flow;
    if (flow == FLOW_NEXT || flow == FLOW_BRANCH || flow == FLOW_CALL) todo.push_back(in.next());
    if ((flow == FLOW_BRANCH || flow == FLOW_JUMP) && in.has_target()) todo.push_back(in.target);
  }
  return false;
}

// A lookup whose pointer the code before the call takes from a register that
// other paths load (one table or another by a flag): each value an
// instruction before the call gives that register alone, on a path that
// reaches the call, is tried.
std::vector<CalibrationAnalysis::Find> CalibrationAnalysis::look_up_from_elsewhere(
    std::size_t index, std::uint8_t pointer) {
  constexpr std::size_t MOST_TRIED = 8;
  const std::uint32_t site = calls_[index].first;
  const std::size_t call = instruction_at(site);
  const std::size_t first = window_start(call);
  const std::uint8_t first_general = cpu_model(input_.cpu).first_general_register();
  const auto is_base = [&](std::uint8_t reg) {
    return std::any_of(bases_.begin(), bases_.end(),
                       [&](const BaseRegister& b) { return b.reg == reg; });
  };
  // The pointer, or the registers its last write before the call adds.
  std::vector<std::uint8_t> sources{pointer};
  for (std::size_t w = call; w-- > first;) {
    const DecodedInstruction in = decoded(w);
    if (in.operand_count < 2 || in.operands[0].kind != OPERAND_REGISTER ||
        in.operands[0].reg != pointer || !in.row->uses[0].writes() ||
        in.row->uses[0].write_width != 2)
      continue;
    sources.clear();
    for (int o = 1; o < in.operand_count; ++o) {
      const Operand& op = in.operands[static_cast<std::size_t>(o)];
      if (op.kind == OPERAND_REGISTER && op.reg >= first_general && (op.reg & 1) == 0 &&
          !is_base(op.reg))
        sources.push_back(op.reg);
    }
    break;
  }
  Machine& machine = *machine_;
  const std::uint32_t routine = routine_of(site);
  std::vector<std::pair<std::uint8_t, std::uint16_t>> tried;
  std::vector<Find> finds;
  for (std::size_t k = first; k-- > 0 && first - k <= ALTERNATIVES_BACK;) {
    if (code_.address(k) < routine || tried.size() >= MOST_TRIED) break;
    const std::uint8_t reg = word_target(code_[k]);
    if (reg == 0 || std::find(sources.begin(), sources.end(), reg) == sources.end()) continue;
    seed(machine);
    machine.step(code_.address(k));
    const Bits value = machine.read(reg, 2, 0);
    if (!value.full(2) ||
        std::find(tried.begin(), tried.end(), std::pair{reg, value.value}) != tried.end() ||
        !reaches(k, reg, site))
      continue;
    tried.emplace_back(reg, value.value);
    seed(machine);
    machine.write(reg, 2, value);
    for (std::size_t w = first; w < call; ++w) machine.step(code_.address(w));
    add_new(finds, run_callee(call));
  }
  return finds;
}

void CalibrationAnalysis::add_new(std::vector<Find>& finds, const std::vector<Find>& more) {
  for (const Find& find : more) {
    if (std::none_of(finds.begin(), finds.end(),
                     [&](const Find& f) { return f.address == find.address; }))
      finds.push_back(find);
  }
}

// Runs the code before the call and the callee, and sees whether the callee
// looks something up at a data address.
std::vector<CalibrationAnalysis::Find> CalibrationAnalysis::look_up(std::size_t index,
                                                                    bool& multiplied,
                                                                    bool tunable_inputs) {
  const std::uint32_t site = calls_[index].first;
  const std::size_t call = instruction_at(site);
  const std::size_t first = window_start(call);
  Machine& machine = *machine_;
  seed(machine);
  for (std::size_t k = first; k < call; ++k) {
    if (!tunable_inputs) {
      machine.step(code_.address(k));
      continue;
    }
    const std::size_t reads = machine.reads().size();
    machine.step(code_.address(k));
    forget_constant_load(k, reads);
  }
  machine.save(before_call_);
  std::vector<Find> finds = run_callee(call, &multiplied);
  if (finds.empty()) {
    if (multiplied && !tunable_inputs) note_lookup_reads(index);
    return finds;
  }
  // The other loads of the register are other calls' own, run again too.
  if (tunable_inputs) return finds;
  machine.restore(before_call_);
  std::array<Bits, 128> held{};
  for (std::size_t k = 0; k < held.size(); ++k)
    held[k] = machine.read(static_cast<std::uint16_t>(2 * k), 2, 0);
  // The register that held a found address may be loaded with others on
  // other paths to the call (one function or another by a flag): each value
  // an instruction of the routine before the call gives it alone is tried.
  const std::uint32_t routine = routine_of(site);
  // The word loads of registers before the call in its routine, the nearest
  // first: found once, tried for each register that held a found address.
  std::vector<std::pair<std::size_t, std::uint8_t>> loads;
  for (std::size_t k = call; k-- > 0 && call - k <= ALTERNATIVES_BACK;) {
    if (code_.address(k) < routine) break;
    if (const std::uint8_t reg = word_target(code_[k]); reg != 0) loads.emplace_back(k, reg);
  }
  std::vector<std::uint32_t> tried;
  for (const Find& find : std::vector<Find>(finds)) {
    for (std::uint32_t reg = cpu_model(input_.cpu).first_general_register();
         reg < CpuModel::REGISTER_FILE_SIZE; reg += 2) {
      const Bits before = held[reg / 2];
      if (!before.full(2) || before.value != (find.address & 0xFFFF)) continue;
      for (const auto& [k, loaded] : loads) {
        if (loaded != reg) continue;
        seed(machine);
        machine.step(code_.address(k));
        const Bits value = machine.read(static_cast<std::uint16_t>(reg), 2, 0);
        if (!value.full(2) || value.value == before.value) continue;
        if (std::find(tried.begin(), tried.end(), reg << 16 | value.value) != tried.end()) continue;
        tried.push_back(reg << 16 | value.value);
        machine.restore(before_call_);
        machine.write(static_cast<std::uint16_t>(reg), 2, value);
        add_new(finds, run_callee(call));
      }
    }
  }
  return finds;
}

// Runs the call and its callee from the machine's state before the call, and
// sees whether the callee looks something up at a data address.
std::vector<CalibrationAnalysis::Find> CalibrationAnalysis::run_callee(std::size_t call,
                                                                       bool* multiplied) {
  Machine& machine = *machine_;
  const std::uint32_t site = code_.address(call);
  Machine::Outcome outcome = machine.step(site);
  machine.clear_observations();
  const std::uint32_t back = code_.next(call);
  std::uint32_t pc = outcome.next;
  for (int step = 0; step < CALLEE_STEPS; ++step) {
    if (pc == back || pc >= MEMORY_SIZE || !runnable(pc, step == 0)) break;
    outcome = machine.step(pc);
    if (!outcome.ok) break;
    pc = outcome.next;
  }
  std::vector<Find> finds;
  if (multiplied != nullptr) *multiplied = machine.multiplied();
  if (!machine.multiplied()) return finds;
  const auto known = [&](std::uint32_t address) {
    return std::any_of(finds.begin(), finds.end(),
                       [&](const Find& f) { return f.address == address; });
  };
  const bool divided = machine.divided();
  for (const DataRead& read : machine.reads()) {
    Find find;
    find.width = read.width;
    find.body = read.instruction;
    if (divided && read.known && !read.absolute) {
      bool x_signed = false;
      if (data_at(read.start, 1) && function_rows(read.start, read.width, x_signed) > 0) {
        if (known(read.start)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = read.start;
        const auto& evidence = machine.evidence();
        find.y_signed = evidence.size() >= 2 && evidence[1] == Evidence::SIGNED_BRANCH;
        finds.push_back(find);
        continue;
      }
    }
    if (divided && read_list(read) != 0 && !read.known) {
      // A function taken from a list: each word of the list names one.
      bool x_signed = false;
      bool functions = false;
      for (const std::uint32_t item : listed(read, 0)) {
        if (function_rows(item, read.width, x_signed) == 0) break;
        functions = true;
        if (known(item)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = item;
        const auto& evidence = machine.evidence();
        find.y_signed = evidence.size() >= 2 && evidence[1] == Evidence::SIGNED_BRANCH;
        finds.push_back(find);
      }
      if (functions) continue;
    }
    const std::uint32_t table = read.absolute ? read.address : read.hint;
    const std::uint16_t columns = read.factor;
    if (table == 0 || columns < 1 || columns > MAX_ROWS || !data_at(table, 1) || known(table))
      continue;
    const bool listing = read_list(read) != 0 && !read.absolute;
    // A base register plus an unknown offset is no table at the base.
    if (!listing && !read.absolute &&
        std::any_of(bases_.begin(), bases_.end(),
                    [&](const BaseRegister& b) { return b.value == (table & 0xFFFF); }))
      continue;
    find.kind = CalibrationKind::TABLE;
    find.columns = columns;
    find.table_signed = machine.signed_arithmetic();
    find.address = table;
    const std::uint32_t row = columns * std::uint32_t{read.width};
    // The start plus an index times whole rows (two or more: one row at a
    // time is a list of records): the first of an array.
    if (read_stride(read) != 0 && !listing && !read.absolute && read_stride(read) % row == 0 &&
        read_stride(read) / row >= 2 && read_stride(read) / row <= MAX_ROWS) {
      find.rows = read_stride(read) / row;
      find.array = true;
    }
    if (!listing) {
      finds.push_back(find);
      continue;
    }
    const std::vector<std::uint32_t> items = listed(read, row);
    if (items.size() >= 2)
      find.rows = (std::max(items[0], items[1]) - std::min(items[0], items[1])) / row;
    for (const std::uint32_t item : items) {
      if (known(item)) continue;
      find.address = item;
      finds.push_back(find);
    }
  }
  return finds;
}

// The items a list of words names, from a read whose pointer is a base plus
// one of the words: the first, and the others while each names data. The
// tables of one list have one shape and lie whole tables apart (`row` bytes
// each row; 0 for functions, whose shape the caller checks).
std::vector<std::uint32_t> CalibrationAnalysis::listed(const DataRead& read,
                                                       std::uint32_t row) const {
  std::vector<std::uint32_t> items{read.hint};
  const std::uint32_t bank = read.address & BANK_BITS;
  const std::uint32_t list = bank | read_list(read);
  const auto word = [&](std::uint32_t at) { return little_endian_word(input_.memory->at(at)); };
  const std::uint32_t base = (read.hint - word(list)) & 0xFFFF;
  std::uint32_t stride = 0;
  for (std::uint32_t k = 1; k < MAX_LISTED; ++k) {
    const std::uint32_t at = list + 2 * k;
    if (!data_at(at, 2)) break;
    // Items lie past the base: a word that wraps below it is no offset.
    if (base + word(at) > 0xFFFF) break;
    const std::uint32_t item = bank | (base + word(at));
    if (!data_at(item, 1)) break;
    if (row != 0) {
      const std::uint32_t distance = item > read.hint ? item - read.hint : read.hint - item;
      if (stride == 0) stride = distance;
      if (distance == 0 || stride % row != 0 || stride / row > MAX_ROWS || distance % stride != 0 ||
          distance / stride >= MAX_LISTED)
        break;
    }
    items.push_back(item);
  }
  return items;
}

}  // namespace ostrak::scan
