#pragma once

#include <iosfwd>

#include "decode/label_pass.h"
#include "directives/symbol_table.h"

namespace ostrak {

// Writes the whole report from the sorted references.
void write_jump_call_report(std::ostream& out, const JumpCallTable& refs,
                            const SymbolTable& symbols);

}  // namespace ostrak
