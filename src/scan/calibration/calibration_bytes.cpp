/*
 * Tests candidate calibration bytes against precomputed run lengths, then recognises a function by
 * its falling x column. The run lengths are only viewed here, so their owner must fill them before
 * the first query; function_rows checks each row through data_at before reading it.
 */
#include "scan/calibration/calibration_bytes.h"

#include <algorithm>

namespace ostrak::scan {

bool CalibrationBytes::data_at(std::uint32_t address, std::uint32_t length) const {
  if (length == 0 || address + length > MEMORY_SIZE) return false;
  // A run may go on into the next bank, but an item may not.
  if (bank_of(address) != bank_of(address + length - 1)) return false;
  if ((address & 0xFFFF) < BANK_WINDOW_START) return false;
  return data_run_[address] >= length;
}

std::uint32_t CalibrationBytes::room(std::uint32_t address) const {
  if (address >= MEMORY_SIZE || (address & 0xFFFF) < BANK_WINDOW_START) return 0;
  // At 0x8D520 the bank leaves at most 0x90000 - 0x8D520 = 0x2AE0 bytes.
  return std::min(std::uint32_t{data_run_[address]}, (address | 0xFFFF) + 1 - address);
}

// On a 0 result `longest` and `shortest` stay untouched, though `x_signed` may have changed.
std::uint32_t CalibrationBytes::function_rows(std::uint32_t address, int width, bool& x_signed,
                                              std::uint32_t* longest,
                                              std::uint32_t* shortest) const {
  const std::uint32_t pair = 2u * static_cast<std::uint32_t>(width);
  if (!data_at(address, 2 * pair)) return 0;
  const auto x_at = [&](std::uint32_t row) {
    const std::uint8_t* bytes = at(address + row * pair);
    return width == 1 ? std::uint32_t{bytes[0]} : std::uint32_t{little_endian_word(bytes)};
  };
  const std::uint32_t top = width == 1 ? 0xFF : 0xFFFF;
  const std::uint32_t first = x_at(0);
  if (first == top) {
    x_signed = false;
  } else if (first == top / 2) {
    x_signed = true;
  } else {
    return 0;
  }
  // Flipping the sign bit lets one unsigned comparison serve both types: 0x7F, 0x00, 0x80 become
  // 0xFF, 0x80, 0x00.
  const std::uint32_t sign = x_signed ? (top / 2 + 1) : 0;
  const std::uint32_t bottom = sign;  // 0 unsigned, 0x80 or 0x8000 signed
  std::uint32_t previous = first ^ sign;
  for (std::uint32_t row = 1; row < MAX_ROWS; ++row) {
    if (!data_at(address, (row + 1) * pair)) return 0;
    const std::uint32_t x = x_at(row);
    // Equal neighbours pass; only a rise rejects.
    if ((x ^ sign) > previous) return 0;
    if (x == bottom) {
      std::uint32_t rows = row + 1;
      if (shortest != nullptr) *shortest = rows;
      // Byte rows FF 10, 00 30, 00 30, 00 40 at the data's end give shortest 2, result 3, longest
      // 4.
      while (rows < MAX_ROWS && data_at(address, (rows + 1) * pair) &&
             std::equal(at(address + (rows - 1) * pair), at(address + rows * pair),
                        at(address + rows * pair))) {
        ++rows;
      }
      if (longest != nullptr) {
        *longest = rows;
        while (*longest < MAX_ROWS && data_at(address, (*longest + 1) * pair) &&
               x_at(*longest) == bottom)
          ++*longest;
      }
      return rows;
    }
    previous = x ^ sign;
  }
  return 0;
}

}  // namespace ostrak::scan
