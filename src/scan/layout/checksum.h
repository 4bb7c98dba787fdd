#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/layout/code_probe.h"

namespace ostrak::scan {

// The 16-bit sum of the little-endian words a window holds from bank offset
// `first` to `last` (inclusive; `first` even). Bytes the window lacks count 0.
std::uint16_t word_sum(const BankWindow& window, std::uint32_t first, std::uint32_t last);

// One bank's part of the ROM checksum.
struct SummedSpan {
  int bank = 8;
  std::uint32_t first = BANK_WINDOW_START;
  std::uint32_t last = 0;  // bank offset, inclusive
};

// The ROM checksum: an unmodified image's words sum to 0 over the ROM.
struct Checksum {
  std::uint16_t sum = 0;
  std::vector<SummedSpan> spans;

  bool good() const { return sum == 0; }
};

// Where an 8061 ROM's checksum ends in a bank window: a 32 KiB part's at
// 0x9FFF and a larger part's at 0xDFFF, whichever of them sums to 0 first;
// without either, 0xDFFF for a window of more than 32 KiB and the window's
// own end for a smaller one.
std::uint32_t checksum_end_8061(const BankWindow& window);

// The 8061 checksum: the words from 0x2000 to `last`.
Checksum checksum_8061(const BankWindow& window, std::uint32_t last);

// The 8065 checksum over the banks an image holds: banks 8 and 0 up to
// 0xFFFF, bank 9 up to 0xFEFF and bank 1 up to 0xDFFF, summed together.
// Other bank numbers take no part.
struct NumberedWindow {
  int bank = 8;
  BankWindow window;
};
Checksum checksum_8065(const std::vector<NumberedWindow>& banks);

// "good: the words of 0x2000-0x9FFF sum to 0", or how far the sum is off.
std::string checksum_text(const Checksum& checksum);

}  // namespace ostrak::scan
