#include "scan/calibration/lookup_inputs.h"

#include <algorithm>
#include <map>

#include "scan/calibration/lookup_axes.h"
#include "scan/calibration/lookup_families.h"
#include "scan/calibration/origins.h"

namespace ostrak::scan {

namespace {

constexpr int CALLEE_STEPS = 400;
// Instructions run before a call: a table's scalers are often called a few
// calls before it; a function's input is loaded just before.
constexpr std::size_t PATH_BACK = 24;
constexpr std::size_t INPUT_BACK = 12;
constexpr std::size_t ARGUMENTS_BACK = 4;     // the loads of a lookup's arguments before its call
constexpr std::uint32_t ARGUMENT_BYTES = 16;  // the most a call's arguments take
// The code after a function lookup that puts its result away: a few
// instructions, up to the next call.
constexpr int AFTER_RETURN = 24;
constexpr std::uint32_t AMBIGUOUS = 0xFFFFFFFF;

class InputFinder {
 public:
  InputFinder(const CalibrationCode& code, const std::vector<BaseRegister>& bases,
              const LookupFinds& lookups, Machine& machine, Calibration& calibration)
      : code_(code),
        bases_(bases),
        machine_(machine),
        calibration_(calibration),
        tracker_(machine, calibration.items) {
    // A table read after a function lookup returned is no call of the table.
    std::map<std::uint32_t, CalibrationKind> kind_of;
    for (const LookupRoutine& routine : lookups.routines) {
      for (const std::uint32_t entry : routine.entries) kind_of[entry] = routine.kind;
    }
    std::map<std::uint32_t, std::uint32_t> callee_of;
    for (const CallEdge& edge : code.calls()) callee_of[edge.site] = edge.callee;
    for (const auto& [site, find] : lookups.finds) {
      sites_.push_back(site);
      const auto routine = kind_of.find(callee_of[site]);
      if (routine != kind_of.end() && routine->second != find.kind) continue;
      // Finds the assembly kept as they were.
      const CalibrationItem* item = item_at(find.address);
      if (item == nullptr || item->address != find.address || item->kind != find.kind) continue;
      (find.kind == CalibrationKind::FUNCTION ? functions_ : tables_)
          .emplace_back(site, find.address);
      families_.note(site, find);
    }
    families_.close();
    std::sort(sites_.begin(), sites_.end());
    sites_.erase(std::unique(sites_.begin(), sites_.end()), sites_.end());
    std::sort(functions_.begin(), functions_.end());
    std::stable_sort(tables_.begin(), tables_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    find_window_ram();
  }

  // The bank window's addresses that code writes at an absolute address:
  // RAM beside the image (an 8065's external RAM), whatever the image holds.
  void find_window_ram() {
    const DecodedCode& code = code_.code();
    const int data_bank = code_.machine_config().data_bank;
    for (std::size_t k = 0; k < code.size(); ++k) {
      const DecodedInstruction in = code[k];
      for (std::size_t o = 0; o < in.operand_count && o < in.row->uses.size(); ++o) {
        const Operand& op = in.operands[o];
        const OperandUse& use = in.row->uses[o];
        if (!use.writes() || op.kind != OPERAND_INDEXED || op.reg != 0 || op.size != 2 ||
            op.value < BANK_WINDOW_START)
          continue;
        const std::uint32_t bank =
            data_bank >= 0 ? bank_base(data_bank) : code.address(k) & BANK_BITS;
        for (std::uint32_t b = 0; b < use.write_width; ++b)
          window_ram_.push_back(bank | (op.value + b));
      }
    }
    std::sort(window_ram_.begin(), window_ram_.end());
    window_ram_.erase(std::unique(window_ram_.begin(), window_ram_.end()), window_ram_.end());
  }

  void run() {
    machine_.observe(&tracker_);
    machine_.set_window_ram(&window_ram_);
    for (std::size_t k = 0; k < functions_.size();) {
      const std::uint32_t site = functions_[k].first;
      std::vector<std::uint32_t> functions;
      for (; k < functions_.size() && functions_[k].first == site; ++k)
        functions.push_back(functions_[k].second);
      follow_functions(site, functions);
    }
    for (const auto& [site, table] : tables_) follow_table(site, table);
    machine_.observe(nullptr);
    machine_.set_window_ram(nullptr);
    sort_table_inputs();
    const std::vector<TableInputs> beside = neighbour_inputs(calibration_, families_);
    calibration_.table_inputs.insert(calibration_.table_inputs.end(), beside.begin(), beside.end());
    sort_table_inputs();
    std::sort(calibration_.function_inputs.begin(), calibration_.function_inputs.end(),
              [](const FunctionInputs& a, const FunctionInputs& b) {
                return std::pair{a.function, a.site} < std::pair{b.function, b.site};
              });
    calibration_.scalers = axis_scalers(calibration_);
  }

 private:
  void seed() {
    machine_.reset();
    tracker_.clear();
    for (const BaseRegister& base : bases_) machine_.write(base.reg, 2, {base.value, 0xFFFF});
  }

  // The code of the routine that falls into the call, calls and jump
  // targets included: a scaler is often called a few calls before the table.
  std::vector<std::size_t> path_into(std::size_t call, std::size_t most) const {
    const DecodedCode& code = code_.code();
    const std::uint32_t routine = code_.routine_of(code.address(call));
    std::vector<std::size_t> path;
    std::size_t first = call;
    while (path.size() < most && first > 0) {
      std::size_t before = first - 1;
      // The code in the order of its bytes, both arms of a branch: what an
      // arm may skip joins what was there.
      if (code.address(before) < routine || returns_to(before) != code.address(first)) {
        // Where the bytes before are no code, one jump that comes here is the way.
        before = code_.only_jump_to(first);
        if (before == CalibrationCode::NONE || before >= first || code.address(before) < routine)
          break;
      }
      path.push_back(before);
      first = before;
    }
    std::reverse(path.begin(), path.end());
    return path;
  }

  // The way into the call, and the loads of the arguments of a lookup
  // called where it begins: a scaler's result is its own only when the
  // function it looks up is known.
  std::vector<std::size_t> path_with_arguments(std::size_t call, std::size_t most) const {
    std::vector<std::size_t> path = path_into(call, most);
    if (path.size() < most) return path;
    const DecodedCode& code = code_.code();
    for (std::size_t k = 0; k < path.size() && k < ARGUMENTS_BACK; ++k) {
      if (code.row(path[k]).flow == FLOW_CALL &&
          std::binary_search(sites_.begin(), sites_.end(), code.address(path[k])))
        return path_into(call, most + ARGUMENTS_BACK - k);
    }
    return path;
  }

  // Runs the way into the call; the calls on it are run into their callees,
  // so that the lookups' results carry where they came from.
  // The code is run in a straight line: what an arm a forward branch or jump
  // may skip writes joins what was there. An arm the machine knows is jumped
  // over (a branch on a calibration switch, a jump no unsettled branch leads
  // past) is not run at all.
  // A branch or jump past the call leaves the way to it.
  void run_path(const std::vector<std::size_t>& path, std::uint32_t call) {
    const DecodedCode& code = code_.code();
    std::uint32_t skipped_to = 0;             // the end of the furthest arm that may not run
    std::uint32_t arm = 0;                    // where the arm the code is on began
    std::uint32_t dead_to = 0;                // the end of the arm surely jumped over
    std::vector<std::uint32_t> open_targets;  // where branches the machine cannot settle go
    // The machine before the arms that may not run: after them it knows
    // what it knew either way.
    Machine::Snapshot before_arms;
    bool in_arms = false;
    // The functions looked up on the arms since they began, with their arm:
    // those of another arm are the other way's results.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> arm_results;
    for (const std::size_t k : path) {
      const std::uint32_t address = code.address(k);
      if (address < dead_to) continue;
      const DecodedInstruction in = code[k];
      const ControlFlow flow = in.row->flow;
      const bool may_skip = address < skipped_to;
      if (in_arms && !may_skip) {
        machine_.join(before_arms);
        in_arms = false;
      }
      if (!may_skip) arm_results.clear();
      if (flow == FLOW_CALL) {
        tracker_.set_merging(false);
        const std::vector<Origin> before =
            may_skip ? tracker_.register_origins() : std::vector<Origin>{};
        // Only the lookups are run into: another callee's effect on the
        // lookups' inputs is rare, its run dear.
        if (!std::binary_search(sites_.begin(), sites_.end(), address)) {
          machine_.step(address);
        } else if (run_call(k)) {
          name_results(address);
        }
        if (may_skip) {
          std::vector<std::uint32_t> other_arms;
          for (const auto& [on, function] : arm_results) {
            if (on != arm) other_arms.push_back(function);
          }
          tracker_.join_results(before, other_arms);
          for (auto at =
                   std::lower_bound(functions_.begin(), functions_.end(), std::pair{address, 0u});
               at != functions_.end() && at->first == address; ++at) {
            const CalibrationItem* item = item_at(at->second);
            if (item != nullptr) arm_results.emplace_back(arm, item->address);
          }
        }
        continue;
      }
      tracker_.set_merging(may_skip);
      if (flow == FLOW_RETURN) continue;  // an early way out
      const Machine::Outcome outcome = machine_.step(address);
      if ((flow != FLOW_BRANCH && flow != FLOW_JUMP) || in.target <= address || in.target > call)
        continue;
      const std::uint32_t past = in.next();
      if (flow == FLOW_BRANCH && !outcome.unknown_branch) {
        if (outcome.next == in.target) dead_to = in.target;
      } else if (flow == FLOW_JUMP &&
                 std::none_of(open_targets.begin(), open_targets.end(),
                              [&](std::uint32_t to) { return to >= past && to < in.target; })) {
        dead_to = in.target;
      } else {
        skipped_to = std::max(skipped_to, in.target);
        arm = past;
        if (flow == FLOW_BRANCH) open_targets.push_back(in.target);
        if (!in_arms) machine_.save(before_arms);
        in_arms = true;
      }
    }
    if (in_arms) machine_.join(before_arms);
    tracker_.set_merging(false);
  }

  // What a function lookup returns comes from that function alone: its
  // input is the function's, not the table's.
  void name_results(std::uint32_t site) {
    auto at = std::lower_bound(functions_.begin(), functions_.end(), std::pair{site, 0u});
    for (; at != functions_.end() && at->first == site; ++at) {
      const CalibrationItem* item = item_at(at->second);
      if (item != nullptr) tracker_.name_results(item->address, item->address + item->size);
    }
  }

  // Where the code goes on after the instruction: after a call, past the
  // arguments that follow it.
  std::uint32_t returns_to(std::size_t k) const {
    const DecodedCode& code = code_.code();
    const std::uint32_t next = code.next(k);
    if (code.row(k).flow != FLOW_CALL || k + 1 >= code.size()) return next;
    const std::uint32_t traced = code.address(k + 1);
    return traced > next && traced - next <= ARGUMENT_BYTES ? traced : next;
  }

  // Runs the call and its callee; whether it came back to the next instruction.
  bool run_call(std::size_t call) {
    const DecodedCode& code = code_.code();
    Machine::Outcome outcome = machine_.step(code.address(call));
    const std::uint32_t back = returns_to(call);
    std::uint32_t pc = outcome.next;
    for (int step = 0; step < CALLEE_STEPS; ++step) {
      if (pc == back) return true;
      if (pc >= MEMORY_SIZE || !code_.runnable(pc, step == 0)) return false;
      outcome = machine_.step(pc);
      if (!outcome.ok) return false;
      pc = outcome.next;
    }
    return false;
  }

  // Runs the code after a call up to the next call or return.
  void run_after(std::size_t call) {
    const DecodedCode& code = code_.code();
    std::uint32_t pc = returns_to(call);
    for (int step = 0; step < AFTER_RETURN; ++step) {
      const std::size_t k = code.lower_bound(pc);
      if (k >= code.size() || code.address(k) != pc) return;
      const ControlFlow flow = code.row(k).flow;
      if (flow == FLOW_CALL || flow == FLOW_RETURN) return;
      const Machine::Outcome outcome = machine_.step(pc);
      if (!outcome.ok) return;
      pc = outcome.next;
    }
  }

  const CalibrationItem* item_at(std::uint32_t address) const {
    const std::vector<CalibrationItem>& items = calibration_.items;
    auto it = std::upper_bound(
        items.begin(), items.end(), address,
        [](std::uint32_t a, const CalibrationItem& item) { return a < item.address; });
    if (it == items.begin()) return nullptr;
    --it;
    return address < it->address + it->size ? &*it : nullptr;
  }

  bool holds(const Origin& origin, std::uint32_t item) const {
    return std::any_of(origin.begin(), origin.end(), [&](const Source& s) {
      const CalibrationItem* at = s.rom ? item_at(s.where) : nullptr;
      return at != nullptr && at->address == item;
    });
  }

  void note_output(std::uint32_t routine, std::uint32_t address, std::uint32_t function) {
    for (auto* map : {&outputs_, &routine_outputs_}) {
      const std::uint64_t key =
          map == &outputs_ ? address : (std::uint64_t{routine} << 20 | address);
      auto [it, added] = map->try_emplace(key, function);
      if (!added && it->second != function) it->second = AMBIGUOUS;
    }
  }

  std::uint32_t output_of(std::uint32_t routine, std::uint32_t address) const {
    for (const std::uint32_t at : {address, address & ~1u}) {
      const auto local = routine_outputs_.find(std::uint64_t{routine} << 20 | at);
      if (local != routine_outputs_.end()) return local->second;
      const auto global = outputs_.find(at);
      if (global != outputs_.end()) return global->second;
    }
    return 0;
  }

  // What an origin names: the one function whose data it was computed from,
  // or that wrote the RAM it was read from; else the one constant, or the
  // one RAM word.
  LookupInput classify(const Origin& origin, std::uint32_t self, std::uint32_t routine) const {
    std::uint32_t function = 0;
    std::uint32_t constant = 0;
    std::vector<std::uint32_t> ram;
    for (const Source& source : origin) {
      if (!source.rom) {
        ram.push_back(source.where);
        continue;
      }
      const CalibrationItem* item = item_at(source.where);
      if (item == nullptr || item->address == self) continue;
      std::uint32_t& seen = item->kind == CalibrationKind::FUNCTION ? function : constant;
      if (item->kind == CalibrationKind::TABLE) continue;
      seen = seen == 0 || seen == item->address ? item->address : AMBIGUOUS;
    }
    if (function == AMBIGUOUS) return {};
    if (function != 0) return {InputKind::FUNCTION, function};
    std::uint32_t written = 0;
    for (const std::uint32_t address : ram) {
      const std::uint32_t by = output_of(routine, address);
      if (by == 0) continue;
      written = written == 0 || written == by ? by : AMBIGUOUS;
    }
    if (written != 0 && written != AMBIGUOUS) return {InputKind::FUNCTION, written};
    if (ram.empty() && constant != 0 && constant != AMBIGUOUS)
      return {InputKind::CONSTANT, constant};
    if (ram.size() == 1 && written == 0) return {InputKind::RAM, ram.front()};
    return {};
  }

  // Each way into the call tells what it can; where they differ, nothing.
  // Runs the way into a function lookup and the call: what its result was
  // computed from, and where the code after puts it.
  // The functions of one call (of a list) are read by one run.
  void follow_functions(std::uint32_t site, const std::vector<std::uint32_t>& functions) {
    const std::size_t call = code_.instruction_at(site);
    const std::uint32_t routine = code_.routine_of(site);
    seed();
    run_path(path_with_arguments(call, INPUT_BACK), site);
    tracker_.start_events();
    if (!run_call(call)) return;
    const std::vector<OriginStore>& stores = tracker_.stores();
    const std::size_t returned = stores.size();
    std::vector<FunctionInputs> found(functions.size());
    for (std::size_t f = 0; f < functions.size(); ++f) {
      found[f].function = functions[f];
      found[f].site = site;
      // The result: the last value the callee wrote that came from its data.
      for (std::size_t k = returned; k-- > 0;) {
        if (!holds(stores[k].origin, functions[f])) continue;
        found[f].input = classify(stores[k].origin, functions[f], routine);
        break;
      }
    }
    // The registers the lookup routine works in hold no result put away.
    std::vector<std::uint32_t> worked;
    for (std::size_t k = 0; k < returned; ++k) worked.push_back(stores[k].address);
    std::sort(worked.begin(), worked.end());
    name_results(site);
    run_after(call);
    for (std::size_t f = 0; f < functions.size(); ++f) {
      FunctionInputs& out = found[f];
      for (std::size_t k = returned; k < stores.size(); ++k) {
        if (!holds(stores[k].origin, out.function)) continue;
        note_output(routine, stores[k].address, out.function);
        if (!out.has_output && stores[k].address >= SCRATCH_END &&
            !std::binary_search(worked.begin(), worked.end(), stores[k].address)) {
          out.has_output = true;
          out.output = stores[k].address;
        }
      }
      calibration_.function_inputs.push_back(out);
    }
  }

  // Runs the way into a table lookup and the call: the origins of its row
  // and its column.
  // The tables of one call (of a list) are read by one run.
  void follow_table(std::uint32_t site, std::uint32_t table) {
    if (site != events_site_) {
      const std::size_t call = code_.instruction_at(site);
      seed();
      run_path(path_with_arguments(call, PATH_BACK), site);
      tracker_.start_events();
      run_call(call);
      events_ = tracker_.events();
      events_site_ = site;
    }
    if (!events_.by_known) return;
    const std::uint32_t routine = code_.routine_of(site);
    TableInputs out;
    out.table = table;
    out.site = site;
    out.rows = families_.paired(classify(events_.factor, table, routine), site, table);
    if (events_.read_indexed)
      out.columns = families_.paired(
          classify(events_.index.without(events_.factor), table, routine), site, table);
    calibration_.table_inputs.push_back(out);
    if (!families_.heads_array(site, table)) return;
    const std::vector<TableInputs> more = families_.array_tables(out, calibration_, tables_);
    calibration_.table_inputs.insert(calibration_.table_inputs.end(), more.begin(), more.end());
  }

  void sort_table_inputs() {
    std::sort(calibration_.table_inputs.begin(), calibration_.table_inputs.end(),
              [](const TableInputs& a, const TableInputs& b) {
                return std::pair{a.table, a.site} < std::pair{b.table, b.site};
              });
  }

  // The registers the lookup routines take their arguments in and give
  // their results back in: a result copied there is not yet put away.
  static constexpr std::uint8_t SCRATCH_END = 0x40;

  const CalibrationCode& code_;
  const std::vector<BaseRegister>& bases_;
  Machine& machine_;
  Calibration& calibration_;
  OriginTracker tracker_;
  std::vector<std::uint32_t> sites_;  // every lookup call, ascending
  std::vector<std::uint32_t> window_ram_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> functions_;  // call, function
  std::vector<std::pair<std::uint32_t, std::uint32_t>> tables_;     // call, table
  // The function whose result the code after its call wrote there (or
  // AMBIGUOUS): anywhere, and in the routine of the call.
  std::map<std::uint64_t, std::uint32_t> outputs_;
  std::map<std::uint64_t, std::uint32_t> routine_outputs_;
  LookupFamilies families_;  // the lists and arrays the calls take their items from
  // What the run of the call followed last showed.
  std::uint32_t events_site_ = 0;
  OriginEvents events_;
};

}  // namespace

void find_lookup_inputs(const CalibrationCode& code, const std::vector<BaseRegister>& bases,
                        const std::vector<BaseRegister>& ram_bases, const LookupFinds& lookups,
                        Machine& machine, Calibration& calibration) {
  std::vector<BaseRegister> all = bases;
  all.insert(all.end(), ram_bases.begin(), ram_bases.end());
  InputFinder(code, all, lookups, machine, calibration).run();
}

}  // namespace ostrak::scan
