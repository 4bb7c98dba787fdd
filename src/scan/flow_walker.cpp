/*
 * Follows machine code from a root address through its branches, jumps and calls, marking the
 * bytes it passes in a shared trace map and collecting calls, dispatches, guesses and warnings.
 * trace keeps a stack of pending addresses, each with its own register and stack state, and walk
 * decodes from one of them until the path ends or joins traced code. A doubtful spot fails the
 * whole trace while the map is guessing; otherwise it becomes a warning and the remaining paths go
 * on. Calls are checked for argument bytes behind them, so that the walk resumes past those and
 * does not decode them.
 */
#include "scan/flow_walker.h"

#include <cstdio>
#include <cstdlib>

namespace ostrak::scan {

namespace {

// The bank sits in bits 16 to 19, while a word on the stack holds only the low 16 bits. A pushed
// 0x3456 in code at 0x82345 therefore means 0x83456.
constexpr std::uint32_t BANK_BITS = 0xF0000;
constexpr int MOST_TABLE_ENTRIES = 256;
constexpr std::uint32_t FILL_RUN = 8;

// An other of 0 stands for no second address and leaves it out of the text.
std::string at_address(std::uint32_t address, const char* what, std::uint32_t other) {
  char text[96];
  if (other != 0) {
    std::snprintf(text, sizeof text, "%05X: %s %05X", address, what, other);
  } else {
    std::snprintf(text, sizeof text, "%05X: %s", address, what);
  }
  return text;
}

// The most entries a bound check on the way to a table dispatch allows.
std::uint16_t table_limit(const BoundCheck& bound, std::uint16_t base) {
  // A result of 0 means that no usable limit is known, not that the table is empty.
  if (!bound.valid) return 0;
  if (bound.compared.is(ValueKind::TABLE_INDEX) && bound.compared.value == base &&
      bound.limit >= base) {
    // The check was made on the finished table address, so the distance is in bytes and each entry
    // takes two. Base 0x3000 with limit 0x300E gives 14 / 2 + 1 = 8 entries.
    const int entries = (bound.limit - base) / 2 + 1;
    return entries <= MOST_TABLE_ENTRIES ? static_cast<std::uint16_t>(entries) : 0;
  }
  const bool raw_index =
      bound.compared.is(ValueKind::UNKNOWN) || bound.compared.is(ValueKind::INITIAL);
  // Here the check was made on the index itself, so a limit of 7 allows the indexes 0 to 7, which
  // is 8 entries.
  if (raw_index && bound.limit < MOST_TABLE_ENTRIES) {
    return static_cast<std::uint16_t>(bound.limit + 1);
  }
  return 0;
}

}  // namespace

// A run of erased (0xFF, NOP) or zeroed bytes decodes without a fault but is
// no code: real code never holds that many in a row.
bool FlowWalker::fill_at(std::uint32_t address) const {
  // The first byte is read unchecked, so the caller must know that it is loaded; walk tests that
  // before it calls. A run that the end of the loaded bytes cuts short does not count as fill.
  const std::uint8_t first = map_.byte(address);
  if (first != 0xFF && first != 0x00) return false;
  for (std::uint32_t at = address + 1; at < address + FILL_RUN; ++at) {
    if (!map_.loaded(at, 1) || map_.byte(at) != first) return false;
  }
  return true;
}

FlowWalker::FlowWalker(TraceMap& map, ArgsAnalyzer& args, TraceFindings& findings,
                       std::uint8_t stack_register)
    : map_(map), args_(args), findings_(findings), stack_register_(stack_register) {}

// Pending paths are taken last in, first out. An address may be queued more than once before it is
// walked; the later visits end at once in walk, on the START mark. A false result drops the paths
// still waiting, but the marks and findings made so far stay in place.
bool FlowWalker::trace(std::uint32_t root) {
  pending_.clear();
  root_ = root;
  pending_.push_back({root, FlowState(stack_register_)});
  while (!pending_.empty()) {
    Pending next = std::move(pending_.back());
    pending_.pop_back();
    if (!walk(next.address, next.state)) {
      pending_.clear();
      return false;
    }
  }
  return true;
}

// Callers return this result directly: true ends only their path, false makes trace give up the
// root.
bool FlowWalker::doubt(std::uint32_t address, const char* what, std::uint32_t other) {
  if (map_.guessing()) {
    if (std::getenv("TRACE_DEBUG")) std::fprintf(stderr, "guess %05X fails: %s\n", root_, at_address(address, what, other).c_str());
    return false;
  }
  findings_.warnings.push_back(at_address(address, what, other));
  return true;
}

// Sets resume to the address where the caller's code goes on, or to 0 when that is unknown and the
// path must end. False comes back only when the trace as a whole has to fail.
bool FlowWalker::take_arguments(const DecodedInstruction& call, std::uint32_t& resume) {
  resume = call.next();
  const CalleeArguments& callee = args_.analyse(call.target);
  if (callee.kind == CalleeArguments::Kind::NONE) return true;
  if (callee.kind == CalleeArguments::Kind::UNKNOWN) {
    // The path ends here; that is no reason to doubt the code before it.
    resume = 0;
    if (!map_.guessing()) doubt(call.address, "cannot tell where the call returns, calling", call.target);
    return true;
  }
  // Argument bytes must be loaded and still free, as marking them over traced code would give one
  // byte two meanings.
  if (!map_.loaded(resume, callee.count) || map_.any(resume, callee.count, TraceMap::TAKEN)) {
    const std::uint32_t first = resume;
    resume = 0;
    return doubt(first, "argument bytes of the call overlap code or leave the image");
  }
  for (std::uint32_t at = resume; at < resume + callee.count; ++at) {
    map_.set(at, TraceMap::ARGUMENT);
  }
  findings_.arguments.push_back({call.address, call.target, resume, callee.count, callee.widths});
  resume += callee.count;
  return true;
}

void FlowWalker::guess_pushed(const FlowState& state, int from_offset, std::uint32_t bank,
                              std::uint32_t site) {
  // Offsets count from the stack pointer at the routine's entry, so negative ones are words pushed
  // since then, two bytes apart. A constant among them may be a return address pushed by hand.
  for (int offset = from_offset; offset < 0; offset += 2) {
    const Value pushed = state.slot(offset);
    if (pushed.is(ValueKind::CONSTANT)) findings_.guesses.push_back({bank | pushed.value, site});
  }
}

void FlowWalker::dispatch(const DecodedInstruction& instruction, const FlowState& state) {
  int offset = 0;
  // At offset 0 the return takes the caller's address and is a plain one. Below 0 it takes a word
  // the routine pushed itself, which makes it a computed jump.
  if (!state.stack_offset(offset) || offset >= 0) return;
  const std::uint32_t bank = instruction.address & BANK_BITS;
  const Value top = state.slot(offset);
  switch (top.kind) {
    case ValueKind::CONSTANT:
      findings_.guesses.push_back({bank | top.value, instruction.address});
      break;
    case ValueKind::TABLE_WORD:
      findings_.dispatches.push_back({DispatchSite::Kind::TABLE, instruction.address,
                                      bank | top.value, 0, 0,
                                      table_limit(state.bound(), top.value)});
      break;
    case ValueKind::POINTER_WORD: {
      // A pointer the path moved by a constant walks a list or records of that size.
      const Value pointer = state.word(top.reg);
      // The moved distance is read as signed, so 0xFFFE is a step of -2. If the pointer is no
      // longer its entry value plus a constant, the stride is 0.
      const auto stride = pointer.is(ValueKind::INITIAL) ? static_cast<std::int16_t>(pointer.value)
                                                          : std::int16_t{0};
      findings_.dispatches.push_back(
          {DispatchSite::Kind::POINTER, instruction.address, 0, top.reg, top.value, 0, stride});
      break;
    }
    default:
      findings_.unresolved.push_back(instruction.address);
      break;
  }
  // The top word is handled above, so the search starts one word later: with offset -4, only the
  // word at -2 is left.
  guess_pushed(state, offset + 2, bank, instruction.address);
}

bool FlowWalker::walk(std::uint32_t address, FlowState& state) {
  int pending_bank = -1;
  for (;;) {
    const std::uint8_t flags = map_.at(address);
    // Another path has already decoded from here, so joining it is a normal end and no doubt.
    if ((flags & TraceMap::START) != 0) return true;
    if ((flags & TraceMap::LOADED) == 0) return doubt(address, "path leaves the loaded image");
    if ((flags & TraceMap::DATA) != 0) return doubt(address, "path runs into data");
    if ((flags & (TraceMap::CODE | TraceMap::ARGUMENT)) != 0) {
      return doubt(address, "path starts inside traced code or argument bytes");
    }
    if (fill_at(address)) return doubt(address, "path runs into erased or zeroed bytes");
    const DecodedInstruction instruction =
        decode_instruction(map_.bytes(address), address, pending_bank);
    ++work_;
    if (instruction.row->invalid()) return doubt(address, "path runs into an invalid opcode");
    if (!map_.loaded(address, instruction.length)) {
      return doubt(address, "instruction runs past the loaded image");
    }
    // The first byte was tested above; the others must be free too, or two decodings would share
    // bytes.
    if (map_.any(address + 1, instruction.length - 1u, TraceMap::TAKEN)) {
      return doubt(address, "instruction overlaps traced code or data");
    }
    // Marks are set only after the checks have passed, so a rejected instruction leaves none of
    // its own.
    map_.set(address, TraceMap::START | TraceMap::CODE);
    for (std::uint32_t at = address + 1; at < instruction.next(); ++at) {
      map_.set(at, TraceMap::CODE);
    }
    ++findings_.instructions;
    findings_.code_bytes += instruction.length;
    pending_bank = instruction.bank;

    const OpcodeEntry& row = *instruction.row;
    // The bank is kept beside the constant, since a 16-bit value alone does not tell which bank it
    // would point into.
    if (row.operation == OP_LOAD && row.width == 2 && instruction.operand_count == 2 &&
        instruction.operands[1].kind == OPERAND_IMMEDIATE) {
      findings_.loads.push_back({instruction.operands[0].reg,
                                 static_cast<std::uint16_t>(instruction.operands[1].value),
                                 address & BANK_BITS});
    }
    // This must come before the flow is followed, as the states copied for branch and jump targets
    // have to include this instruction's effect.
    state.step(instruction, map_);

    const std::uint32_t target = instruction.target;
    const bool target_loaded = map_.has(target, TraceMap::LOADED);
    switch (row.flow) {
      case FLOW_NEXT:
        break;
      case FLOW_BRANCH:
        if (!target_loaded) {
          // Only the taken side is lost here; when the doubt is tolerated, the path still falls
          // through to the next instruction.
          if (!doubt(address, "branch leaves the loaded image")) return false;
        } else if (!map_.has(target, TraceMap::START)) {
          pending_.push_back({target, state});
        }
        break;
      case FLOW_JUMP: {
        int offset = 0;
        // A jump with words still pushed may be a call made by hand, with the pushed constant as
        // its return address.
        if (state.stack_offset(offset) && offset < 0) {
          guess_pushed(state, offset, address & BANK_BITS, address);
        }
        if (target == address) return true;
        if (!target_loaded) return doubt(address, "jump leaves the loaded image");
        if (!map_.has(target, TraceMap::START)) pending_.push_back({target, state});
        return true;
      }
      case FLOW_CALL: {
        if (!target_loaded) {
          // Code may call into memory that the image does not hold.
          if (!map_.guessing()) doubt(address, "call leaves the loaded image");
        } else {
          findings_.calls.push_back({address, target});
          if (!map_.has(target, TraceMap::START)) {
            // The callee starts with a fresh state, because its stack offsets count from its own
            // entry.
            pending_.push_back({target, FlowState(stack_register_)});
          }
        }
        std::uint32_t resume = instruction.next();
        if (target_loaded && !take_arguments(instruction, resume)) return false;
        if (resume == 0) return true;
        // The callee may have changed registers, so what the path knew of them no longer holds,
        // and a bank selected before the call must not reach the code after it.
        state.forget_registers();
        pending_bank = -1;
        address = resume;
        continue;
      }
      case FLOW_RETURN:
        dispatch(instruction, state);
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
