#include "scan/trace/args_analysis.h"

#include <algorithm>

#include "scan/model/cpu_model.h"
#include "scan/trace/flow_values.h"

namespace ostrak::scan {

namespace {

// Bounds that keep one routine's analysis small whatever the bytes are.
constexpr std::uint64_t TOTAL_STEPS = 1'000'000;  // over all routines
constexpr int MAX_STEPS = 400;                    // abstract instructions per routine
constexpr int PATH_STEPS = 150;       // and per path, so that one long path leaves room for others
constexpr int PLAIN_LIMIT = 16;       // steps a path may run without touching its return address
constexpr int INLINE_LIMIT = 20;      // steps a called routine may run without touching its frame
constexpr std::size_t MAX_DEPTH = 4;  // nested calls followed
constexpr std::size_t MAX_PATHS = 12;
constexpr int MAX_ARGUMENT_BYTES = 64;

// A call being followed: what to go back to if the callee turns out to be plain.
struct InlineFrame {
  FlowState saved;
  std::uint32_t resume = 0;
  int entry_offset = 0;  // stack offset of its return address
  int steps = 0;
  bool touched = false;
};

struct Path {
  std::uint32_t address = 0;
  PendingBank bank;
  FlowState state;
  std::vector<InlineFrame> frames;
  int plain_steps = 0;
  bool touched = false;
};

struct Outcome {
  std::vector<int> skips;  // bytes skipped, from paths that reached a return
  bool plain = false;      // a path that never touched its return address
  bool lost = false;       // a path that touched it and could not be followed to the end
  bool halted = false;     // a path that ended in a loop on itself or a jump to the reset entry
  std::vector<std::pair<int, int>> reads;  // argument offset and width
};

// How many bytes the instruction reads or writes at the memory its shaped
// operand names.
int memory_width(const DecodedInstruction& instruction) {
  if (instruction.operand_count == 0) return 1;
  const OperandUse& use = instruction.row->uses[instruction.operand_count - 1u];
  const int width = use.reads() ? use.read_width : use.write_width;
  return width == 0 ? 1 : width;
}

bool pops(const DecodedInstruction& instruction) {
  const Operation operation = instruction.row->operation;
  const bool alternate = instruction.prefixed && (instruction.row->flags & OPF_ALT_STACK) != 0;
  return !alternate && (operation == OP_POP || operation == OP_POP_FLAGS);
}

void note_touch(Path& path, int offset) {
  if (offset >= 0) path.touched = true;
  for (InlineFrame& frame : path.frames) {
    if (offset >= frame.entry_offset) frame.touched = true;
  }
}

// Drops the first followed call that ran long without touching its frame:
// it is an ordinary routine, so the path goes on after the call instead.
void abandon_plain_calls(Path& path) {
  for (std::size_t i = 0; i < path.frames.size(); ++i) {
    InlineFrame& frame = path.frames[i];
    if (frame.touched || frame.steps <= INLINE_LIMIT) continue;
    path.state = frame.saved;
    path.state.forget_registers();
    path.address = frame.resume;
    path.bank.clear();
    path.frames.erase(path.frames.begin() + static_cast<std::ptrdiff_t>(i), path.frames.end());
    return;
  }
}

// How one path ended.
enum class PathEnd : std::uint8_t {
  RETURNED,  // a return to the analysed call's caller, `skip` bytes after the call
  PLAIN,     // ran long without touching its return address
  STOPPED,   // an invalid opcode, a return nobody can follow
  HALTED,    // a jump to itself (waiting for the watchdog) or to the reset entry
  BUDGET,    // out of steps
};

struct Walk {
  const TraceMap& map;
  std::vector<Path>& paths;
  std::vector<std::uint64_t>& forked;
  std::size_t& started;
  int& steps;
  Outcome& outcome;
};

void fork(Walk& walk, const Path& path, std::uint32_t target) {
  const std::uint64_t key = target | (std::uint64_t{path.frames.size()} << 20);
  if (walk.started >= MAX_PATHS ||
      std::find(walk.forked.begin(), walk.forked.end(), key) != walk.forked.end()) {
    return;
  }
  walk.forked.push_back(key);
  walk.paths.push_back(path);
  walk.paths.back().address = target;
  ++walk.started;
}

// Follows a call: the callee runs on, with the call's return address pushed.
void enter_call(Path& path, const DecodedInstruction& instruction) {
  ++path.plain_steps;
  if (path.frames.size() >= MAX_DEPTH) {
    path.state.forget_registers();
    return;
  }
  InlineFrame frame{path.state, instruction.next(), 0, 0, false};
  path.state.push(Value::constant(instruction.next()));
  path.state.stack_offset(frame.entry_offset);
  path.frames.push_back(std::move(frame));
  path.address = instruction.target;
}

// A return: to the analysed call's caller (true, with the bytes skipped), or
// into a followed call or a pushed address (false, the path goes on there).
bool take_return(Path& path, const DecodedInstruction& instruction, int& skip, bool& stop) {
  const Value back = path.state.pop();
  if (back.is(ValueKind::RETURN)) {
    skip = back.value;
    return true;
  }
  if (!back.is(ValueKind::CONSTANT)) {
    stop = true;
    return false;
  }
  std::uint32_t bank = instruction.address & BANK_BITS;
  if (!path.frames.empty()) {
    const InlineFrame& frame = path.frames.back();
    if ((frame.resume & 0xFFFF) == back.value) bank = frame.resume & BANK_BITS;
    path.frames.pop_back();
  }
  path.address = bank | back.value;
  return false;
}

PathEnd follow(Walk& walk, Path& path, int& skip) {
  for (int steps = 0;; ++steps) {
    if (++walk.steps > MAX_STEPS || steps > PATH_STEPS) return PathEnd::BUDGET;
    if (!path.touched && path.plain_steps > PLAIN_LIMIT) return PathEnd::PLAIN;
    const std::uint32_t address = path.address;
    if ((walk.map.at(address) & (TraceMap::LOADED | TraceMap::DATA)) != TraceMap::LOADED) {
      return PathEnd::STOPPED;
    }
    const DecodedInstruction instruction = path.bank.decode(walk.map.bytes(address), address);
    if (instruction.row->invalid() || !walk.map.loaded(address, instruction.length)) {
      return PathEnd::STOPPED;
    }
    int before = 0;
    const bool pointer_known = path.state.stack_offset(before);
    const FlowStepResult stepped = path.state.step(instruction, walk.map);
    const Value& accessed = stepped.accessed;
    if (accessed.is(ValueKind::STACK)) note_touch(path, static_cast<std::int16_t>(accessed.value));
    if (accessed.is(ValueKind::RETURN)) {
      path.touched = true;
      walk.outcome.reads.emplace_back(accessed.value, memory_width(instruction));
    }
    if (pointer_known && pops(instruction)) note_touch(path, before);
    if (path.frames.empty()) ++path.plain_steps;
    for (InlineFrame& frame : path.frames) ++frame.steps;
    path.address = instruction.next();
    switch (instruction.row->flow) {
      case FLOW_NEXT:
        break;
      case FLOW_BRANCH:
        if (stepped.branch == Branch::TAKEN) path.address = instruction.target;
        if (stepped.branch == Branch::UNKNOWN) fork(walk, path, instruction.target);
        break;
      case FLOW_JUMP:
        if (instruction.target == address || instruction.target == RESET_ADDRESS) {
          return PathEnd::HALTED;
        }
        path.address = instruction.target;
        break;
      case FLOW_CALL:
        enter_call(path, instruction);
        break;
      case FLOW_RETURN: {
        if (instruction.prefixed) return PathEnd::STOPPED;
        bool stop = false;
        if (take_return(path, instruction, skip, stop)) return PathEnd::RETURNED;
        if (stop) return PathEnd::STOPPED;
        break;
      }
      case FLOW_STOP:
        return PathEnd::STOPPED;
    }
    if (!path.frames.empty()) abandon_plain_calls(path);
  }
}

CalleeArguments summarise(const Outcome& outcome) {
  CalleeArguments result;
  std::vector<int> skips;
  for (int skip : outcome.skips) {
    if (skip > 0) skips.push_back(skip);
  }
  std::sort(skips.begin(), skips.end());
  skips.erase(std::unique(skips.begin(), skips.end()), skips.end());
  if (skips.size() > 1 || (skips.size() == 1 && skips[0] > MAX_ARGUMENT_BYTES)) {
    result.kind = CalleeArguments::Kind::UNKNOWN;
    return result;
  }
  if (skips.empty() && outcome.halted && !outcome.plain && !outcome.lost) {
    result.kind = CalleeArguments::Kind::NEVER;
    return result;
  }
  if (skips.empty()) {
    result.kind = outcome.lost && !outcome.plain ? CalleeArguments::Kind::UNKNOWN
                                                 : CalleeArguments::Kind::NONE;
    return result;
  }
  result.kind = CalleeArguments::Kind::TAKES;
  result.count = static_cast<std::uint8_t>(skips[0]);
  std::vector<std::uint8_t> width_at(result.count, 0);
  for (const auto& [offset, width] : outcome.reads) {
    if (offset >= 0 && offset + width <= result.count) {
      auto& at = width_at[static_cast<std::size_t>(offset)];
      at = std::max(at, static_cast<std::uint8_t>(width));
    }
  }
  for (std::size_t offset = 0; offset < width_at.size();) {
    const std::uint8_t width = width_at[offset] == 2 ? 2 : 1;
    result.widths.push_back(width);
    offset += width;
  }
  return result;
}

}  // namespace

ArgsAnalyzer::ArgsAnalyzer(const TraceState& trace) : map_(trace.map()), cpu_(trace.cpu()) {}

const CalleeArguments& ArgsAnalyzer::analyse(std::uint32_t callee) {
  auto found = results_.find(callee);
  if (found != results_.end()) return found->second;
  // Past the budget every further routine is taken as plain: bytes made to
  // look like thousands of routines must not keep the tracer busy.
  if (total_steps_ > TOTAL_STEPS) return results_.emplace(callee, CalleeArguments{}).first->second;
  return results_.emplace(callee, run(callee)).first->second;
}

CalleeArguments ArgsAnalyzer::analyse_at(std::uint32_t callee, std::uint32_t next) {
  if (total_steps_ > TOTAL_STEPS) return {CalleeArguments::Kind::UNKNOWN, 0, {}};
  return run(callee, next);
}

CalleeArguments ArgsAnalyzer::run(std::uint32_t callee, std::uint32_t next) {
  Outcome outcome;
  std::vector<Path> paths;
  paths.reserve(MAX_PATHS);  // never more are started
  std::vector<std::uint64_t> forked;
  {
    FlowState values(cpu_.stack_register, cpu_.alternate_stack_register);
    Path start{callee, {}, std::move(values), {}, 0, false};
    start.state.set_slot(0, Value::of(ValueKind::RETURN, 0));
    start.state.set_return_site(next);
    paths.push_back(std::move(start));
  }
  int steps = 0;
  std::size_t started = 1;
  Walk walk{map_, paths, forked, started, steps, outcome};
  while (!paths.empty()) {
    Path path = std::move(paths.back());
    paths.pop_back();
    int skip = 0;
    const PathEnd end = follow(walk, path, skip);
    if (end == PathEnd::HALTED && !path.touched) {
      outcome.halted = true;
    } else if (end == PathEnd::RETURNED) {
      // Back right after the call counts as a plain return, whatever happened on the way.
      if (path.touched && skip != 0) {
        outcome.skips.push_back(skip);
      } else {
        outcome.plain = true;
      }
    } else if (!path.touched) {
      outcome.plain = true;
    } else {
      // The return address was taken; if it has been put back advanced, that tells.
      const Value kept = path.state.slot(0);
      if (kept.is(ValueKind::RETURN) && kept.value > 0) {
        outcome.skips.push_back(kept.value);
      } else {
        outcome.lost = true;
      }
    }
  }
  total_steps_ += static_cast<std::uint64_t>(steps);
  return summarise(outcome);
}

}  // namespace ostrak::scan
