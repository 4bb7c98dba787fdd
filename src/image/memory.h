#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace ostrak {

inline constexpr std::uint32_t MEMORY_SIZE = 0x100000;
inline constexpr int BANK_COUNT = 16;
inline constexpr std::uint32_t BANK_SIZE = 0x10000;
// The bank number's place in a 20-bit address; the rest is the 16-bit offset.
inline constexpr std::uint32_t BANK_BITS = 0xF0000;
inline constexpr std::uint32_t BANK_SHIFT = 16;
inline constexpr std::uint32_t BANK_WINDOW_START = 0x2000;
inline constexpr std::uint32_t BANK_WINDOW_SIZE = 0xE000;
// Zero bytes kept after the memory: the longest read past an address is a
// seven-byte instruction or the high byte of a word, so readers near 0xFFFFF
// see zeros instead of leaving the memory.
inline constexpr std::uint32_t MEMORY_GUARD = 16;

// The 20-bit address of a bank's offset 0, and the bank an address lies in.
constexpr std::uint32_t bank_base(std::uint32_t bank) {
  return bank << BANK_SHIFT;
}
constexpr std::uint32_t bank_base(int bank) {
  return static_cast<std::uint32_t>(bank) << BANK_SHIFT;
}
constexpr std::uint32_t bank_of(std::uint32_t address) {
  return address >> BANK_SHIFT;
}

// The 16-bit value of two bytes in memory order, low byte first: words,
// immediates, offsets and 2-byte table entries are all stored this way.
inline std::uint16_t little_endian_word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// File offset of each bank in the image; -1 for a bank that is not loaded.
struct BankTable {
  std::array<std::int32_t, BANK_COUNT> offsets;
  BankTable() { offsets.fill(-1); }
};

// Gives `size` zero bytes that std::free releases, or null when there are none.
// The run takes one so that a test can make the memory's allocation fail.
using MemoryAllocator = void* (*)(std::size_t size);
void* allocate_zeroed(std::size_t size);

// The 1 MiB disassembler memory, indexed by the 20-bit address, zero-filled.
// It comes zeroed from the system rather than being cleared, so the pages of
// banks that are never loaded cost nothing.
class DisasmMemory {
 public:
  // Throws std::bad_alloc when the allocator has no memory to give.
  explicit DisasmMemory(MemoryAllocator allocate = allocate_zeroed);

  // Bytes from the address on. Callers read at most MEMORY_GUARD bytes past 0xFFFFF.
  const std::uint8_t* at(std::uint32_t address) const { return bytes_.get() + address; }
  std::uint8_t* data() { return bytes_.get(); }

 private:
  struct Free {
    void operator()(std::uint8_t* bytes) const;
  };
  std::unique_ptr<std::uint8_t[], Free> bytes_;
};

// Allocates the memory, reads every bank the table names into it and reports
// it on `out`. Ends the run (FatalError) when the memory cannot be allocated
// or the image cannot be opened, positioned or read.
DisasmMemory load_image(const std::string& image_name, const BankTable& banks, std::ostream& out,
                        std::ostream& err, MemoryAllocator allocate = allocate_zeroed);

}  // namespace ostrak
