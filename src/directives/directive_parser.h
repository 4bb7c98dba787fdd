#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "directives/comment_store.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"
#include "image/memory.h"

namespace ostrak {

inline constexpr std::uint32_t DEFAULT_ORIGIN = 0x2000;
inline constexpr int PREDEFINED_COMMAND_NUMBER = 30000;
inline constexpr int DIRECTIVE_LINE_LIMIT = 1000000;  // lines from this number on are not read

// Five hex digits (either case) into value; -1 after "Illegal hex char: %c".
int parse_hex5(const char* text, std::uint32_t& value, std::ostream& err);
// Two digits, or '+'/'-' and one digit, into value; -1 after "Illegal dec char: %c".
int parse_dec2(const char* text, std::int32_t& value, std::ostream& err);

// Applies directive lines to the tables of the run. Errors that end the run
// at once throw FatalError after their message.
class DirectiveParser {
 public:
  DirectiveParser(CommandTable& commands, SymbolTable& symbols, CommentStore& comments,
                  BankTable& banks, std::ostream& err);

  // 0 when the line was applied or ignored, -1 after its error message. The
  // line is trimmed in place.
  int parse_directive(std::string& line, int number);
  // Runs the built-in lines ("org         02000", numbered 30000 on).
  void load_predefined_commands();
  // Reads the file in pieces of at most 199 bytes, as a 200-byte line buffer
  // does; 0 at the end, or the first negative result after its line number.
  int read_directive_file(std::istream& in);

  std::uint32_t origin() const { return origin_; }

 private:
  CommandTable& commands_;
  SymbolTable& symbols_;
  CommentStore& comments_;
  BankTable& banks_;
  std::ostream& err_;
  std::uint32_t origin_ = DEFAULT_ORIGIN;
};

}  // namespace ostrak
