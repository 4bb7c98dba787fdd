// The equates at the head of the listing and the register names of the
// instructions must agree: an assembler given the listing binds each name to
// its equate, so a name equated to the wrong register moves every access.

#include <gtest/gtest.h>

#include <string>

#include "decode/instruction_formatter.h"
#include "directives/symbol_table.h"
#include "text/listing_lines.h"

namespace ostrak {
namespace {

bool equated_to(const std::string& name, unsigned reg) {
  for (const PredefinedSymbol& symbol : predefined_symbols) {
    if (symbol.name == name) return symbol.address == reg;
  }
  return false;
}

TEST(RegisterEquates, EveryRegisterNameIsEquatedToItsRegister) {
  SymbolTable symbols;
  symbols.load_predefined_symbols();
  for (unsigned reg = 0; reg < 0x100; ++reg) {
    for (const bool write : {false, true}) {
      Line line;
      blank_line(line);
      const int length = register_name(line, 0, reg, write, symbols);
      const std::string name = line.substr(0, static_cast<std::size_t>(length));
      if (name.starts_with("REG_")) continue;
      EXPECT_TRUE(equated_to(name, reg))
          << name << " names register " << reg << (write ? " (written)" : " (read)");
    }
  }
}

}  // namespace
}  // namespace ostrak
