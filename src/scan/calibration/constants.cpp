/*
 * Turns the code's indexed reads into data addresses, through known base registers or as absolute
 * addresses, and keeps those that fall on data.
 */
#include "scan/calibration/constants.h"

#include <array>

namespace ostrak::scan {

std::vector<ConstantRead> find_constants(const CalibrationCode& code,
                                         const std::vector<BaseRegister>& bases) {
  std::array<int, 256> base{};
  base.fill(-1);
  for (const BaseRegister& b : bases) base[b.reg] = b.value;
  const int data_bank = code.trace().data_bank;
  std::vector<ConstantRead> constants;
  for (const IndexedRead& read : code.indexed_reads()) {
    std::uint32_t address = 0;
    if (read.reg == 0 && read.size == 2) {
      address = read.offset;
    } else if (base[read.reg] >= 0) {
      // A byte offset is signed: 0xFE from base 0x9000 gives 0x8FFE, while a word offset wraps at
      // 16 bits.
      const std::uint32_t offset =
          read.size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(read.offset))
                         : read.offset;
      address = (static_cast<std::uint32_t>(base[read.reg]) + offset) & 0xFFFF;
    } else {
      continue;
    }
    // Compares the 16-bit address, so it must come before the bank bits are added.
    if (address < BANK_WINDOW_START) continue;
    address |= data_bank >= 0 ? bank_base(data_bank) : (read.instruction & BANK_BITS);
    if (!code.data_at(address, read.width)) continue;
    constants.push_back({read.instruction, address, read.width, read.is_signed});
  }
  return constants;
}

}  // namespace ostrak::scan
