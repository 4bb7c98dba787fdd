#pragma once

// Small hand-assembled images for the scanner's tests: a bank is its 0xE000
// bytes from offset 0x2000, and the tests' assembler writes instructions into it.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "support/assembler.h"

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

using testing_support::Assembler;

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

// Four banks as real 8065 images have them: bank 8 starts NOP, DI, a long
// jump into its code, and its vectors lead to ROMBNK n; LJMP stubs into
// routines of banks 0, 1 and 9. Each far bank holds, where the other banks'
// routines lie, instructions that decode cleanly but start no routine.
class FourBankImage {
 public:
  static constexpr std::array<int, 3> FAR_BANKS = {0, 1, 9};
  static std::uint32_t routines_of(int bank) {
    return bank == 0 ? 0x3000 : bank == 1 ? 0x4000 : 0x5000;
  }

  FourBankImage() {
    Assembler main(banks[8], 0x2000);
    main.nop().di().ljmp(0x2100);
    main.at(0x2100).ldw(0x20, 0x0F00).sjmp(0x2100 + 4);
    for (std::uint32_t k = 0; k < 40; ++k) {
      const int far = FAR_BANKS[k % 3];
      const std::uint32_t stub = 0x2060 + 5 * k;
      banks[8].put_word(0x2010 + 2 * k, stub);
      Assembler(banks[8], stub).rombnk(far).ljmp(routines_of(far) + 5 * (k / 3));
    }
    for (const int far : FAR_BANKS) {
      BankBytes& bank = banks[far];
      Assembler start(bank, 0x2000);
      if (far != 1) start.nop().di();
      start.sjmp(start.here());
      for (std::uint32_t k = 0; k < 40; ++k) bank.put_word(0x2010 + 2 * k, 0x2060);
      Assembler(bank, 0x2060).retei();
      for (const int other : FAR_BANKS) {
        Assembler code(bank, routines_of(other) - 1);
        if (other == far) {
          code.ret();
          for (std::uint32_t k = 0; k < 14; ++k) code.ldw(0x30, k).ret();
        } else {
          for (std::uint32_t k = 0; k < 20; ++k) code.ldw(0x30, 0);
        }
      }
    }
  }

  // The image file with the banks' blocks in this order.
  std::vector<std::uint8_t> image(const std::array<int, 4>& order, bool stripped) const {
    std::vector<const BankBytes*> blocks;
    for (const int bank : order) blocks.push_back(&banks.at(bank));
    return join_blocks(blocks, stripped);
  }

  std::map<int, BankBytes> banks{
      {0, BankBytes()}, {1, BankBytes()}, {8, BankBytes()}, {9, BankBytes()}};
};

// A function lookup's body at the assembler's place: input R34, the
// function's (x, y) word pairs at R32, walked until the input passes x (a
// signed compare where bit 5 of `flags` is set), the interpolated result in
// R38. Returns the body's address.
inline std::uint32_t function_lookup_body(Assembler& code, std::uint8_t flags) {
  const std::uint32_t body = code.here();
  code.bytes({0x8B, 0x32, 0x00, 0x34})  // CMPW R34,0[R32]
      .bytes({0x3D, flags, 0x04})       // JB flags,5: signed
      .bytes({0xDB, 0x0A})              // JC found
      .sjmp(code.here() + 4)
      .bytes({0xD6, 0x06})              // JGE found
      .bytes({0x65, 0x04, 0x00, 0x32})  // AD2W R32,#4
      .sjmp(body)
      .bytes({0xA2, 0x33, 0x36})   // found: LDW R36,[R32]+
      .bytes({0xA2, 0x32, 0x38})   // LDW R38,[R32]
      .bytes({0x6C, 0x34, 0x38})   // ML2W R38,R34
      .bytes({0x8C, 0x36, 0x38});  // DIVW R38,R36
  return body;
}

}  // namespace ostrak::scan::testing
