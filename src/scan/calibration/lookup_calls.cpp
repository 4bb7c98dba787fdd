#include "scan/calibration/lookup_calls.h"

#include <algorithm>
#include <array>

#include "scan/calibration/calibration_bytes.h"

namespace ostrak::scan {

namespace {

constexpr int CALLEE_STEPS = 400;
constexpr std::size_t ALTERNATIVES_BACK = 64;  // instructions searched for other loads
constexpr std::uint32_t MAX_LISTED = 16;       // items named by one list of words
constexpr int IDLE_RUNS = 2;

// Adds the finds of `more` at addresses `finds` does not hold yet.
void add_new(std::vector<LookupFind>& finds, const std::vector<LookupFind>& more) {
  for (const LookupFind& find : more) {
    if (std::none_of(finds.begin(), finds.end(),
                     [&](const LookupFind& f) { return f.address == find.address; }))
      finds.push_back(find);
  }
}

// The register a word is written to first, where the other loads before a
// call are looked for; 0 when none.
std::uint8_t word_target(const DecodedInstruction& in) {
  const bool word = in.operand_count != 0 && in.operands[0].kind == OPERAND_REGISTER &&
                    in.row->uses[0].writes() && in.row->uses[0].write_width >= 2;
  return word ? in.operands[0].reg : 0;
}

}  // namespace

void CallObservations::multiplied(const Bits& a, const Bits& b, int width, bool is_signed) {
  if (!multiplied_) test_before_multiply_ = last_test_;
  multiplied_ = true;
  if (is_signed) signed_ = true;
  if (a.full(width) != b.full(width)) factor_ = a.full(width) ? a.value : b.value;
}

void CallObservations::tested(Comparison comparison, bool) {
  if (comparison != COMPARISON_NONE) last_test_ = comparison;
}

LookupCalls::LookupCalls(const CalibrationCode& code, const std::vector<BaseRegister>& bases,
                         Machine& machine)
    : code_(code), bases_(bases), machine_(machine) {}

LookupFinds LookupCalls::run() {
  machine_.observe(&seen_);
  const std::vector<CallEdge>& calls = code_.calls();
  LookupFinds out;
  std::map<std::uint32_t, LookupFind> entry_find;  // lookup entry -> its first find
  std::vector<std::size_t> missed;
  // A callee that ran twice without multiplying looks nothing up: its
  // other calls are not run (most calls are of such routines).
  std::unordered_map<std::uint32_t, int> idle;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const auto quiet = idle.find(calls[k].callee);
    if (quiet != idle.end() && quiet->second >= IDLE_RUNS) continue;
    bool multiplied = false;
    const std::vector<LookupFind> finds = look_up(k, multiplied);
    if (!multiplied) ++idle[calls[k].callee];
    for (const LookupFind& find : finds) out.finds.emplace_back(calls[k].site, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls[k].callee, finds.front());
    } else {
      missed.push_back(k);
    }
  }
  // Calls that read where a lookup routine reads its data, run again.
  std::vector<std::uint32_t> bodies;
  for (const auto& [entry, find] : entry_find) bodies.push_back(find.body);
  std::sort(bodies.begin(), bodies.end());
  std::size_t retried = calls.size();
  for (const MissedRead& read : missed_reads_) {
    const std::size_t k = read.call;
    if (k == retried || !std::binary_search(bodies.begin(), bodies.end(), read.instruction))
      continue;
    retried = k;
    bool multiplied = false;
    const std::vector<LookupFind> finds =
        read.known ? look_up(k, multiplied, true) : look_up_from_elsewhere(k, read.pointer);
    for (const LookupFind& find : finds) out.finds.emplace_back(calls[k].site, find);
    if (!finds.empty()) {
      entry_find.try_emplace(calls[k].callee, finds.front());
      missed.erase(std::find(missed.begin(), missed.end(), k));
    }
  }
  for (const std::size_t k : missed) {
    if (entry_find.count(calls[k].callee) != 0) ++out.unresolved;
  }
  // Entries by the instruction of the shared body that read the data.
  std::map<std::uint32_t, LookupRoutine> routines;
  for (const auto& [entry, find] : entry_find) {
    LookupRoutine& routine = routines[find.body];
    routine.kind = find.kind;
    routine.entries.push_back(entry);
  }
  for (auto& [body, routine] : routines) out.routines.push_back(std::move(routine));
  machine_.observe(nullptr);
  return out;
}

void LookupCalls::seed() {
  machine_.reset();
  seen_.clear();
  for (const BaseRegister& base : bases_) machine_.write(base.reg, 2, {base.value, 0xFFFF});
}

bool LookupCalls::is_base(std::uint8_t reg) const {
  return std::any_of(bases_.begin(), bases_.end(),
                     [&](const BaseRegister& b) { return b.reg == reg; });
}

// A register loaded from calibration holds a value a tuner changes: the
// lookup it feeds reads one cell of a table, which shows the cell but not
// where the table starts. Such a load is taken as unknown.
void LookupCalls::forget_constant_load(std::size_t instruction, std::size_t reads_before) {
  if (seen_.reads().size() <= reads_before) return;
  const DataRead& read = seen_.reads().back().at;
  if ((!read.known && !read.absolute) || !code_.data_at(read.address, read.width)) return;
  const DecodedInstruction in = code_.code()[instruction];
  if (in.operand_count < 2 || in.operands[0].kind != OPERAND_REGISTER || !in.row->uses[0].writes())
    return;
  machine_.write(in.operands[0].reg, in.row->uses[0].write_width, {});
}

// A call that found nothing but read data through a pointer: if a lookup
// routine reads there, the call is run again, with its calibration inputs
// unknown where the address was known, else with the pointer as other paths
// to the call load it.
void LookupCalls::note_lookup_reads(std::size_t call) {
  const auto first = static_cast<std::ptrdiff_t>(missed_reads_.size());
  for (const CallObservations::Read& seen : seen_.reads()) {
    const DataRead& read = seen.at;
    if (read.absolute || (read.known && !code_.data_at(read.address, 1))) continue;
    if (std::any_of(missed_reads_.begin() + first, missed_reads_.end(),
                    [&](const MissedRead& m) { return m.instruction == read.instruction; }))
      continue;
    missed_reads_.push_back({call, read.instruction, read.reg, read.known});
  }
}

// A lookup whose pointer the code before the call takes from a register that
// other paths load (one table or another by a flag): each value an
// instruction before the call gives that register alone, on a path that
// reaches the call, is tried.
std::vector<LookupFind> LookupCalls::look_up_from_elsewhere(std::size_t index,
                                                            std::uint8_t pointer) {
  constexpr std::size_t MOST_TRIED = 8;
  const DecodedCode& code = code_.code();
  const std::uint32_t site = code_.calls()[index].site;
  const std::size_t call = code_.instruction_at(site);
  const std::size_t first = code_.window_start(call);
  const std::uint8_t first_general = code_.cpu().first_general_register();
  // The pointer, or the registers its last write before the call adds.
  std::vector<std::uint8_t> sources{pointer};
  for (std::size_t w = call; w-- > first;) {
    const DecodedInstruction in = code[w];
    if (in.operand_count < 2 || in.operands[0].kind != OPERAND_REGISTER ||
        in.operands[0].reg != pointer || !in.row->uses[0].writes() ||
        in.row->uses[0].write_width != 2)
      continue;
    sources.clear();
    for (std::size_t o = 1; o < in.operand_count; ++o) {
      const Operand& op = in.operands[o];
      if (op.kind == OPERAND_REGISTER && op.reg >= first_general && (op.reg & 1) == 0 &&
          !is_base(op.reg))
        sources.push_back(op.reg);
    }
    break;
  }
  const std::uint32_t routine = code_.routine_of(site);
  std::vector<std::pair<std::uint8_t, std::uint16_t>> tried;
  std::vector<LookupFind> finds;
  for (std::size_t k = first; k-- > 0 && first - k <= ALTERNATIVES_BACK;) {
    if (code.address(k) < routine || tried.size() >= MOST_TRIED) break;
    const std::uint8_t reg = word_target(code[k]);
    if (reg == 0 || std::find(sources.begin(), sources.end(), reg) == sources.end()) continue;
    seed();
    machine_.step(code.address(k));
    const Bits value = machine_.read(reg, 2, 0);
    if (!value.full(2) ||
        std::find(tried.begin(), tried.end(), std::pair{reg, value.value}) != tried.end() ||
        !code_.reaches(k, reg, site))
      continue;
    tried.emplace_back(reg, value.value);
    seed();
    machine_.write(reg, 2, value);
    for (std::size_t w = first; w < call; ++w) machine_.step(code.address(w));
    add_new(finds, run_callee(call));
  }
  return finds;
}

// Runs the code before the call and the callee, and sees whether the callee
// looks something up at a data address: the straight code before the call,
// and each way into it where it starts at a jump target.
std::vector<LookupFind> LookupCalls::look_up(std::size_t index, bool& multiplied,
                                             bool tunable_inputs) {
  const DecodedCode& code = code_.code();
  const std::size_t call = code_.instruction_at(code_.calls()[index].site);
  const std::vector<std::vector<std::size_t>> paths = code_.window_paths(call);
  const std::size_t missed_before = missed_reads_.size();
  std::vector<LookupFind> finds;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    seed();
    for (const std::size_t k : paths[p]) {
      const std::size_t reads = seen_.reads().size();
      machine_.step(code.address(k));
      if (tunable_inputs) forget_constant_load(k, reads);
    }
    machine_.save(before_call_);
    bool path_multiplied = false;
    std::vector<LookupFind> found = run_callee(call, &path_multiplied);
    multiplied = multiplied || path_multiplied;
    if (p == 0 && !tunable_inputs) {
      if (found.empty() && path_multiplied) note_lookup_reads(index);
      // The other loads of the register are other calls' own, run again too.
      if (!found.empty()) add_new(found, other_loads(call, found));
    }
    add_new(finds, found);
  }
  // Reads of a call that found its data another way are no misses.
  if (!finds.empty()) missed_reads_.resize(missed_before);
  return finds;
}

// The register that held a found address may be loaded with others on other
// paths to the call (one function or another by a flag): each value an
// instruction of the routine before the call gives it alone, where it
// reaches the call, is tried from the machine as it was before the call.
std::vector<LookupFind> LookupCalls::other_loads(std::size_t call,
                                                 const std::vector<LookupFind>& found) {
  const DecodedCode& code = code_.code();
  const std::uint32_t site = code.address(call);
  machine_.restore(before_call_);
  std::array<Bits, 128> held{};
  for (std::size_t k = 0; k < held.size(); ++k)
    held[k] = machine_.read(static_cast<std::uint16_t>(2 * k), 2, 0);
  const std::uint32_t routine = code_.routine_of(site);
  // The word loads of registers before the call in its routine, the nearest
  // first: found once, tried for each register that held a found address.
  std::vector<std::pair<std::size_t, std::uint8_t>> loads;
  for (std::size_t k = call; k-- > 0 && call - k <= ALTERNATIVES_BACK;) {
    if (code.address(k) < routine) break;
    if (const std::uint8_t reg = word_target(code[k]); reg != 0) loads.emplace_back(k, reg);
  }
  std::vector<LookupFind> finds;
  std::vector<std::uint32_t> tried;
  for (const LookupFind& find : found) {
    for (std::uint32_t reg = code_.cpu().first_general_register();
         reg < CpuModel::REGISTER_FILE_SIZE; reg += 2) {
      const Bits before = held[reg / 2];
      if (!before.full(2) || before.value != (find.address & 0xFFFF)) continue;
      for (const auto& [k, loaded] : loads) {
        if (loaded != reg) continue;
        seed();
        machine_.step(code.address(k));
        const Bits value = machine_.read(static_cast<std::uint16_t>(reg), 2, 0);
        if (!value.full(2) || value.value == before.value) continue;
        if (std::find(tried.begin(), tried.end(), reg << 16 | value.value) != tried.end()) continue;
        // A load that another load of the register follows on every path
        // never reaches the call.
        if (!code_.reaches(k, static_cast<std::uint8_t>(reg), site)) continue;
        tried.push_back(reg << 16 | value.value);
        machine_.restore(before_call_);
        machine_.write(static_cast<std::uint16_t>(reg), 2, value);
        add_new(finds, run_callee(call));
      }
    }
  }
  return finds;
}

// Runs the call and its callee from the machine's state before the call, and
// sees whether the callee looks something up at a data address.
std::vector<LookupFind> LookupCalls::run_callee(std::size_t call, bool* multiplied) {
  const DecodedCode& code = code_.code();
  Machine::Outcome outcome = machine_.step(code.address(call));
  seen_.clear();
  const std::uint32_t back = code.next(call);
  std::uint32_t pc = outcome.next;
  for (int step = 0; step < CALLEE_STEPS; ++step) {
    if (pc == back || pc >= MEMORY_SIZE || !code_.runnable(pc, step == 0)) break;
    outcome = machine_.step(pc);
    if (!outcome.ok) break;
    pc = outcome.next;
  }
  if (multiplied != nullptr) *multiplied = seen_.multiplied();
  if (!seen_.multiplied()) return {};
  return finds_of_run();
}

// What the reads of the callee's run show: a function where the routine
// interpolates (divides) over data from a known start, or over a list's
// functions; else a table where a start plus an unknown index was read after
// a multiplication by a column count.
std::vector<LookupFind> LookupCalls::finds_of_run() const {
  std::vector<LookupFind> finds;
  const auto known = [&](std::uint32_t address) {
    return std::any_of(finds.begin(), finds.end(),
                       [&](const LookupFind& f) { return f.address == address; });
  };
  const bool divided = seen_.divided_any();
  const auto is_base = [&](std::uint32_t address) {
    return std::any_of(bases_.begin(), bases_.end(),
                       [&](const BaseRegister& b) { return b.value == (address & 0xFFFF); });
  };
  for (const CallObservations::Read& seen : seen_.reads()) {
    const DataRead& read = seen.at;
    LookupFind find;
    find.width = read.width;
    find.body = read.instruction;
    if (divided && read.known && !read.absolute) {
      bool x_signed = false;
      if (code_.data_at(read.start, 1) &&
          code_.function_rows(read.start, read.width, x_signed) > 0) {
        if (known(read.start)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = read.start;
        find.y_signed = seen_.signed_y();
        finds.push_back(find);
        continue;
      }
    }
    if (divided && !read.known && !read.absolute && read.list == 0 && read.indexed_start != 0 &&
        seen.factor == 0 && !is_base(read.indexed_start)) {
      // A function of an array, the start plus an index times a stride, given
      // by the caller (a table's index is made in the callee, by a multiplication
      // before the read): each whole function from the start on at that stride.
      bool x_signed = false;
      bool functions = false;
      std::uint32_t at = read.indexed_start;
      for (std::uint32_t n = 0; n < MAX_LISTED && code_.data_at(at, 1); ++n) {
        const std::uint32_t rows = code_.function_rows(at, read.width, x_signed);
        if (rows == 0 || (n > 0 && rows * 2u * read.width > read.stride)) break;
        functions = true;
        if (!known(at)) {
          find.kind = CalibrationKind::FUNCTION;
          find.address = at;
          find.y_signed = seen_.signed_y();
          find.list = read.stride != 0 ? read.indexed_start : 0;
          find.position = static_cast<std::uint8_t>(n);
          finds.push_back(find);
        }
        if (read.stride == 0 || (at & 0xFFFF) + read.stride > 0xFFFF) break;
        at += read.stride;
      }
      if (functions) continue;
    }
    if (divided && read.list != 0 && !read.known) {
      // A function taken from a list: each word of the list names one.
      bool x_signed = false;
      bool functions = false;
      const std::vector<std::uint32_t> items = listed(read, 0);
      for (std::size_t k = 0; k < items.size(); ++k) {
        const std::uint32_t item = items[k];
        if (code_.function_rows(item, read.width, x_signed) == 0) break;
        functions = true;
        if (known(item)) continue;
        find.kind = CalibrationKind::FUNCTION;
        find.address = item;
        find.list = (read.address & BANK_BITS) | read.list;
        find.position = static_cast<std::uint8_t>(k);
        find.y_signed = seen_.signed_y();
        finds.push_back(find);
      }
      if (functions) continue;
    }
    const std::uint32_t table = read.absolute ? read.address : read.indexed_start;
    const std::uint16_t columns = seen.factor;
    if (table == 0 || columns < 1 || columns > MAX_ROWS || !code_.data_at(table, 1) || known(table))
      continue;
    const bool listing = read.list != 0 && !read.absolute;
    // A base register plus an unknown offset is no table at the base.
    if (!listing && !read.absolute && is_base(table)) continue;
    find.kind = CalibrationKind::TABLE;
    find.columns = columns;
    find.table_signed = seen_.signed_data();
    find.address = table;
    const std::uint32_t row = columns * std::uint32_t{read.width};
    // The start plus an index times whole rows (two or more: one row at a
    // time is a list of records): the first of an array.
    if (read.stride != 0 && !listing && !read.absolute && read.stride % row == 0 &&
        read.stride / row >= 2 && read.stride / row <= MAX_ROWS) {
      find.rows = read.stride / row;
      find.array = true;
    }
    if (!listing) {
      finds.push_back(find);
      continue;
    }
    const std::vector<std::uint32_t> items = listed(read, row);
    if (items.size() >= 2)
      find.rows = (std::max(items[0], items[1]) - std::min(items[0], items[1])) / row;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (known(items[k])) continue;
      find.address = items[k];
      find.list = (read.address & BANK_BITS) | read.list;
      find.position = static_cast<std::uint8_t>(k);
      finds.push_back(find);
    }
  }
  return finds;
}

// The items a list of words names, from a read whose pointer is a base plus
// one of the words: the first, and the others while each names data. The
// tables of one list have one shape and lie whole tables apart (`row` bytes
// each row; 0 for functions, whose shape the caller checks).
std::vector<std::uint32_t> LookupCalls::listed(const DataRead& read, std::uint32_t row) const {
  std::vector<std::uint32_t> items{read.indexed_start};
  const std::uint32_t bank = read.address & BANK_BITS;
  const std::uint32_t list = bank | read.list;
  const auto word = [&](std::uint32_t at) {
    return little_endian_word(code_.input().memory->at(at));
  };
  const std::uint32_t base = (read.indexed_start - word(list)) & 0xFFFF;
  std::uint32_t stride = 0;
  for (std::uint32_t k = 1; k < MAX_LISTED; ++k) {
    const std::uint32_t at = list + 2 * k;
    if (!code_.data_at(at, 2)) break;
    // Items lie past the base: a word that wraps below it is no offset.
    if (base + word(at) > 0xFFFF) break;
    const std::uint32_t item = bank | (base + word(at));
    if (!code_.data_at(item, 1)) break;
    if (row != 0) {
      const std::uint32_t distance =
          item > read.indexed_start ? item - read.indexed_start : read.indexed_start - item;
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
