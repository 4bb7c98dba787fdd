#pragma once

// Small hand-assembled images for the scanner's tests: a bank is its 0xE000
// bytes from offset 0x2000, and an assembler writes instructions into it.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ostrak::scan::testing {

inline constexpr std::uint32_t WINDOW = 0xE000;
inline constexpr std::uint32_t START = 0x2000;

class BankBytes {
 public:
  explicit BankBytes(std::uint8_t fill = 0xFF) : bytes_(WINDOW, fill) {}

  void put(std::uint32_t offset, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) bytes_.at(offset++ - START) = byte;
  }
  void put(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes) bytes_.at(offset++ - START) = byte;
  }
  void put_word(std::uint32_t offset, std::uint32_t value) {
    put(offset, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
  }
  std::uint8_t at(std::uint32_t offset) const { return bytes_.at(offset - START); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes instructions from an offset on; every call returns the assembler so
// that a routine reads as one chain.
class Assembler {
 public:
  Assembler(BankBytes& bank, std::uint32_t offset) : bank_(bank), at_(offset) {}

  std::uint32_t here() const { return at_; }
  Assembler& at(std::uint32_t offset) {
    at_ = offset;
    return *this;
  }
  Assembler& bytes(std::initializer_list<std::uint8_t> bytes) {
    bank_.put(at_, bytes);
    at_ += static_cast<std::uint32_t>(bytes.size());
    return *this;
  }
  Assembler& word(std::uint32_t value) {
    return bytes({static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
  }
  Assembler& nop() { return bytes({0xFF}); }
  Assembler& di() { return bytes({0xFA}); }
  Assembler& ret() { return bytes({0xF0}); }
  Assembler& retei() { return bytes({0xF1}); }
  Assembler& rombnk(int bank) { return bytes({0x10, static_cast<std::uint8_t>(bank)}); }
  // LDW reg,#value
  Assembler& ldw(std::uint8_t reg, std::uint32_t value) {
    return bytes(
        {0xA1, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), reg});
  }
  // LDB reg,[pointer]+: the auto-increment read an argument fetch uses.
  Assembler& ldb_next(std::uint8_t reg, std::uint8_t pointer) {
    return bytes({0xB2, static_cast<std::uint8_t>(pointer | 1), reg});
  }
  Assembler& pushw(std::uint8_t reg) { return bytes({0xC8, reg}); }
  Assembler& popw(std::uint8_t reg) { return bytes({0xCC, reg}); }
  Assembler& ljmp(std::uint32_t target) { return relative16(0xE7, target); }
  Assembler& lcall(std::uint32_t target) { return relative16(0xEF, target); }
  Assembler& sjmp(std::uint32_t target) {
    const std::uint32_t displacement = (target - (at_ + 2)) & 0x7FF;
    return bytes({static_cast<std::uint8_t>(0x20 | displacement >> 8),
                  static_cast<std::uint8_t>(displacement)});
  }
  // A conditional jump (JNE) with an 8-bit displacement.
  Assembler& jne(std::uint32_t target) {
    return bytes({0xD7, static_cast<std::uint8_t>(target - (at_ + 2))});
  }

 private:
  Assembler& relative16(std::uint8_t opcode, std::uint32_t target) {
    bytes({opcode});
    return word((target - (at_ + 2)) & 0xFFFF);
  }

  BankBytes& bank_;
  std::uint32_t at_;
};

// The blocks one after another in the file: whole 64 KiB banks (their first
// 8 KiB unused and erased) or, stripped, the 56 KiB windows alone.
inline std::vector<std::uint8_t> join_blocks(const std::vector<const BankBytes*>& blocks,
                                             bool stripped) {
  std::vector<std::uint8_t> image;
  for (const BankBytes* block : blocks) {
    if (!stripped) image.insert(image.end(), START, 0xFF);
    image.insert(image.end(), block->bytes().begin(), block->bytes().end());
  }
  return image;
}

}  // namespace ostrak::scan::testing
