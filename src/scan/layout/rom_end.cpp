/*
 * Looks for a ROM of 16 or 32 KiB inside a larger bank window by sorting the pages above each
 * possible end. One page that fits no pattern rules a size out, and so do erased pages when the
 * ROM's own words do not sum to 0. The first size that passes gives the end and the page counts;
 * otherwise the window's own end comes back with both counts 0.
 */
#include "scan/layout/rom_end.h"

#include <algorithm>

#include "scan/layout/checksum.h"
#include "scan/model/fill.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t PAGE = 0x100;
// Smallest first: a 16 KiB ROM repeated through the window would also pass as a 32 KiB one.
constexpr std::uint32_t ROM_SIZES[] = {0x4000, 0x8000};

// How a page above the ROM reads; a page may both repeat the ROM and be
// open-bus fill (an erased page of the ROM under page 0xFF).
enum class Page : std::uint8_t { FILL, REPEAT, EITHER, ERASED_PAGE, OTHER };

bool every_byte(std::uint32_t first, std::uint32_t end, auto&& same) {
  for (std::uint32_t offset = first; offset < end; ++offset) {
    if (!same(offset)) return false;
  }
  return true;
}

Page classify(const BankWindow& window, std::uint32_t first, std::uint32_t end,
              std::uint32_t rom_size) {
  const auto page_number = static_cast<std::uint8_t>(first >> 8);
  const bool repeat = every_byte(first, end, [&](std::uint32_t offset) {
    // Compares with the bytes one ROM size below, not with the ROM itself: for 16 KiB, page 0xA000
    // is held against 0x6000, which was checked earlier in the same pass.
    return window.at(offset) == window.at(offset - rom_size);
  });
  const bool fill = every_byte(
      first, end, [&](std::uint32_t offset) { return window.at(offset) == page_number; });
  if (repeat || fill) return repeat && fill ? Page::EITHER : repeat ? Page::REPEAT : Page::FILL;
  if (every_byte(first, end, [&](std::uint32_t offset) { return window.at(offset) == ERASED; })) {
    return Page::ERASED_PAGE;
  }
  return Page::OTHER;
}

}  // namespace

RomEnd find_rom_end(const BankWindow& window) {
  const std::uint32_t window_end = BANK_WINDOW_START + window.size;
  for (const std::uint32_t rom_size : ROM_SIZES) {
    const std::uint32_t end = BANK_WINDOW_START + rom_size;
    // Nothing lies above a ROM that fills the window, and the next size is larger still.
    if (end >= window_end) break;
    RomEnd found{end, 0, 0};
    std::uint32_t erased = 0;
    std::uint32_t either = 0;
    bool fits = true;
    for (std::uint32_t first = end; first < window_end && fits; first += PAGE) {
      switch (classify(window, first, std::min(first + PAGE, window_end), rom_size)) {
        case Page::FILL:
          ++found.fill_pages;
          break;
        case Page::REPEAT:
          ++found.repeat_pages;
          break;
        case Page::EITHER:
          ++either;
          break;
        case Page::ERASED_PAGE:
          ++erased;
          break;
        case Page::OTHER:
          // A break here leaves only the switch; the flag is what ends the page loop.
          fits = false;
          break;
      }
    }
    if (!fits) continue;
    const bool erased_is_fill = word_sum(window, BANK_WINDOW_START, end - 1) == 0;
    if (erased > 0 && !erased_is_fill) continue;
    // Pages that read both ways then join the larger count, fill on a tie: 3 repeat, 2 fill and 1
    // either give 4 and 2.
    found.fill_pages += erased;
    (found.repeat_pages > found.fill_pages ? found.repeat_pages : found.fill_pages) += either;
    if (found.found()) return found;
  }
  return {window_end, 0, 0};
}

}  // namespace ostrak::scan
