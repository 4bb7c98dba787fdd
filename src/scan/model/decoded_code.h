#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/decoder.h"
#include "image/memory.h"
#include "scan/model/scan_types.h"

namespace ostrak::scan {

// Every traced instruction, decoded once with the bank a ROMBNK right before
// it left: what the calibration, the plan and the analyses after the trace
// read of the code, in address order. Each is kept in a third of a decoded
// instruction's size and handed out whole.
class DecodedCode {
 public:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  DecodedCode() = default;
  // Decodes the instructions that start where `marks` (one flag byte per
  // address of the memory) has `start` set, in the loaded ranges (ascending).
  DecodedCode(const DisasmMemory& memory, const std::uint8_t* marks, std::uint8_t start,
              const std::vector<LoadedRange>& loaded, std::size_t expected);

  std::size_t size() const { return code_.size(); }
  bool empty() const { return code_.empty(); }
  DecodedInstruction operator[](std::size_t k) const;
  std::uint32_t address(std::size_t k) const { return code_[k].address; }
  std::uint32_t next(std::size_t k) const { return code_[k].address + code_[k].length; }
  const OpcodeEntry& row(std::size_t k) const { return opcode_entry(code_[k].opcode); }
  // The bank the ROMBNK before the instruction left it (-1 for none).
  int latched_bank(std::size_t k) const { return code_[k].latched; }

  // The position of the instruction that starts at the address, NONE when
  // none does.
  std::size_t index_of(std::uint32_t address) const {
    return starts_at(address) ? lower_bound(address) : NONE;
  }
  // The first instruction at or after the address (size() when none).
  std::size_t lower_bound(std::uint32_t address) const {
    if (address >= MEMORY_SIZE || starts_.empty()) return address >= MEMORY_SIZE ? size() : 0;
    const std::uint32_t word = address / WORD_BITS;
    const std::uint64_t before = starts_[word] & ((std::uint64_t{1} << (address % WORD_BITS)) - 1);
    return counted_[word] + static_cast<std::size_t>(std::popcount(before));
  }

 private:
  struct PackedOperand {
    std::uint16_t value = 0;  // a target's value is the instruction's
    std::uint8_t reg = 0;
    std::uint8_t bits = 0;  // kind, size, write, auto-increment
  };
  struct Packed {
    std::uint32_t address = 0;
    std::uint32_t target = 0;
    std::uint8_t opcode = 0;
    std::uint8_t length = 0;
    std::uint8_t bits = 0;  // prefixed, long offset, reference type
    std::int8_t bank = -1;
    std::int8_t latched = -1;
    std::uint8_t operand_count = 0;
    PackedOperand operands[3];
  };
  static Packed pack(const DecodedInstruction& in, int latched);

  bool starts_at(std::uint32_t address) const {
    return address < MEMORY_SIZE && !starts_.empty() &&
           ((starts_[address / WORD_BITS] >> (address % WORD_BITS)) & 1u) != 0;
  }

  const DisasmMemory* memory_ = nullptr;
  std::vector<Packed> code_;
  // Where instructions start, a bit an address, and how many start before
  // each word of it: an instruction's position is found without a search
  // (the machine asks at every step it has not decoded lately).
  static constexpr std::uint32_t WORD_BITS = 64;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> counted_;
};

}  // namespace ostrak::scan
