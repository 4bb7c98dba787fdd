#include "decode/label_pass.h"

#include <algorithm>
#include <ostream>

#include "decode/decoder.h"

namespace ostrak {

namespace {

// Walks the instructions of every code range as the listing will, with a
// ROMBNK bank of its own for the instruction right after it, and hands each
// one with a target to `visit` in order; stops when visit returns false.
template <typename Visit>
void walk_code_targets(const CommandTable& commands, const DisasmMemory& memory, Visit&& visit) {
  PendingBank bank;
  for (const CommandEntry& entry : commands.entries()) {
    // Two commands with one start leave the first ending below its start: it
    // holds no instruction.
    if (entry.kind != CMD_CODE || entry.start < 0 || entry.end < entry.start) continue;
    const auto end = static_cast<std::uint32_t>(entry.end);
    // The last instruction may run past the end; the walk stops after it.
    for (auto address = static_cast<std::uint32_t>(entry.start);
         address <= end && address < MEMORY_SIZE;) {
      const InstructionFlow instruction = bank.decode_flow(memory.at(address), address);
      if (instruction.has_target() && !visit(instruction)) return;
      address += static_cast<std::uint32_t>(instruction.length);
    }
  }
}

}  // namespace

void LabelMap::clear() {
  std::fill(bits_.begin(), bits_.end(), std::uint8_t{0});
}

void LabelMap::mark_label(std::uint32_t address) {
  bits_[(address >> 3) & 0x1FFFF] |= static_cast<std::uint8_t>(0x80u >> (address & 7));
}

bool LabelMap::is_label(std::uint32_t address) const {
  // The continuation line of an instruction at the top of the memory lies past
  // it; no target ever does.
  if (address >= MEMORY_SIZE) return false;
  return (bits_[(address >> 3) & 0x1FFFF] & (0x80u >> (address & 7))) != 0;
}

int compare_jump_call_refs(const JumpCallRef& a, const JumpCallRef& b) {
  if (a.target() != b.target()) return a.target() < b.target() ? -1 : 1;
  if (a.source != b.source) return a.source < b.source ? -1 : 1;
  return 0;
}

int JumpCallTable::add_jump_call_ref(std::uint32_t target, std::uint32_t source, RefType type,
                                     std::ostream& err) {
  if (refs_.size() >= JUMP_CALL_CAPACITY) {
    if (!buffer_full_reported_) err << "**** Jump/Call buffer full; continuing\n";
    buffer_full_reported_ = true;
    return -1;
  }
  if (refs_.capacity() == 0) refs_.reserve(JUMP_CALL_CAPACITY);
  refs_.push_back({(target & 0xFFFFFF) | (static_cast<std::uint32_t>(type) << 24), source});
  return 0;
}

void JumpCallTable::sort() {
  std::sort(refs_.begin(), refs_.end(), [](const JumpCallRef& a, const JumpCallRef& b) {
    return compare_jump_call_refs(a, b) < 0;
  });
}

void build_labels(const CommandTable& commands, const DisasmMemory& memory, LabelMap& labels,
                  JumpCallTable& refs, std::ostream& err) {
  labels.clear();
  walk_code_targets(commands, memory, [&](const InstructionFlow& instruction) {
    labels.mark_label(instruction.target);
    refs.add_jump_call_ref(instruction.target, instruction.address, instruction.ref_type, err);
    return true;
  });
  refs.sort();
}

ReferenceCount count_references(const CommandTable& commands, const DisasmMemory& memory,
                                std::size_t capacity) {
  ReferenceCount count;
  walk_code_targets(commands, memory, [&](const InstructionFlow& instruction) {
    if (count.kept == capacity) {
      count.first_refused = instruction.address;
      return false;
    }
    ++count.kept;
    return true;
  });
  return count;
}

}  // namespace ostrak
