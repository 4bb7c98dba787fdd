#pragma once

#include <cstdint>

#include "scan/model/scan_types.h"

namespace ostrak::scan {

// What the scan must know of a controller, held in one value that each stage
// is given: where its stack pointer sits (the registers below it are
// hardware registers), its interrupt vectors, and its banks.
struct CpuModel {
  Cpu cpu = Cpu::I8065;
  const char* name = "";
  std::uint8_t stack_register = 0;
  std::uint32_t vector_start = 0;  // bank offset of the first interrupt vector word
  std::uint32_t vector_count = 0;
  // More than one bank: each has its own vector table, and the code picks
  // the bank its data reads use by writing the bank select register.
  bool banked = false;
  std::uint8_t bank_select = 0;  // the register whose low four bits pick the data bank
  // The alternate stack's pointer, 0 without one. A return on the alternate
  // stack goes to the word it points at: pointed into the image, a task list.
  std::uint8_t alternate_stack_register = 0;

  // The bank offset just past the vector table.
  constexpr std::uint32_t vector_end() const { return vector_start + 2 * vector_count; }

  // Below the stack pointer lie the hardware registers: they read differently
  // every time. The program's own registers start after the stack pointers.
  constexpr bool hardware_register(std::uint32_t reg) const {
    return reg >= ZERO_REGISTER_BYTES && reg < stack_register;
  }
  constexpr std::uint8_t first_general_register() const {
    return static_cast<std::uint8_t>(
        (alternate_stack_register != 0 ? alternate_stack_register : stack_register) + 2);
  }
  // Where a register lies in the memory while BANK0 to BANK3 select register
  // window `window`: the program's registers of window n lie at n * 0x100.
  constexpr std::uint32_t register_address(std::uint32_t reg, int window) const {
    return window > 0 && reg >= first_general_register() && reg < REGISTER_FILE_SIZE
               ? static_cast<std::uint32_t>(window) * REGISTER_FILE_SIZE + reg
               : reg;
  }

  // The zero register: a word that reads 0 and ignores writes.
  static constexpr std::uint32_t ZERO_REGISTER_BYTES = 2;
  static constexpr std::uint32_t REGISTER_FILE_SIZE = 0x100;
};

// Both controllers start after a reset at 0x2000 of bank 8.
inline constexpr int RESET_BANK = 8;
inline constexpr std::uint32_t RESET_ADDRESS = 0x82000;

inline constexpr CpuModel CPU_8061{Cpu::I8061, "8061", 0x10, 0x2010, 8, false, 0, 0};
inline constexpr CpuModel CPU_8065{Cpu::I8065, "8065", 0x20, 0x2010, 40, true, 0x11, 0x22};

constexpr const CpuModel& cpu_model(Cpu cpu) {
  return cpu == Cpu::I8061 ? CPU_8061 : CPU_8065;
}

}  // namespace ostrak::scan
