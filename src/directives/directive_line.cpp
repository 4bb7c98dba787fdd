/*
 * Builds the text of directive lines in fixed columns. Each line starts with a padded keyword
 * field and five address digits from append_head; names and comments follow through
 * append_with_argument, table and function parameters through put_field. The functions that return
 * a string and those that append share these helpers, so both give the same text. No line end is
 * added, which leaves that to the caller.
 */
#include "directives/directive_line.h"

namespace ostrak {

namespace {

constexpr bool fields_fill_their_width() {
  for (const RegionKeyword& keyword : REGION_KEYWORDS) {
    if (keyword.field.size() != KEYWORD_WIDTH) return false;
  }
  return ORG_FIELD.size() == KEYWORD_WIDTH && LABEL_FIELD.size() == KEYWORD_WIDTH &&
         COMMENT_FIELD.size() == KEYWORD_WIDTH && COMMENT_LINE_FIELD.size() == KEYWORD_WIDTH;
}
// append_head cuts or pads to ADDRESS_COLUMN, so a field of the wrong width would otherwise go
// unnoticed, and a longer one would lose its end.
static_assert(fields_fill_their_width(), "a keyword field is the address column wide");

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The keyword field and the address, appended to `out`.
void append_head(std::string& out, std::string_view field, std::uint32_t address) {
  // Columns count from here, not from the start of `out`, which may already hold earlier lines.
  const std::size_t start = out.size();
  out.append(field);
  out.resize(start + ADDRESS_COLUMN, ' ');
  // Highest digit first; bits above the low 20 are dropped, so 0x112ABC gives "12ABC".
  for (std::size_t digit = ADDRESS_DIGITS; digit-- > 0;) {
    out.push_back(HEX_DIGITS[(address >> (4 * digit)) & 0xF]);
  }
}

std::string head(std::string_view field, std::uint32_t address) {
  std::string line;
  append_head(line, field, address);
  return line;
}

// A head line with an argument, appended to `out`.
void append_with_argument(std::string& out, std::string_view field, std::uint32_t address,
                          std::string_view argument) {
  const std::size_t start = out.size();
  append_head(out, field, address);
  if (argument.empty()) return;
  out.resize(start + ARGUMENT_COLUMN, ' ');
  out.append(argument);
}

// "07", "16", "-1": a parameter field. Values outside -9 to 99 do not fit;
// the definition import refuses them before it writes a line.
std::string number_field(std::int32_t value) {
  if (value < 0) return "-" + std::to_string(-value);
  const std::string text = std::to_string(value);
  // A single digit gets a leading zero to keep later fields in their columns: 7 becomes "07".
  return text.size() < PARAM_WIDTH ? "0" + text : text;
}

// Puts a field at its column, after a ',' when a field comes before it.
void put_field(std::string& line, std::size_t column, std::string_view text) {
  const char separator = column > ARGUMENT_COLUMN ? ',' : ' ';
  // The separator takes the column just before the field, so padding stops one short of it. After
  // a 17-character head, the field for column 18 gets a blank at 17; the next, for column 21, gets
  // its ',' at 20. Fields must be put in rising column order, since a line already past the column
  // is not cut back.
  if (line.size() + 1 < column) line.resize(column - 1, ' ');
  line.push_back(separator);
  line.append(text);
}

std::string_view sign_field(std::int32_t sign) {
  return sign != 0 ? "1" : "0";
}

}  // namespace

std::string_view region_field(CommandKind kind) {
  for (const RegionKeyword& keyword : REGION_KEYWORDS) {
    if (keyword.kind == kind) return keyword.field;
  }
  // A kind without a keyword gets the first entry's field, "ignore".
  return REGION_KEYWORDS.front().field;
}

std::string_view region_keyword(CommandKind kind) {
  const std::string_view field = region_field(kind);
  // The view points into the constant keyword table, so it stays valid for the whole run.
  return field.substr(0, field.find(' '));
}

std::string address_digits(std::uint32_t address) {
  std::string text(ADDRESS_DIGITS, '0');
  for (std::size_t digit = 0; digit < ADDRESS_DIGITS; ++digit) {
    text[ADDRESS_DIGITS - 1 - digit] = HEX_DIGITS[(address >> (4 * digit)) & 0xF];
  }
  return text;
}

std::string region_line(CommandKind kind, std::uint32_t address) {
  return head(region_field(kind), address);
}

void append_region_line(std::string& out, CommandKind kind, std::uint32_t address) {
  append_head(out, region_field(kind), address);
}

std::string table_line(std::uint32_t address, const TableParams& params) {
  std::string line = head(region_field(CMD_TABLE), address);
  // The order here is the order of the columns: entry k goes to param_column(k), so the four
  // numbers start at 18, 21, 24 and 27 and the sign at 30.
  const std::int32_t numbers[TABLE_NUMBER_FIELDS] = {params.cols, params.rows, params.entry_bytes,
                                                     params.scale};
  for (std::size_t k = 0; k < TABLE_NUMBER_FIELDS; ++k) {
    put_field(line, param_column(k), number_field(numbers[k]));
  }
  put_field(line, TABLE_SIGN_COLUMN, sign_field(params.sign));
  return line;
}

std::string function_line(std::uint32_t address, const FunctionParams& params) {
  std::string line = head(region_field(CMD_FUNCTION), address);
  // Both sizes come before both scales. The five numbers start at columns 18 to 30, the x sign
  // stands at 33 and the y sign at 35.
  const std::int32_t numbers[FUNCTION_NUMBER_FIELDS] = {params.rows, params.x_bytes, params.y_bytes,
                                                        params.x_scale, params.y_scale};
  for (std::size_t k = 0; k < FUNCTION_NUMBER_FIELDS; ++k) {
    put_field(line, param_column(k), number_field(numbers[k]));
  }
  put_field(line, FUNCTION_X_SIGN_COLUMN, sign_field(params.x_sign));
  put_field(line, FUNCTION_Y_SIGN_COLUMN, sign_field(params.y_sign));
  return line;
}

std::string label_line(std::uint32_t address, std::string_view name) {
  std::string line;
  append_label_line(line, address, name);
  return line;
}

void append_label_line(std::string& out, std::uint32_t address, std::string_view name) {
  append_with_argument(out, LABEL_FIELD, address, name);
}

std::string comment_line(CommentPlacement placement, std::uint32_t address, std::string_view text) {
  std::string line;
  append_comment_line(line, placement, address, text);
  return line;
}

void append_comment_line(std::string& out, CommentPlacement placement, std::uint32_t address,
                         std::string_view text) {
  append_with_argument(out, placement == COMMENT_LINE ? COMMENT_LINE_FIELD : COMMENT_FIELD, address,
                       text);
}

std::string bank_line(int bank, std::uint32_t file_offset) {
  std::string keyword(BANK_KEYWORD);
  // Only the low four bits count: bank 10 gives ':', and 17 gives '1' as bank 1 does. The keyword
  // is then five characters long, and head pads it to the address column.
  keyword.push_back(static_cast<char>('0' + (bank & 0x0F)));
  return head(keyword, file_offset);
}

}  // namespace ostrak
