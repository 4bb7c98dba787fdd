#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scan/plan/directive_kinds.h"

namespace ostrak::scan {

inline constexpr std::uint32_t TEXT_RUN_MIN = 8;

struct DataPiece {
  std::uint32_t offset = 0;  // from the gap's start
  std::uint32_t length = 0;
  CommandKind kind = CMD_HEX;  // CMD_IGNORE, CMD_ASCII or CMD_HEX
};

// How the bytes between code and known data are listed: a gap of nothing but
// 0xFF is fill, long 0xFF runs inside it are fill too, runs that read as text
// are text, and every stretch in between is one hex range.
std::vector<DataPiece> split_gap(std::span<const std::uint8_t> bytes);

// Printable bytes that read as words rather than as table values that happen
// to be printable: mostly letters with vowels among them, no character much
// more frequent than in words, few lower-to-upper case changes, no long
// repeats, not mostly rising or falling (the axis of a table), and a blank
// unless the run is long.
bool looks_like_text(std::span<const std::uint8_t> bytes);

}  // namespace ostrak::scan
