// Feeds arbitrary bytes to the directive reader as a directive file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "directives/comment_store.h"
#include "directives/directive_parser.h"
#include "directives/symbol_table.h"
#include "image/command_table.h"
#include "image/memory.h"
#include "text/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrak;
  SymbolTable symbols;
  CommentStore comments;
  CommandTable commands;
  BankTable banks;
  std::ostringstream err;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    symbols.load_predefined_symbols();
    DirectiveParser parser(commands, symbols, comments, banks, err);
    parser.load_predefined_commands();
    if (parser.read_directive_file(in) == 0) {
      commands.order_commands(err);
      comments.sort_comments();
    }
  } catch (const FatalError&) {
    // A fatal directive error is a normal outcome for arbitrary input.
  }
  return 0;
}
