#pragma once

#include <cstdint>
#include <span>

#include "directives/directive_line.h"
#include "image/memory.h"

namespace ostrak::scan {

// Rows a function or table may have: what a directive line can give.
constexpr std::uint32_t MAX_ROWS = WRITABLE_ROWS_MAX;

// The bytes the calibration may take: loaded data that is not code, call
// arguments, tables of code addresses or vectors, from 0x2000 on in a bank.
class CalibrationBytes {
 public:
  // `data_run` holds, for each address, how many bytes from it on are such
  // data, at most 0xFFFF (no item is longer); MEMORY_SIZE entries.
  CalibrationBytes(const DisasmMemory& memory, std::span<const std::uint16_t> data_run)
      : memory_(&memory), data_run_(data_run) {}

  bool data_at(std::uint32_t address, std::uint32_t length) const;
  // Data bytes from the address on, within its bank.
  std::uint32_t room(std::uint32_t address) const;
  const std::uint8_t* at(std::uint32_t address) const { return memory_->at(address); }

  // Rows of a function at the address with x and y of `width` bytes: its x
  // column falls from the type's top to its bottom (0xFF to 0x00, 0x7F to
  // 0x80 signed, and so for words); rows that repeat the last one pad it.
  // 0 when the bytes are no such function. `longest`, when given, is set to
  // the rows up to the last of those after it whose x is still the bottom
  // (a function padded with other rows to a fixed size).
  // `shortest`, when given, is set to the rows up to the first at the bottom.
  std::uint32_t function_rows(std::uint32_t address, int width, bool& x_signed,
                              std::uint32_t* longest = nullptr,
                              std::uint32_t* shortest = nullptr) const;

 private:
  const DisasmMemory* memory_;
  std::span<const std::uint16_t> data_run_;
};

}  // namespace ostrak::scan
