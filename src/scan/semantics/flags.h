#pragma once

#include <cstdint>

#include "decode/opcode_table.h"

// The condition flags as an analysis knows them, flag by flag, and the way a
// conditional jump goes on them.
namespace ostrak::scan {

struct Flags {
  static constexpr std::uint8_t Z = 0x01;   // zero
  static constexpr std::uint8_t N = 0x02;   // negative: the true sign, past an overflow too
  static constexpr std::uint8_t C = 0x04;   // carry; after a subtraction, no borrow
  static constexpr std::uint8_t V = 0x08;   // overflow
  static constexpr std::uint8_t VT = 0x10;  // overflow trap: set with V, cleared by CLRVT
  static constexpr std::uint8_t ST = 0x20;  // sticky: a one shifted out past the carry
  static constexpr std::uint8_t ARITHMETIC = Z | N | C | V;
  static constexpr std::uint8_t ALL = Z | N | C | V | VT | ST;

  std::uint8_t value = 0;
  std::uint8_t known = 0;

  bool knows(std::uint8_t flags) const { return (known & flags) == flags; }
  bool test(std::uint8_t flag) const { return (value & flag) != 0; }
  void set(std::uint8_t flag, bool on) {
    known |= flag;
    value = static_cast<std::uint8_t>(on ? value | flag : value & ~flag);
  }
  void forget(std::uint8_t flags) {
    known = static_cast<std::uint8_t>(known & ~flags);
    value = static_cast<std::uint8_t>(value & ~flags);
  }
  bool operator==(const Flags&) const = default;
};

// Which way a conditional jump goes.
enum class Branch : std::uint8_t { NOT_TAKEN, TAKEN, UNKNOWN };

inline Branch branch_if(bool taken) {
  return taken ? Branch::TAKEN : Branch::NOT_TAKEN;
}

// The way a jump on a flag condition goes; UNKNOWN while a flag it reads is
// not known (and for the bit and counter tests, which read no flag).
Branch flag_branch(Condition condition, const Flags& flags);

// The condition that holds where a jump on `condition` is not taken
// (COND_NONE for the bit and counter tests).
Condition opposite(Condition condition);

}  // namespace ostrak::scan
