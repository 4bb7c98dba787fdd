#include "directives/directive_parser.h"

#include <istream>

namespace ostrak {

// Placeholder: the parser lands with the directive language.
int parse_hex5(const char*, std::uint32_t&, std::ostream&) { return -1; }
int parse_dec2(const char*, std::int32_t&, std::ostream&) { return -1; }

DirectiveParser::DirectiveParser(CommandTable& commands, SymbolTable& symbols,
                                 CommentStore& comments, BankTable& banks, std::ostream& err)
    : commands_(commands), symbols_(symbols), comments_(comments), banks_(banks), err_(err) {}

int DirectiveParser::parse_directive(std::string&, int) { return 0; }
int DirectiveParser::load_predefined_commands() { return 0; }
int DirectiveParser::read_directive_file(std::istream&) { return 0; }

}  // namespace ostrak
