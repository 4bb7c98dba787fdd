#include "decode/instruction.h"

namespace ostrak {

// Placeholder: decoding lands with the decoder.
Instruction decode_instruction(const std::uint8_t* bytes) {
  Instruction instruction;
  instruction.opcode = bytes[0];
  instruction.row = &opcode_entry(bytes[0]);
  instruction.operands = bytes + 1;
  return instruction;
}

std::uint32_t jump_target(std::uint32_t address, int, std::uint8_t, const std::uint8_t*, int) {
  return address;
}

}  // namespace ostrak
