#include "scan/layout/code_probe.h"

#include <array>

#include "decode/decoder.h"
#include "scan/model/fill.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t OFFSET_BITS = 0xFFFF;

// The instruction at the offset, decoded from a copy so that the decoder
// never reads past the window.
DecodedInstruction decode_at(const BankWindow& window, std::uint32_t offset, int saved_bank) {
  std::array<std::uint8_t, MAX_INSTRUCTION_LENGTH + 1> bytes{};
  for (std::uint32_t k = 0; k < bytes.size(); ++k) bytes[k] = window.at(offset + k);
  return decode_instruction(bytes.data(), offset, saved_bank);
}

bool is_fill(const BankWindow& window, std::uint32_t offset) {
  return fill_at([&window](std::uint32_t at) { return int{window.at(at)}; }, offset,
                 FILL_RUN_AT_CODE_START);
}

constexpr std::uint8_t RET = 0xF0;
constexpr std::uint8_t RETEI = 0xF1;
constexpr std::uint8_t LONG_JUMP = 0xE7;
constexpr std::uint8_t SHORT_JUMP_FIRST = 0x20;
constexpr std::uint8_t SHORT_JUMP_LAST = 0x27;

}  // namespace

bool looks_like_code(const BankWindow& window, std::uint32_t offset, int limit) {
  if (!window.contains(offset) || is_fill(window, offset)) return false;
  int saved_bank = -1;
  for (int count = 0; count < limit; ++count) {
    const DecodedInstruction instruction = decode_at(window, offset, saved_bank);
    if (instruction.row->invalid()) return false;
    if (!window.contains(offset + instruction.length - 1)) return false;
    const bool far = saved_bank >= 0 && instruction.row->shape == SHAPE_LONG16;
    if (instruction.has_target() && !far && !window.contains(instruction.target & OFFSET_BITS)) {
      return false;
    }
    const ControlFlow flow = instruction.row->flow;
    if (flow == FLOW_RETURN || flow == FLOW_JUMP) return true;
    saved_bank = instruction.bank;
    offset += instruction.length;
  }
  return true;
}

bool looks_like_routine_start(const BankWindow& window, std::uint32_t offset) {
  if (!looks_like_code(window, offset)) return false;
  const std::uint8_t before = window.at(offset - 1);
  if (before == RET || before == RETEI) return true;
  const std::uint8_t short_jump = window.at(offset - 2);
  return window.at(offset - 3) == LONG_JUMP ||
         (short_jump >= SHORT_JUMP_FIRST && short_jump <= SHORT_JUMP_LAST);
}

std::int32_t first_jump_target(const BankWindow& window, std::uint32_t offset, int limit) {
  int saved_bank = -1;
  for (int count = 0; count < limit && window.contains(offset); ++count) {
    const DecodedInstruction instruction = decode_at(window, offset, saved_bank);
    const ControlFlow flow = instruction.row->flow;
    if (flow == FLOW_JUMP) {
      if (saved_bank >= 0) return -1;
      return static_cast<std::int32_t>(instruction.target & OFFSET_BITS);
    }
    if (flow == FLOW_RETURN || flow == FLOW_STOP) return -1;
    saved_bank = instruction.bank;
    offset += instruction.length;
  }
  return -1;
}

}  // namespace ostrak::scan
