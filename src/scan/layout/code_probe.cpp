/*
 * Judges by trial decoding whether bytes of a bank window are code. Each probe walks the
 * fall-through path one instruction at a time and carries one PendingBank along, so that a long
 * jump or call right after a bank change is known to leave the bank. The routine-start test builds
 * on the code test and adds a look at the bytes before the offset.
 */
#include "scan/layout/code_probe.h"

#include <array>

#include "decode/decoder.h"
#include "scan/model/fill.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t OFFSET_BITS = 0xFFFF;

// The instruction at the offset, decoded from a copy so that the decoder
// never reads past the window.
DecodedInstruction decode_at(const BankWindow& window, std::uint32_t offset, PendingBank& bank) {
  std::array<std::uint8_t, MAX_INSTRUCTION_LENGTH + 1> bytes{};
  // Bytes past the window's end are copied as zeros, so an instruction cut off there still
  // decodes; callers that care must check its length against the window.
  for (std::uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = window.at(offset + k);
  return bank.decode(bytes.data(), offset);
}

bool is_fill(const BankWindow& window, std::uint32_t offset) {
  return fill_at([&window](std::uint32_t at) { return int{window.at(at)}; }, offset,
                 FILL_RUN_AT_CODE_START);
}

// Whether the byte is the opcode of a jump whose target has this shape.
bool jump_opcode(std::uint8_t opcode, OperandShape shape) {
  const OpcodeEntry& row = opcode_entry(opcode);
  return row.flow == FLOW_JUMP && row.shape == shape;
}

}  // namespace

bool looks_like_code(const BankWindow& window, std::uint32_t offset, int limit) {
  if (!window.contains(offset) || is_fill(window, offset)) return false;
  PendingBank bank;
  for (int count = 0; count < limit; ++count) {
    // Read before the decode, which works on the same PendingBank and takes in the next
    // instruction.
    const bool after_bank = bank.pending();
    const DecodedInstruction instruction = decode_at(window, offset, bank);
    if (instruction.row->invalid()) return false;
    if (!window.contains(offset + instruction.length - 1)) return false;
    // Such a target lies in another bank, so this window cannot tell whether it is valid.
    const bool far = after_bank && instruction.row->shape == SHAPE_LONG16;
    if (instruction.has_target() && !far && !window.contains(instruction.target & OFFSET_BITS)) {
      return false;
    }
    const ControlFlow flow = instruction.row->flow;
    // The fall-through path ends here, and what follows need not be code.
    if (flow == FLOW_RETURN || flow == FLOW_JUMP) return true;
    offset += instruction.length;
  }
  return true;
}

bool looks_like_routine_start(const BankWindow& window, std::uint32_t offset) {
  if (!looks_like_code(window, offset)) return false;
  // Only byte values are compared here: a return has its opcode one byte back, a long jump three
  // and a short jump two. An operand byte of the same value passes too, which is why the answer is
  // only a likelihood.
  if (opcode_entry(window.at(offset - 1)).flow == FLOW_RETURN) return true;
  return jump_opcode(window.at(offset - 3), SHAPE_LONG16) ||
         jump_opcode(window.at(offset - 2), SHAPE_REL11);
}

std::int32_t first_jump_target(const BankWindow& window, std::uint32_t offset, int limit) {
  PendingBank bank;
  for (int count = 0; count < limit && window.contains(offset); ++count) {
    const bool after_bank = bank.pending();
    const DecodedInstruction instruction = decode_at(window, offset, bank);
    const ControlFlow flow = instruction.row->flow;
    if (flow == FLOW_JUMP) {
      if (after_bank) return -1;
      // The target is cut to a bank offset but not checked against the window; reset_sign does
      // that through looks_like_code.
      return static_cast<std::int32_t>(instruction.target & OFFSET_BITS);
    }
    if (flow == FLOW_RETURN || flow == FLOW_STOP) return -1;
    offset += instruction.length;
  }
  return -1;
}

}  // namespace ostrak::scan
