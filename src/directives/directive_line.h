#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "directives/comment_store.h"
#include "image/command_table.h"

namespace ostrak {

// The fixed columns of a directive line. The reader takes a line in pieces of
// at most DIRECTIVE_LINE_MAX bytes; the keyword fills the first KEYWORD_WIDTH
// columns, the address is five hex digits from ADDRESS_COLUMN, and a name,
// comment or parameter list starts at ARGUMENT_COLUMN.
inline constexpr std::size_t DIRECTIVE_LINE_MAX = 199;
inline constexpr std::size_t KEYWORD_WIDTH = 12;
inline constexpr std::size_t ADDRESS_COLUMN = KEYWORD_WIDTH;
inline constexpr std::size_t ADDRESS_DIGITS = 5;
inline constexpr std::size_t ARGUMENT_COLUMN = ADDRESS_COLUMN + ADDRESS_DIGITS + 1;

// The parameters of a table or function line: two-character decimal fields
// ("07", "-1") one after the other with a ',' between, then one-character
// sign fields.
inline constexpr std::size_t PARAM_WIDTH = 2;
inline constexpr std::size_t SIGN_WIDTH = 1;
// The largest value a parameter field holds, and the lowest ("-9").
inline constexpr std::int32_t PARAM_MAX = 99;
inline constexpr std::int32_t PARAM_MIN = -9;
// The most rows a table or function line may give; the reader refuses more.
inline constexpr std::int32_t ROWS_MAX = 100;
// The most rows a written table or function line can give: what its field
// holds, within the reader's limit.
inline constexpr std::int32_t WRITABLE_ROWS_MAX = PARAM_MAX < ROWS_MAX ? PARAM_MAX : ROWS_MAX;
constexpr std::size_t param_column(std::size_t field) {
  return ARGUMENT_COLUMN + field * (PARAM_WIDTH + 1);
}
inline constexpr std::size_t TABLE_NUMBER_FIELDS = 4;     // cols, rows, entry bytes, scale
inline constexpr std::size_t FUNCTION_NUMBER_FIELDS = 5;  // rows, x bytes, y bytes, x/y scale
inline constexpr std::size_t TABLE_SIGN_COLUMN = param_column(TABLE_NUMBER_FIELDS);
inline constexpr std::size_t FUNCTION_X_SIGN_COLUMN = param_column(FUNCTION_NUMBER_FIELDS);
inline constexpr std::size_t FUNCTION_Y_SIGN_COLUMN = FUNCTION_X_SIGN_COLUMN + SIGN_WIDTH + 1;

// Keyword fields, padded to KEYWORD_WIDTH as they stand in a line.
inline constexpr std::string_view ORG_FIELD = "org         ";
inline constexpr std::string_view LABEL_FIELD = "label       ";
inline constexpr std::string_view COMMENT_FIELD = "comment     ";
inline constexpr std::string_view COMMENT_LINE_FIELD = "commentl    ";
// "bank" and the bank's character in column BANK_CHARACTER_COLUMN.
inline constexpr std::string_view BANK_KEYWORD = "bank";
inline constexpr std::size_t BANK_CHARACTER_COLUMN = BANK_KEYWORD.size();

struct RegionKeyword {
  std::string_view field;  // padded to KEYWORD_WIDTH
  CommandKind kind;
};

// Every keyword of a region command; the first of each kind is the one
// written. "bytes" and "words" are read as well.
inline constexpr std::array<RegionKeyword, 10> REGION_KEYWORDS = {{
    {"ignore      ", CMD_IGNORE},
    {"hex         ", CMD_HEX},
    {"byte        ", CMD_BYTE},
    {"bytes       ", CMD_BYTE},
    {"word        ", CMD_WORD},
    {"words       ", CMD_WORD},
    {"ascii       ", CMD_ASCII},
    {"code        ", CMD_CODE},
    {"table       ", CMD_TABLE},
    {"function    ", CMD_FUNCTION},
}};

// The keyword field of a kind, padded to KEYWORD_WIDTH.
std::string_view region_field(CommandKind kind);
// The keyword of a kind without its padding: "code", "byte", ...
std::string_view region_keyword(CommandKind kind);

// "12ABC": the address as five upper-case hex digits (its low 20 bits).
std::string address_digits(std::uint32_t address);

// The lines of a directive file. An argument starts at ARGUMENT_COLUMN; an
// empty one leaves the line ending after the address. The append_ forms add
// the same line (without a line end) to a text being built.
std::string region_line(CommandKind kind, std::uint32_t address);
void append_region_line(std::string& out, CommandKind kind, std::uint32_t address);
std::string table_line(std::uint32_t address, const TableParams& params);
std::string function_line(std::uint32_t address, const FunctionParams& params);
std::string label_line(std::uint32_t address, std::string_view name);
void append_label_line(std::string& out, std::uint32_t address, std::string_view name);
// The text as it is: a trailing comment shows it after the code, so its text
// usually starts with ';'.
std::string comment_line(CommentPlacement placement, std::uint32_t address, std::string_view text);
void append_comment_line(std::string& out, CommentPlacement placement, std::uint32_t address,
                         std::string_view text);
// The bank's character: '0'-'9', then ':' to '?' for banks 10-15.
std::string bank_line(int bank, std::uint32_t file_offset);

}  // namespace ostrak
