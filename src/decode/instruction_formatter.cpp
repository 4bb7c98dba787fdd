#include "decode/instruction_formatter.h"

namespace ostrak {

// Placeholder: the formatter lands with the decoder.
InstructionFormatter::InstructionFormatter(const SymbolTable& symbols, std::ostream& err)
    : symbols_(symbols), err_(err) {}

int InstructionFormatter::format_code(const std::uint8_t*, std::uint32_t address, std::int32_t,
                                      bool, LinePool& pool) {
  pool.clear();
  pool.append(static_cast<std::int32_t>(address));
  return 1;
}

}  // namespace ostrak
