#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrak::definition {

// File bytes [file_offset, file_offset + length) hold the addresses of one bank
// from first_address on; the 20-bit address is bank << 16 | offset.
struct BankSpan {
  int bank = 0;
  std::uint32_t file_offset = 0;
  std::uint32_t length = 0;
  std::uint16_t first_address = 0;
};

// How the image file maps onto bank addresses, and the file's size.
struct ImageLayout {
  std::vector<BankSpan> spans;
  std::uint32_t image_size = 0;
};

// The bank offsets the listing loads: 0x2000 to 0xFFFF of every bank.
inline constexpr std::uint32_t LOADED_FIRST = 0x2000;
inline constexpr std::uint32_t BANK_SIZE = 0x10000;

// Where `size` file bytes from `file_offset` lie in memory: the address of the
// first byte and how many of them, from the first on, lie in the same loaded
// bank window inside the image (fewer than size when the item runs past a
// window's end or the file's end). Empty when the first byte itself has no
// loaded address.
struct Placement {
  std::uint32_t address = 0;
  std::uint32_t mapped = 0;
};
std::optional<Placement> place(const ImageLayout& layout, std::int64_t file_offset,
                               std::uint32_t size);

// The reverse: the file offset that holds a 20-bit address of a loaded bank
// window, or empty when the image holds no byte for it.
std::optional<std::uint32_t> file_offset_of(const ImageLayout& layout, std::uint32_t address);

}  // namespace ostrak::definition
