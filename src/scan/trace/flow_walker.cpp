#include "scan/trace/flow_walker.h"

#include "scan/trace/trace_oddity.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace ostrak::scan {

namespace {

constexpr std::uint32_t BANK_BITS = 0xF0000;
constexpr int MOST_TABLE_ENTRIES = 256;
constexpr int FOLLOW_LIMIT = 24;
constexpr std::size_t MOST_STATES = 4096;
constexpr std::uint8_t STACK_8065 = 0x20;
// The 8065 register whose low four bits choose the bank that data reads use.
constexpr std::uint8_t BANK_SELECT = 0x11;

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
  if (!bound.valid) return 0;
  if (bound.compared.is(ValueKind::TABLE_INDEX) && bound.compared.value == base &&
      bound.limit >= base) {
    const int entries = (bound.limit - base) / 2 + 1;
    return entries <= MOST_TABLE_ENTRIES ? static_cast<std::uint16_t>(entries) : 0;
  }
  const bool raw_index =
      bound.compared.is(ValueKind::UNKNOWN) || bound.compared.is(ValueKind::INITIAL);
  if (raw_index && bound.limit < MOST_TABLE_ENTRIES) {
    return static_cast<std::uint16_t>(bound.limit + 1);
  }
  return 0;
}

}  // namespace

FlowWalker::FlowWalker(TraceMap& map, ArgsAnalyzer& args, TraceFindings& findings,
                       std::uint8_t stack_register)
    : map_(map), args_(args), findings_(findings), stack_register_(stack_register) {}

// A path that begins at a routine: its return address on top of the stack.
FlowState FlowWalker::starting_state() const {
  FlowState state(stack_register_);
  state.set_slot(0, Value::of(ValueKind::RETURN, 0));
  return state;
}

// States are kept for a bounded number of waiting paths: code made of
// nothing but branches must not fill the memory with copies.
void FlowWalker::queue(std::uint32_t address, std::uint32_t routine, const FlowState* state) {
  const bool keep = state != nullptr && states_.size() < MOST_STATES;
  if (keep) states_.push_back(*state);
  pending_.push_back({address, routine, keep});
}

int FlowWalker::data_bank() {
  const std::vector<std::uint8_t>& selects = findings_.bank_selects;
  if (selects.size() != counted_selects_) {
    counted_selects_ = selects.size();
    const std::array<std::uint32_t, 16>& count = select_counts_;
    const auto most = std::max_element(count.begin(), count.end());
    const int bank = static_cast<int>(most - count.begin());
    data_bank_ = *most > 0 && map_.has(static_cast<std::uint32_t>(bank) << 16 | BANK_WINDOW_START,
                                       TraceMap::LOADED)
                     ? bank
                     : -1;
  }
  return data_bank_;
}

std::uint32_t FlowWalker::data_bank_bits(std::uint32_t code_bank_bits) {
  const int bank = data_bank();
  return bank >= 0 ? static_cast<std::uint32_t>(bank) << 16 : code_bank_bits;
}

void FlowWalker::cut_selects(std::size_t size) {
  const std::vector<std::uint8_t>& selects = findings_.bank_selects;
  for (std::size_t i = size; i < selects.size(); ++i) --select_counts_[selects[i]];
}

bool FlowWalker::trace(std::uint32_t root) {
  pending_.clear();
  states_.clear();
  if (map_.has(root, TraceMap::LOADED)) map_.set(root, TraceMap::ENTRY);
  queue(root, root, nullptr);
  while (!pending_.empty()) {
    const Pending next = pending_.back();
    pending_.pop_back();
    FlowState state = next.has_state ? states_.back() : starting_state();
    if (next.has_state) states_.pop_back();
    if (!walk(next.address, state, next.routine)) {
      // A routine whose own flow fails a guess fails every later guess that
      // calls it: nothing that made it fail goes away.
      map_.set_for_good(next.routine, TraceMap::FAILED);
      pending_.clear();
      states_.clear();
      return false;
    }
  }
  return true;
}

bool FlowWalker::doubt(std::uint32_t address, const char* what, std::uint32_t other) {
  if (map_.guessing()) return false;
  findings_.warnings.push_back(at_address(address, what, other));
  return true;
}

// What the callee takes at this call: what it takes everywhere, or, when
// that depends on the argument bytes, what it takes with the bytes here.
const CalleeArguments& FlowWalker::arguments_of(const DecodedInstruction& call) {
  const CalleeArguments& everywhere = args_.analyse(call.target);
  if (everywhere.kind != CalleeArguments::Kind::UNKNOWN) return everywhere;
  at_site_ = args_.analyse_at(call.target, call.next());
  return at_site_;
}

bool FlowWalker::take_arguments(const DecodedInstruction& call, std::uint32_t& resume) {
  resume = call.next();
  const CalleeArguments& callee = arguments_of(call);
  if (callee.kind == CalleeArguments::Kind::NONE) return true;
  if (callee.kind == CalleeArguments::Kind::NEVER) {
    // A call that never returns (a reset) ends the caller's path.
    resume = 0;
    return true;
  }
  if (callee.kind == CalleeArguments::Kind::UNKNOWN) {
    // The path ends here; that is no reason to doubt the code before it.
    resume = 0;
    if (!map_.guessing())
      doubt(call.address, "cannot tell where the call returns, calling", call.target);
    return true;
  }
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
  for (int offset = from_offset; offset < 0; offset += 2) {
    const Value pushed = state.slot(offset);
    if (pushed.is(ValueKind::CONSTANT)) findings_.guesses.push_back({bank | pushed.value, site});
  }
}

void FlowWalker::dispatch(const DecodedInstruction& instruction, const FlowState& state) {
  int offset = 0;
  if (!state.stack_offset(offset)) return;
  const std::uint32_t bank = instruction.address & BANK_BITS;
  const Value top = state.slot(offset);
  // Back to the caller; or, above where the path began, what the caller left
  // (unless the path stored something there).
  if (top.is(ValueKind::RETURN)) return;
  if (offset >= 0 && (top.is(ValueKind::UNKNOWN) || top.is(ValueKind::INITIAL))) return;
  switch (top.kind) {
    case ValueKind::CONSTANT:
      findings_.guesses.push_back({bank | top.value, instruction.address});
      break;
    case ValueKind::TABLE_WORD:
      findings_.dispatches.push_back({DispatchSite::Kind::TABLE, instruction.address,
                                      data_bank_bits(bank) | top.value, 0, 0,
                                      table_limit(state.bound(), top.value)});
      break;
    case ValueKind::POINTER_WORD: {
      // A pointer the path moved by a constant walks a list or records of that size.
      const Value pointer = state.word(top.reg);
      const auto stride = pointer.is(ValueKind::INITIAL) ? static_cast<std::int16_t>(pointer.value)
                                                         : std::int16_t{0};
      findings_.dispatches.push_back(
          {DispatchSite::Kind::POINTER, instruction.address, 0, top.reg, top.value, 0, stride});
      break;
    }
    default:
      // A register set elsewhere: before the path began, or by a routine called.
      if ((top.is(ValueKind::UNKNOWN) && top.reg != 0) ||
          (top.is(ValueKind::INITIAL) && top.value == 0)) {
        findings_.dispatches.push_back(
            {DispatchSite::Kind::REGISTER, instruction.address, 0, top.reg, 0, 0, 0});
      } else {
        findings_.unresolved.push_back(instruction.address);
      }
      break;
  }
  if (offset < 0) guess_pushed(state, offset + 2, bank, instruction.address);
}

// Whether `address` is the second byte of a traced instruction that begins
// with a 0xFE prefix or is a SKP, the ways code has of sharing bytes between
// two instructions; `joined` is where both go on.
bool FlowWalker::skips_one_byte(std::uint32_t address, std::uint32_t& joined) const {
  if (address == 0 || !map_.has(address - 1, TraceMap::START)) return false;
  InstructionFlow outer;
  decode_flow(outer, map_.bytes(address - 1), address - 1, -1);
  if (!outer.prefixed && outer.row->operation != OP_SKIP) return false;
  InstructionFlow inner;
  decode_flow(inner, map_.bytes(address), address, -1);
  if (inner.row->invalid() || inner.next() != outer.next()) return false;
  joined = outer.next();
  return true;
}

bool FlowWalker::shares_one_byte(const DecodedInstruction& instruction) const {
  if (!instruction.prefixed && instruction.row->operation != OP_SKIP) return false;
  const std::uint32_t inner_start = instruction.address + 1;
  if (!map_.has(inner_start, TraceMap::START)) return false;
  InstructionFlow inner;
  decode_flow(inner, map_.bytes(inner_start), inner_start, -1);
  return inner.next() == instruction.next();
}

// A path that joins traced code with something it pushed still on the stack
// runs on over that code (marking nothing) to the return that uses it: the
// code it joins may have been traced first by a path that pushed nothing.
void FlowWalker::follow_traced(std::uint32_t address, FlowState& state) {
  int offset = 0;
  if (!state.stack_offset(offset) || offset >= 0) return;
  // Saved registers and flags return nowhere; only addresses and words read
  // from tables or lists do.
  bool worth = false;
  for (int slot = offset; slot < 0 && !worth; slot += 2) {
    const ValueKind kind = state.slot(slot).kind;
    worth = kind == ValueKind::CONSTANT || kind == ValueKind::TABLE_WORD ||
            kind == ValueKind::POINTER_WORD;
  }
  if (!worth) return;
  int pending_bank = -1;
  for (int step = 0; step < FOLLOW_LIMIT && map_.has(address, TraceMap::START); ++step) {
    const DecodedInstruction instruction =
        decode_instruction(map_.bytes(address), address, pending_bank);
    ++work_;
    pending_bank = instruction.bank;
    state.step(instruction, map_, data_bank());
    switch (instruction.row->flow) {
      case FLOW_JUMP:
        address = instruction.target;
        break;
      case FLOW_CALL: {
        const CalleeArguments& callee = arguments_of(instruction);
        if (callee.kind == CalleeArguments::Kind::UNKNOWN ||
            callee.kind == CalleeArguments::Kind::NEVER) {
          return;
        }
        state.forget_registers();
        address = instruction.next() + callee.count;
        break;
      }
      case FLOW_RETURN:
        dispatch(instruction, state);
        return;
      case FLOW_STOP:
        return;
      default:
        address = instruction.next();
        break;
    }
  }
}

bool FlowWalker::walk(std::uint32_t address, FlowState& state, std::uint32_t routine) {
  int pending_bank = -1;
  for (;;) {
    const std::uint8_t flags = map_.at(address);
    if ((flags & TraceMap::START) != 0) {
      follow_traced(address, state);
      return true;
    }
    if ((flags & TraceMap::LOADED) == 0) return doubt(address, "path leaves the loaded image");
    if ((flags & TraceMap::DATA) != 0) return doubt(address, "path runs into data");
    if ((flags & (TraceMap::CODE | TraceMap::ARGUMENT)) != 0) {
      std::uint32_t joined = 0;
      if ((flags & TraceMap::ARGUMENT) == 0 && skips_one_byte(address, joined)) {
        // Code that enters its own 0xFE prefix or the byte a SKP steps over
        // runs the same instructions from the next one on.
        if (!map_.guessing()) doubt(address, "path enters the instruction at", address - 1);
        follow_traced(joined, state);
        return true;
      }
      return doubt(address, "path starts inside traced code or argument bytes");
    }
    if (map_.fill_at(address)) return doubt(address, "path runs into erased or zeroed bytes");
    const DecodedInstruction instruction =
        decode_instruction(map_.bytes(address), address, pending_bank);
    ++work_;
    if (instruction.row->invalid()) return doubt(address, "path runs into an invalid opcode");
    if (!map_.loaded(address, instruction.length)) {
      return doubt(address, "instruction runs past the loaded image");
    }
    if (map_.operands_taken(address + 1, instruction.length - 1u)) {
      if (shares_one_byte(instruction)) {
        // The other way round: the byte this prefix or SKP takes along is
        // traced already; both go on at the same place.
        if (!map_.guessing())
          doubt(address, "instruction overlaps the traced instruction at", address + 1);
        follow_traced(instruction.next(), state);
        return true;
      }
      return doubt(address, "instruction overlaps traced code or data");
    }
    map_.set(address, TraceMap::START | TraceMap::CODE);
    for (std::uint32_t at = address + 1; at < instruction.next(); ++at) {
      map_.set(at, TraceMap::CODE);
    }
    ++findings_.instructions;
    findings_.code_bytes += instruction.length;
    oddities_ += static_cast<std::uint32_t>(scan::oddities(instruction, stack_register_));
    pending_bank = instruction.bank;

    const OpcodeEntry& row = *instruction.row;
    if (row.operation == OP_LOAD && row.width == 2 && instruction.operand_count == 2 &&
        instruction.operands[1].kind == OPERAND_IMMEDIATE) {
      findings_.loads.push_back({instruction.operands[0].reg,
                                 static_cast<std::uint16_t>(instruction.operands[1].value),
                                 address & BANK_BITS});
    }
    if (stack_register_ == STACK_8065 && row.operation == OP_LOAD && row.width == 1 &&
        instruction.operands[0].reg == BANK_SELECT &&
        instruction.operands[1].kind == OPERAND_IMMEDIATE) {
      const auto bank = static_cast<std::uint8_t>(instruction.operands[1].value & 0x0F);
      findings_.bank_selects.push_back(bank);
      ++select_counts_[bank];
    }
    state.step(instruction, map_, data_bank());

    const std::uint32_t target = instruction.target;
    const bool target_loaded = map_.has(target, TraceMap::LOADED);
    switch (row.flow) {
      case FLOW_NEXT:
        break;
      case FLOW_BRANCH:
        if (!target_loaded) {
          if (!doubt(address, "branch leaves the loaded image")) return false;
        } else if (!map_.has(target, TraceMap::START)) {
          queue(target, routine, &state);
        }
        break;
      case FLOW_JUMP: {
        int offset = 0;
        if (state.stack_offset(offset) && offset < 0) {
          guess_pushed(state, offset, address & BANK_BITS, address);
        }
        if (target == address) return true;
        if (!target_loaded) return doubt(address, "jump leaves the loaded image");
        if (!map_.has(target, TraceMap::START)) queue(target, routine, &state);
        return true;
      }
      case FLOW_CALL: {
        if (!target_loaded) {
          // Code may call into memory that the image does not hold.
          if (!map_.guessing()) doubt(address, "call leaves the loaded image");
        } else {
          if (map_.guessing() && map_.has(target, TraceMap::FAILED)) {
            return doubt(address, "calls a routine that is no code:", target);
          }
          findings_.calls.push_back({address, target});
          map_.set(target, TraceMap::ENTRY);
          if (!map_.has(target, TraceMap::START)) {
            queue(target, target, nullptr);
          }
        }
        std::uint32_t resume = instruction.next();
        if (target_loaded && !take_arguments(instruction, resume)) return false;
        if (resume == 0) return true;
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
