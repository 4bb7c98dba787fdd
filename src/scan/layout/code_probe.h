#pragma once

#include <cstdint>

#include "image/memory.h"

namespace ostrak::scan {

// The bytes of one bank as a block of the image holds them: bytes[0] is bank
// offset 0x2000. Offsets are 16-bit bank offsets.
struct BankWindow {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;  // at most BANK_WINDOW_SIZE

  bool contains(std::uint32_t offset) const {
    return offset >= BANK_WINDOW_START && offset - BANK_WINDOW_START < size;
  }
  // Zero outside the window, as the disassembler memory reads there.
  std::uint8_t at(std::uint32_t offset) const {
    return contains(offset) ? bytes[offset - BANK_WINDOW_START] : 0;
  }
};

// Whether execution could plausibly start at the offset: the instructions from
// there (at most `limit`, along the fall-through) decode without an invalid
// opcode, stay inside the window, branch only inside it, and the start is not
// erased fill (two 0xFF bytes). Ends with success at the first return or jump.
bool looks_like_code(const BankWindow& window, std::uint32_t offset, int limit = 16);

// Whether a routine is likely to start at the offset: it looks like code and
// the bytes before it end the previous routine (a return, or a jump).
// Code decodes cleanly from nearly any byte, so what precedes a start tells
// it from a place in the middle of other code far better than what follows.
bool looks_like_routine_start(const BankWindow& window, std::uint32_t offset);

// The target of the unconditional jump that ends the straight run of at most
// `limit` instructions from the offset, or -1 when the run holds none (a
// return, an invalid opcode or the window's end comes first). A long jump
// after a ROMBNK answers -1: its target lies in another bank.
std::int32_t first_jump_target(const BankWindow& window, std::uint32_t offset, int limit);

}  // namespace ostrak::scan
