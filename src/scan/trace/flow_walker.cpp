#include "scan/trace/flow_walker.h"

#include "scan/trace/code_marks.h"
#include "scan/trace/return_sites.h"
#include "scan/trace/shared_bytes.h"

namespace ostrak::scan {

namespace {

constexpr int FOLLOW_LIMIT = 24;

}  // namespace

FlowWalker::FlowWalker(TraceState& trace, ArgsAnalyzer& args)
    : trace_(trace), map_(trace.map()), args_(args), paths_(trace.cpu()) {}

bool FlowWalker::trace(std::uint32_t root, bool led_by_code) {
  led_by_code_ = led_by_code;
  bool spares_an_arm = led_by_code;
  paths_.clear();
  if (map_.has(root, TraceMap::LOADED)) map_.set(root, TraceMap::ENTRY);
  paths_.push({root, root, false}, nullptr);
  while (!paths_.empty()) {
    PathQueue::Path next;
    FlowState values = paths_.pop(next);
    into_code_ = false;
    if (walk(next, values)) continue;
    if (next.arm && spares_an_arm && !into_code_) {
      spares_an_arm = false;
      trace_.warn_last_doubt();
      continue;
    }
    // A routine whose own flow fails a guess fails every later guess that
    // calls it: nothing that made it fail goes away.
    map_.set_for_good(next.routine, TraceMap::FAILED);
    paths_.clear();
    return false;
  }
  return true;
}

// What the callee takes at this call: what it takes everywhere, or, when
// that depends on the argument bytes or on a register the caller sets (a
// count), what it takes with the bytes and the caller's registers here.
const CalleeArguments& FlowWalker::arguments_of(const DecodedInstruction& call,
                                                const FlowState& values) {
  const CalleeArguments& everywhere = args_.analyse(call.target);
  const bool per_site = everywhere.kind == CalleeArguments::Kind::UNKNOWN ||
                        (everywhere.kind == CalleeArguments::Kind::TAKES && everywhere.unsettled);
  if (!per_site) return everywhere;
  at_site_ = args_.analyse_at(call.target, call.next(), values);
  return at_site_;
}

bool FlowWalker::take_arguments(const DecodedInstruction& call, const FlowState& values,
                                std::uint32_t& resume) {
  resume = call.next();
  const CalleeArguments& callee = arguments_of(call, values);
  if (callee.kind == CalleeArguments::Kind::NONE) return true;
  if (callee.kind == CalleeArguments::Kind::NEVER) {
    // A call that never returns (a reset) ends the caller's path.
    resume = 0;
    return true;
  }
  if (callee.kind == CalleeArguments::Kind::UNKNOWN) {
    // The path ends here; that is no reason to doubt the code before it.
    resume = 0;
    trace_.doubt(call.address, "cannot tell where the call returns, calling", call.target);
    return true;
  }
  if (!map_.loaded(resume, callee.count) || map_.any(resume, callee.count, TraceMap::TAKEN)) {
    const std::uint32_t first = resume;
    resume = 0;
    return doubt_into_code(first, "argument bytes of the call overlap code or leave the image");
  }
  for (std::uint32_t at = resume; at < resume + callee.count; ++at) {
    map_.set(at, TraceMap::ARGUMENT);
  }
  trace_.findings().arguments.push_back(
      {call.address, call.target, resume, callee.count, callee.widths});
  resume += callee.count;
  return true;
}

bool FlowWalker::after_call(const DecodedInstruction& call, const FlowState& values, bool on_arm,
                            std::uint32_t& resume) {
  const std::uint32_t target = call.target;
  resume = call.next();
  if (leaves_code(target)) {
    // Code may call what the image does not hold (a module's entry, behind a
    // test that it is fitted): whether and where that returns, nobody can
    // tell, so the path ends there. So in a guess where code leads, on an
    // arm of a branch (the test); elsewhere in a guess it is a sign of data.
    resume = 0;
    if (trace_.guessing() && on_arm && led_by_code_) {
      trace_.warn(call.address, "call leaves the code of this image");
      return true;
    }
    return trace_.doubt(call.address, "call leaves the code of this image");
  }
  if (trace_.guessing() && map_.has(target, TraceMap::FAILED)) {
    return trace_.doubt(call.address, "calls a routine that is no code:", target);
  }
  trace_.findings().calls.push_back({call.address, target});
  map_.set(target, TraceMap::ENTRY);
  if (!map_.has(target, TraceMap::START)) paths_.push({target, target, false}, nullptr);
  return take_arguments(call, values, resume);
}

void FlowWalker::push_arm(const DecodedInstruction& branch, std::uint32_t routine,
                          const FlowState& values) {
  FlowState* taken = paths_.push({branch.target, routine, true}, &values);
  if (taken != nullptr) taken->take_arm(branch, true);
}

// A path that joins traced code with something it pushed still on the stack
// runs on over that code (marking nothing) to the return that uses it: the
// code it joins may have been traced first by a path that pushed nothing.
void FlowWalker::follow_traced(std::uint32_t address, FlowState& values) {
  int offset = 0;
  if (!values.stack_offset(offset) || offset >= 0) return;
  // Saved registers and flags return nowhere; only addresses and words read
  // from tables or lists do.
  bool worth = false;
  for (int slot = offset; slot < 0 && !worth; slot += 2) {
    const ValueKind kind = values.slot(slot).kind;
    worth = kind == ValueKind::CONSTANT || kind == ValueKind::TABLE_WORD ||
            kind == ValueKind::POINTER_WORD;
  }
  if (!worth) return;
  PendingBank bank;
  for (int step = 0; step < FOLLOW_LIMIT && map_.has(address, TraceMap::START); ++step) {
    const DecodedInstruction instruction = bank.decode(map_.bytes(address), address);
    trace_.count_work();
    values.step(instruction, map_, trace_.data_bank());
    switch (instruction.row->flow) {
      case FLOW_JUMP:
        address = instruction.target;
        break;
      case FLOW_CALL: {
        if (leaves_code(instruction.target)) return;
        const CalleeArguments& callee = arguments_of(instruction, values);
        if (callee.kind == CalleeArguments::Kind::UNKNOWN ||
            callee.kind == CalleeArguments::Kind::NEVER) {
          return;
        }
        values.forget_registers();
        address = instruction.next() + callee.count;
        break;
      }
      case FLOW_RETURN:
        note_return(trace_, instruction, values);
        return;
      case FLOW_STOP:
        return;
      default:
        address = instruction.next();
        break;
    }
  }
}

bool FlowWalker::walk(PathQueue::Path& path, FlowState& values) {
  std::uint32_t address = path.address;
  PendingBank bank;
  for (;;) {
    const std::uint8_t flags = map_.at(address);
    if ((flags & TraceMap::START) != 0) {
      follow_traced(address, values);
      return true;
    }
    if ((flags & TraceMap::LOADED) == 0)
      return trace_.doubt(address, "path leaves the loaded image");
    if ((flags & TraceMap::DATA) != 0) return trace_.doubt(address, "path runs into data");
    if ((flags & (TraceMap::CODE | TraceMap::ARGUMENT)) != 0) {
      std::uint32_t joined = 0;
      if ((flags & TraceMap::ARGUMENT) == 0 && skips_one_byte(map_, address, joined)) {
        // Code that enters the byte after a 0xFE prefix or the byte a SKP
        // steps over runs an instruction of its own there, and then the same
        // ones as the other way in. The byte a SKP steps over is another
        // routine's entry, listed as an instruction of its own; the
        // instruction after a prefix stays inside the prefixed one's line.
        const DecodedInstruction inner = bank.decode(map_.bytes(address), address);
        if (opcode_entry(map_.byte(address - 1)).operation == OP_SKIP) {
          mark_instruction(trace_, inner, inner.length);
        }
        values.step(inner, map_, trace_.data_bank());
        follow_traced(joined, values);
        return true;
      }
      return doubt_into_code(address, "path starts inside traced code or argument bytes");
    }
    if (map_.fill_at(address))
      return trace_.doubt(address, "path runs into erased or zeroed bytes");
    const DecodedInstruction instruction = bank.decode(map_.bytes(address), address);
    trace_.count_work();
    if (instruction.row->invalid())
      return trace_.doubt(address, "path runs into an invalid opcode");
    if (!map_.loaded(address, instruction.length)) {
      return trace_.doubt(address, "instruction runs past the loaded image");
    }
    if (map_.operands_taken(address + 1, instruction.length - 1u)) {
      if (!shares_one_byte(map_, instruction)) {
        return doubt_into_code(address, "instruction overlaps traced code or data");
      }
      // The other way round: the byte this prefix or SKP takes along is
      // traced already, as an instruction of its own that ends where this
      // one does; both go on at the same place.
      mark_instruction(trace_, instruction, instruction.length - 1u);
      values.step(instruction, map_, trace_.data_bank());
      follow_traced(instruction.next(), values);
      return true;
    }
    mark_instruction(trace_, instruction);
    values.step(instruction, map_, trace_.data_bank());

    const std::uint32_t target = instruction.target;
    const bool target_loaded = map_.has(target, TraceMap::LOADED);
    switch (instruction.row->flow) {
      case FLOW_NEXT:
        break;
      case FLOW_BRANCH:
        // Both ways on are arms of the branch.
        path.arm = true;
        if (!target_loaded) {
          if (!trace_.doubt(address, "branch leaves the loaded image")) return false;
        } else if (!map_.has(target, TraceMap::START)) {
          push_arm(instruction, path.routine, values);
        }
        values.take_arm(instruction, false);
        break;
      case FLOW_JUMP: {
        int offset = 0;
        if (values.stack_offset(offset) && offset < 0) note_pushed(trace_, values, offset, address);
        if (target == address) return true;
        if (!target_loaded) return trace_.doubt(address, "jump leaves the loaded image");
        if (!map_.has(target, TraceMap::START)) {
          paths_.push({target, path.routine, path.arm}, &values);
        }
        return true;
      }
      case FLOW_CALL: {
        std::uint32_t resume = 0;
        if (!after_call(instruction, values, path.arm, resume)) return false;
        if (resume == 0) return true;
        values.forget_registers();
        address = resume;
        continue;
      }
      case FLOW_RETURN:
        note_return(trace_, instruction, values);
        // A return on the alternate stack switches to the other context,
        // which comes back here: start-up code goes on after it.
        if (instruction.prefixed) break;
        return true;
      case FLOW_STOP:
        return true;
    }
    address = instruction.next();
  }
}

}  // namespace ostrak::scan
