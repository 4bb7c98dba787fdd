#pragma once

#include <cstdint>

#include "directives/symbol_table.h"
#include "text/listing_lines.h"

namespace ostrak {

// The bytes of one line of a hex range and of an ascii range.
inline constexpr std::int32_t HEX_LINE_BYTES = 8;
inline constexpr std::int32_t ASCII_LINE_BYTES = 32;

// One-line formatters of the data kinds. Each clears the pool, appends one
// line at the address and returns the bytes that line consumed.
int format_ignore(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                  bool show_hex, LinePool& pool);
int format_hex(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
               bool show_hex, LinePool& pool);
int format_byte(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                bool show_hex, LinePool& pool);
int format_word(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                bool show_hex, LinePool& pool, const SymbolTable& symbols);
int format_ascii(const std::uint8_t* bytes, std::uint32_t address, std::int32_t remaining,
                 bool show_hex, LinePool& pool);

}  // namespace ostrak
