/*
 * Cuts one image's trace into tokenised instructions and routines joined by call links. The
 * constructor works in passes whose order matters: tokens and raw jump targets come first, then
 * the cut at the sorted starts, then targets are resolved against the finished routine list, and
 * hashes come last. A routine's index is its position among the sorted starts, so callees and
 * callers can be stored as plain indices. The searches by address rely on instructions and
 * routines both staying in ascending order.
 */
#include "scan/port/code_index.h"

#include <algorithm>

#include "decode/decoder.h"
#include "scan/port/token_hash.h"

namespace ostrak::scan {

namespace {

// The token leaves out every indexed offset: base registers move their
// calibration, and the fields that pointers into RAM reach move as siblings
// add variables.
std::uint64_t token_of(const DecodedInstruction& in, std::uint32_t argument_bytes, bool registers) {
  std::uint64_t token = mix_token(in.opcode, in.prefixed ? 1u : 0u);
  for (int k = 0; k < in.operand_count; ++k) {
    const Operand& op = in.operands[static_cast<std::size_t>(k)];
    switch (op.kind) {
      case OPERAND_REGISTER:
        // Register 0x32 mixes in 0x132 for the strict token but 0x100 for the loose one, so loose
        // tokens agree whichever register is named. Registers used as a pointer or an index base
        // stay in both tokens.
        token = mix_token(token, registers ? 0x100u | op.reg : 0x100u);
        break;
      case OPERAND_IMMEDIATE:
        token = mix_token(token, 0x200u | op.size);
        break;
      case OPERAND_INDIRECT:
        // The auto-increment flag sits above the register byte: register 0x32 gives 0x332 without
        // it and 0x1332 with it.
        token = mix_token(token, 0x300u | op.reg | (op.auto_increment ? 0x1000u : 0u));
        break;
      case OPERAND_INDEXED:
        token = mix_token(token, 0x400u | op.reg);
        break;
      case OPERAND_TARGET:
        token = mix_token(token, 0x600u);
        break;
      case OPERAND_BIT:
        token = mix_token(token, 0x700u | (op.value & 0xFFu));
        break;
      case OPERAND_BANK:
        token = mix_token(token, 0x800u | (op.value & 0xFFu));
        break;
    }
  }
  // Inline argument bytes after a call count by number, not by value, so calls taking 2 and 3
  // bytes get different tokens.
  if (argument_bytes != 0) token = mix_token(token, 0x900u | argument_bytes);
  return token;
}

}  // namespace

std::vector<std::uint32_t> CodeIndex::routine_starts(const PortSide& side) const {
  const TraceResult& trace = *side.trace;
  std::vector<std::uint32_t> starts;
  for (const Subroutine& sub : trace.subroutines) starts.push_back(sub.address);
  for (const Entry& entry : *side.entries) starts.push_back(entry.address);
  // The tasks a table of code addresses holds run in the bank of the code that
  // reads the table.
  for (const PointerTable& table : trace.tables) {
    for (std::uint32_t word = 0; word < table.count; ++word) {
      const std::uint32_t at = table.start + 2 * word;
      if (at + 1 >= MEMORY_SIZE) break;
      const std::uint32_t target =
          (table.user & BANK_BITS) | little_endian_word(side.memory->at(at));
      // A table word counts only if the trace has an instruction starting there; other words would
      // cut a routine at a place that is not code.
      if (trace.starts_at(target)) starts.push_back(target);
    }
  }
  // Starts must be ascending and distinct: a repeated one would make an empty routine ahead of the
  // real one, and the search for callees would find the empty one.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

CodeIndex::CodeIndex(const PortSide& side) {
  const TraceResult& trace = *side.trace;
  const DecodedCode& code = trace.code;
  instructions_.reserve(code.size());
  std::size_t argument = 0;
  std::vector<std::uint32_t> targets;  // per instruction: where a call or jump goes
  targets.reserve(code.size());
  for (std::size_t k = 0; k < code.size(); ++k) {
    const DecodedInstruction in = code[k];
    const std::uint32_t at = in.address;
    while (argument < trace.arguments.size() && trace.arguments[argument].call < at) ++argument;
    const std::uint32_t argument_bytes =
        argument < trace.arguments.size() && trace.arguments[argument].call == at
            ? trace.arguments[argument].count
            : 0;
    instructions_.push_back(
        {at, token_of(in, argument_bytes, true), token_of(in, argument_bytes, false), NO_ROUTINE});
    const bool leaves = in.ref_type == REF_CALL || in.ref_type == REF_JUMP;
    targets.push_back(leaves ? in.target : NO_ROUTINE);
  }

  const std::vector<std::uint32_t> starts = routine_starts(side);
  std::vector<std::uint32_t> routine_of(instructions_.size(), NO_ROUTINE);
  std::size_t next = 0;
  for (std::uint32_t k = 0; k < instructions_.size(); ++k) {
    const std::uint32_t at = instructions_[k].address;
    // Several starts can be passed before one instruction; all but the last of them keep first ==
    // end and stay empty.
    while (next < starts.size() && starts[next] <= at) {
      routines_.push_back({starts[next], k, k, 0, {}, {}});
      ++next;
    }
    if (routines_.empty()) continue;
    CodeRoutine& routine = routines_.back();
    // A routine does not run on into another bank. Such an instruction keeps NO_ROUTINE as its
    // owner, so its calls are not linked either.
    if (bank_of(routine.start) != bank_of(at)) continue;
    routine.end = k + 1;
    routine_of[k] = static_cast<std::uint32_t>(routines_.size() - 1);
  }
  while (next < starts.size()) routines_.push_back({starts[next++], 0, 0, 0, {}, {}});

  // Calls, and jumps that leave for the start of another routine.
  for (std::uint32_t k = 0; k < instructions_.size(); ++k) {
    const std::uint32_t owner = routine_of[k];
    if (targets[k] == NO_ROUTINE || owner == NO_ROUTINE) continue;
    const auto found = std::lower_bound(
        routines_.begin(), routines_.end(), targets[k],
        [](const CodeRoutine& routine, std::uint32_t address) { return routine.start < address; });
    // A target in the middle of a routine gets no link; only an exact start does.
    if (found == routines_.end() || found->start != targets[k]) continue;
    const auto callee = static_cast<std::uint32_t>(found - routines_.begin());
    // Recursion and jumps back to the routine's own start are left out, so no routine is its own
    // caller.
    if (callee == owner) continue;
    instructions_[k].callee = callee;
    // Callees keep repeats in code order: two calls to one routine give two entries, while the
    // matching callers are reduced to one below.
    routines_[owner].callees.push_back(callee);
    routines_[callee].callers.push_back(owner);
  }
  for (CodeRoutine& routine : routines_) {
    // The size seeds the hash, and all empty routines therefore share one hash.
    std::uint64_t hash = mix_token(0, routine.size());
    for (std::uint32_t k = routine.first; k < routine.end; ++k)
      hash = mix_token(hash, instructions_[k].token);
    routine.hash = hash;
    std::sort(routine.callers.begin(), routine.callers.end());
    routine.callers.erase(std::unique(routine.callers.begin(), routine.callers.end()),
                          routine.callers.end());
  }
}

std::optional<std::uint32_t> CodeIndex::instruction_at(std::uint32_t address) const {
  const auto found =
      std::lower_bound(instructions_.begin(), instructions_.end(), address,
                       [](const CodeInstruction& in, std::uint32_t at) { return in.address < at; });
  if (found == instructions_.end() || found->address != address) return std::nullopt;
  return static_cast<std::uint32_t>(found - instructions_.begin());
}

}  // namespace ostrak::scan
