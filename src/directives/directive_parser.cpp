#include "directives/directive_parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "directives/directive_line.h"
#include "text/console.h"

namespace ostrak {

namespace {

// Lines the parser runs before the directive file, so that the file can
// override what they set.
constexpr std::array<std::string_view, 1> predefined_commands = {"org         02000"};

// A directive file line is read into a 200-byte buffer: at most 199 bytes,
// the line feed included when it fits.
constexpr std::size_t PIECE_MAX = DIRECTIVE_LINE_MAX;

constexpr std::size_t MIN_LENGTH = ADDRESS_COLUMN + ADDRESS_DIGITS;
constexpr std::size_t MIN_ARGUMENT_LENGTH = ARGUMENT_COLUMN + 1;
constexpr std::size_t MIN_PARAMS_LENGTH = 25;
// Past the last sign column of a function line; short lines are padded with
// blanks up to here so that no field is read past the line's text.
constexpr std::size_t PARAMS_WIDTH = FUNCTION_Y_SIGN_COLUMN + SIGN_WIDTH;

bool keyword_is(const std::string& line, std::string_view field) {
  return std::string_view(line).substr(0, KEYWORD_WIDTH) == field;
}

// A copy of the line with blanks for every parameter column past its end, so
// that a short table or function line reads its missing fields as blanks.
std::string padded_params(const std::string& line) {
  std::string padded = line;
  if (padded.size() < PARAMS_WIDTH) padded.resize(PARAMS_WIDTH, ' ');
  return padded;
}

// A sign column holds '0' or '1'; anything else is only worth a warning.
std::int32_t parse_sign(char c, const char* warning, int number, std::ostream& err) {
  if (c == '0') return 0;
  if (c == '1') return 1;
  err << cformat(warning, number);
  return 0;
}

// Cuts the input into pieces the way fgets with a 200-byte buffer does: at
// most 199 bytes, up to and including a line feed. Reads the stream a block
// at a time, since directive files run to tens of thousands of lines.
class PieceReader {
 public:
  explicit PieceReader(std::streambuf& in) : in_(in) {}

  // False at the end of the input when nothing was read.
  bool next(std::string& piece) {
    piece.clear();
    while (piece.size() < PIECE_MAX) {
      if (position_ == filled_ && !refill()) break;
      const std::size_t wanted = std::min(PIECE_MAX - piece.size(), filled_ - position_);
      const char* start = block_.data() + position_;
      const void* feed = std::memchr(start, '\n', wanted);
      const std::size_t taken =
          feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) + 1
                          : wanted;
      piece.append(start, taken);
      position_ += taken;
      if (feed != nullptr) break;
    }
    return !piece.empty();
  }

 private:
  bool refill() {
    const std::streamsize got =
        in_.sgetn(block_.data(), static_cast<std::streamsize>(block_.size()));
    position_ = 0;
    filled_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    return filled_ > 0;
  }

  std::streambuf& in_;
  std::array<char, 1 << 16> block_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

int parse_hex5(const char* text, std::uint32_t& value, std::ostream& err) {
  static constexpr std::string_view digits = "0123456789abcdef";
  std::uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    const char c = text[i];
    // Locale-free lower-casing: only A-F can become a digit.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t index = digits.find(lower);
    if (index == std::string_view::npos) {
      err << cformat("Illegal hex char: %c\n", c);
      return -1;
    }
    result = result * 16 + static_cast<std::uint32_t>(index);
  }
  value = result;
  return 0;
}

int parse_dec2(const char* text, std::int32_t& value, std::ostream& err) {
  static constexpr std::string_view digits = "0123456789";
  std::int32_t sign = 1;
  int first = 0;
  if (text[0] == '-' || text[0] == '+') {
    sign = text[0] == '-' ? -1 : 1;
    first = 1;
  }
  std::int32_t result = 0;
  for (int i = first; i < 2; ++i) {
    const char c = text[i];
    const std::size_t index = digits.find(c);
    if (index == std::string_view::npos) {
      err << cformat("Illegal dec char: %c\n", c);
      return -1;
    }
    result = result * 10 + static_cast<std::int32_t>(index);
  }
  value = sign * result;
  return 0;
}

DirectiveParser::DirectiveParser(CommandTable& commands, SymbolTable& symbols,
                                 CommentStore& comments, BankTable& banks, std::ostream& err)
    : commands_(commands), symbols_(symbols), comments_(comments), banks_(banks), err_(err) {}

int DirectiveParser::parse_directive(std::string& line, int number) {
  // The text of a line ends at its first NUL, as it does in a C string.
  line.resize(std::strlen(line.c_str()));
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20) line.pop_back();

  if (line.empty() || line[0] == ';' || line.starts_with("//")) return 0;
  if (line.size() < MIN_LENGTH) {
    err_ << cformat("**** Command too short: %s\n", line.c_str());
    return -1;
  }
  const char* address_field = line.c_str() + ADDRESS_COLUMN;

  const std::string_view field = std::string_view(line).substr(0, KEYWORD_WIDTH);
  if (field.starts_with(BANK_KEYWORD) &&
      field.find_first_not_of(' ', BANK_CHARACTER_COLUMN + 1) == std::string_view::npos) {
    const char bank = line[BANK_CHARACTER_COLUMN];
    if (bank < '0' || bank > '?') fatal(err_, cformat("Invalid Bank #: '%c'\n", bank));
    std::uint32_t offset = 0;
    if (parse_hex5(address_field, offset, err_) < 0) return -1;
    banks_.offsets[static_cast<std::size_t>(bank - '0')] = static_cast<std::int32_t>(offset);
    return 0;
  }

  if (keyword_is(line, ORG_FIELD)) return parse_hex5(address_field, origin_, err_);

  if (keyword_is(line, LABEL_FIELD)) {
    std::uint32_t address = 0;
    if (parse_hex5(address_field, address, err_) < 0) return -1;
    if (line.size() < MIN_ARGUMENT_LENGTH) {
      fatal(err_, cformat("Command too short: %s\n", line.c_str()));
    }
    std::string_view name = std::string_view(line).substr(ARGUMENT_COLUMN);
    name = name.substr(0, name.find(' '));
    const int result = symbols_.add_symbol(name, address);
    if (result < 0) fatal(err_, cformat("Add Label error: %d\n", result));
    return 0;
  }

  const bool trailing = keyword_is(line, COMMENT_FIELD);
  if (trailing || keyword_is(line, COMMENT_LINE_FIELD)) {
    std::uint32_t address = 0;
    if (parse_hex5(address_field, address, err_) < 0) return -1;
    if (line.size() < MIN_ARGUMENT_LENGTH) {
      fatal(err_, cformat("Command too short: %s\n", line.c_str()));
    }
    comments_.store_comment(address, trailing ? COMMENT_TRAILING : COMMENT_LINE,
                            std::string_view(line).substr(ARGUMENT_COLUMN), err_);
    return 0;
  }

  // Every other line is a region command and needs a row of the table, even
  // before its keyword is known.
  if (commands_.full()) fatal(err_, "****ERROR, Too many commands\n");
  CommandEntry entry;
  entry.number = number;
  std::uint32_t start = 0;

  for (const RegionKeyword& keyword : REGION_KEYWORDS) {
    if (keyword.kind == CMD_TABLE || keyword.kind == CMD_FUNCTION) continue;
    if (!keyword_is(line, keyword.field)) continue;
    if (parse_hex5(address_field, start, err_) < 0) return -1;
    entry.kind = keyword.kind;
    entry.start = static_cast<std::int32_t>(start);
    commands_.append(std::move(entry));
    return 0;
  }

  if (keyword_is(line, region_field(CMD_TABLE))) {
    if (line.size() < MIN_PARAMS_LENGTH) {
      err_ << cformat("**** Command too short: %s\n", line.c_str());
      return -1;
    }
    const std::string fields = padded_params(line);
    TableParams params;
    if (parse_hex5(address_field, start, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(0), params.cols, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(1), params.rows, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(2), params.entry_bytes, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(3), params.scale, err_) < 0) return -1;
    params.sign = parse_sign(fields[TABLE_SIGN_COLUMN],
                             "**** ERROR invalid sign param, command #: %d\n", number, err_);
    if (params.rows > ROWS_MAX) {
      err_ << cformat("**** ERROR too many rows, command #: %d\n", number);
      return -1;
    }
    entry.kind = CMD_TABLE;
    entry.start = static_cast<std::int32_t>(start);
    entry.params = params;
    commands_.append(std::move(entry));
    return 0;
  }

  if (keyword_is(line, region_field(CMD_FUNCTION))) {
    if (line.size() < MIN_PARAMS_LENGTH) {
      err_ << cformat("**** Command too short: %s\n", line.c_str());
      return -1;
    }
    const std::string fields = padded_params(line);
    FunctionParams params;
    if (parse_hex5(address_field, start, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(0), params.rows, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(1), params.x_bytes, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(2), params.y_bytes, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(3), params.x_scale, err_) < 0) return -1;
    if (parse_dec2(fields.c_str() + param_column(4), params.y_scale, err_) < 0) return -1;
    params.x_sign = parse_sign(fields[FUNCTION_X_SIGN_COLUMN],
                               "**** ERROR invalid x-sign, command #: %d\n", number, err_);
    params.y_sign = parse_sign(fields[FUNCTION_Y_SIGN_COLUMN],
                               "**** ERROR invalid y-sign, command #: %d\n", number, err_);
    if (params.rows > ROWS_MAX) {
      err_ << cformat("**** ERROR too many entries, command #: %d\n", number);
      return -1;
    }
    entry.kind = CMD_FUNCTION;
    entry.start = static_cast<std::int32_t>(start);
    entry.params = params;
    commands_.append(std::move(entry));
    return 0;
  }

  err_ << cformat("Unknown command: %s\n", line.c_str());
  return -1;
}

void DirectiveParser::load_predefined_commands() {
  // The built-in lines are well formed: none can be refused.
  int number = PREDEFINED_COMMAND_NUMBER;
  for (const std::string_view text : predefined_commands) {
    std::string line(text);
    parse_directive(line, number++);
  }
}

int DirectiveParser::read_directive_file(std::istream& in) {
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return 0;
  auto reader = std::make_unique<PieceReader>(*buffer);
  std::string piece;
  piece.reserve(PIECE_MAX + 1);
  for (int number = 1; number < DIRECTIVE_LINE_LIMIT; ++number) {
    if (!reader->next(piece)) break;
    const int result = parse_directive(piece, number);
    if (result < 0) {
      err_ << cformat("**** Error at line #%d in directive file\n", number);
      return result;
    }
  }
  return 0;
}

}  // namespace ostrak
