#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrak {

inline constexpr std::uint8_t OPF_MODE = 0x03;
inline constexpr std::uint8_t MODE_DIRECT = 0;
inline constexpr std::uint8_t MODE_IMMEDIATE = 1;
inline constexpr std::uint8_t MODE_INDIRECT = 2;
inline constexpr std::uint8_t MODE_INDEXED = 3;
inline constexpr std::uint8_t OPF_ALT_STACK = 0x04;
inline constexpr std::uint8_t OPF_DEST = 0x08;
inline constexpr std::uint8_t OPF_WORD_IMM = 0x10;
inline constexpr std::uint8_t OPF_SIGNED = 0x20;
inline constexpr std::uint8_t OPF_INVALID = 0x40;
inline constexpr std::uint8_t OPF_SHIFT = 0x80;

struct OpcodeEntry {
  std::int8_t length;         // opcode included; no prefix, no long-offset byte
  std::int8_t operand_count;  // operands written by addressing mode
  std::uint8_t flags;
  std::array<char, 6> mnemonic;  // upper case, space padded, no terminator

  std::uint8_t mode() const { return flags & OPF_MODE; }
  std::string_view name() const { return {mnemonic.data(), mnemonic.size()}; }
};

struct PrefixedMnemonic {
  std::string_view plain;      // six characters
  std::string_view alternate;  // eight characters
};

extern const std::array<OpcodeEntry, 256> OPCODE_TABLE;
extern const std::array<PrefixedMnemonic, 14> PREFIXED_MNEMONICS;

inline const OpcodeEntry& opcode_entry(std::uint8_t opcode) {
  return OPCODE_TABLE[opcode];
}

// The eight-character alternate of the pair whose six-character plain
// mnemonic equals this one exactly, spaces included.
std::optional<std::string_view> find_alternate(std::string_view mnemonic);

}  // namespace ostrak
