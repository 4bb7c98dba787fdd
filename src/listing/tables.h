#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "image/command_table.h"
#include "text/listing_lines.h"

namespace ostrak {

inline constexpr std::size_t SCALED_TEXT_SIZE = 20;  // longest text and its NUL
inline constexpr std::int32_t TABLE_ENTRY_LIMIT = 1000;
inline constexpr std::int32_t FUNCTION_ROW_LIMIT = 200;

// The value as a fixed-point number with `scale` fraction bits (a negative
// scale multiplies it up). Writes the NUL-terminated text into text (at least
// SCALED_TEXT_SIZE characters) and returns its length, or -1 after
// "**** scale out of limits: %d" for a scale outside -16 to 16.
int format_scaled(char* text, std::int32_t value, int scale, std::ostream& err);

// Several-line formatters, called once at the start of their range: a header
// line, then the rows last first. They return the bytes the table occupies,
// or the whole remaining count (and no line) when they reject it.
int format_table(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                 bool show_hex, LinePool& pool, const TableParams& params, std::ostream& err);
int format_function(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                    bool show_hex, LinePool& pool, const FunctionParams& params, std::ostream& err);

}  // namespace ostrak
