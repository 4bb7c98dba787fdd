#pragma once

#include <cstdint>

#include "scan/layout/code_probe.h"

namespace ostrak::scan {

// Where a smaller ROM ends in a larger image of one bank. Reads where no ROM
// answers return the bus's last value, the page's own number (0xA0 in page
// 0xA0xx, ... 0xFF), and an address line the ROM ignores repeats it; such
// bytes above the ROM are no code and no data of it.
struct RomEnd {
  std::uint32_t end = 0;  // first bank offset past the ROM; the window's end when nothing is above
  std::uint32_t fill_pages = 0;    // pages of open-bus fill (0xFF pages among them)
  std::uint32_t repeat_pages = 0;  // pages that repeat the ROM

  bool found() const { return fill_pages + repeat_pages > 0; }
};

// The end of a 16 or 32 KiB ROM in the window when every 256-byte page above
// it is open-bus fill or a repeat of the ROM; erased 0xFF pages count as fill
// when the ROM's words sum to 0, as an unmodified ROM's do.
RomEnd find_rom_end(const BankWindow& window);

}  // namespace ostrak::scan
