#pragma once

#include <cstdint>

// What the scan takes for fill, in one place for every stage: bytes where
// nothing was written, erased (0xFF, which decodes as NOP) or zeroed (0x00,
// SKP), in a run of one value. How long a run must be depends on what else
// the bytes could be; each stage names its length here.
namespace ostrak::scan {

inline constexpr std::uint8_t ERASED = 0xFF;
inline constexpr std::uint8_t ZEROED = 0x00;

constexpr bool is_fill_byte(std::uint8_t byte) {
  return byte == ERASED || byte == ZEROED;
}

// Where a routine may start: none starts with two NOPs or two SKP 0.
inline constexpr std::uint32_t FILL_RUN_AT_CODE_START = 2;
// On a traced path: real code never holds this many in a row.
inline constexpr std::uint32_t FILL_RUN_ON_PATH = 8;
// Inside data, where zeros and shorter runs of 0xFF are mostly table values:
// erased bytes only, and a longer run.
inline constexpr std::uint32_t FILL_RUN_IN_DATA = 16;

// The length of the run of one fill value from `from` on, at most `limit`;
// 0 when the byte there is no fill. `byte_at(address)` gives a byte, or a
// negative value where there is none (outside the loaded part). With
// `erased_only`, zeros are no fill.
template <typename ByteAt>
std::uint32_t fill_run(const ByteAt& byte_at, std::uint32_t from, std::uint32_t limit,
                       bool erased_only = false) {
  const int first = byte_at(from);
  if (first < 0 || !is_fill_byte(static_cast<std::uint8_t>(first))) return 0;
  if (erased_only && first != ERASED) return 0;
  std::uint32_t length = 1;
  while (length < limit && byte_at(from + length) == first) ++length;
  return length;
}

// Whether a run of at least `length` fill bytes starts at `from`.
template <typename ByteAt>
bool fill_at(const ByteAt& byte_at, std::uint32_t from, std::uint32_t length) {
  return fill_run(byte_at, from, length) == length;
}

}  // namespace ostrak::scan
