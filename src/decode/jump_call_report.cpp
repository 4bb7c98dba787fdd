#include "decode/jump_call_report.h"

#include <ostream>

namespace ostrak {

// Placeholder: the report lands with the decoder.
int write_jump_call_report(std::ostream&, const JumpCallTable&, const SymbolTable&) { return 0; }

}  // namespace ostrak
