#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "decode/decoder.h"
#include "directives/symbol_table.h"
#include "text/listing_lines.h"

namespace ostrak {

// Operand writers: each writes at the column and returns the characters written.
int register_name(Line& line, std::size_t column, unsigned reg, bool write,
                  const SymbolTable& symbols);
int bit_name(Line& line, std::size_t column, int bit, std::ostream& err);
int immediate_text(Line& line, std::size_t column, std::uint32_t value, bool word);
int indexed_text(Line& line, std::size_t column, const Operand& operand,
                 const SymbolTable& symbols);
int code_address_name(Line& line, std::size_t column, std::uint32_t address,
                      const SymbolTable& symbols);

// Writes the mnemonic and operands of a decoded instruction into its line.
void write_instruction(Line& line, const DecodedInstruction& instruction,
                       const SymbolTable& symbols, std::ostream& err);

// The formatter of code ranges. It keeps the bank a ROMBNK sets for the
// instruction listed right after it.
class InstructionFormatter {
 public:
  InstructionFormatter(const SymbolTable& symbols, std::ostream& err);

  // Lists one instruction into the pool (one line, and a continuation line for
  // a seven-byte instruction when hex is shown); returns its length in bytes.
  int format_code(const std::uint8_t* bytes, std::uint32_t address, bool show_hex, LinePool& pool);

 private:
  const SymbolTable& symbols_;
  std::ostream& err_;
  PendingBank bank_;
};

}  // namespace ostrak
