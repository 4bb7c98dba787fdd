#pragma once

#include <cstdint>

#include "decode/opcode_table.h"

namespace ostrak {

// One decoded instruction: what both the listing and the label pass need to
// know before either looks at operands.
struct Instruction {
  bool prefixed = false;  // a 0xFE signed or alternate-stack prefix was taken
  std::uint8_t opcode = 0;
  const OpcodeEntry* row = nullptr;
  bool long_offset = false;                // indexed mode with bit 0 of byte 1 set
  int total_length = 1;                    // prefix and long offset included, 1 to 7
  const std::uint8_t* operands = nullptr;  // byte 1 (the byte after the opcode)
};

// Decodes the instruction at bytes[0]; reads at most 7 bytes.
Instruction decode_instruction(const std::uint8_t* bytes);

// The 20-bit target of a jump, branch or call (opcodes 0x20-0x3F, 0xD0-0xE0,
// 0xE7, 0xEF). saved_bank is the bank a ROMBNK left for a long jump, or -1.
std::uint32_t jump_target(std::uint32_t address, int total_length, std::uint8_t opcode,
                          const std::uint8_t* operands, int saved_bank);

}  // namespace ostrak
