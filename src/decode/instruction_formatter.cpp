/*
 * Writes one decoded instruction as a listing line: address, hex bytes, mnemonic and operands,
 * with symbol names where the table has them. format_code decodes through a PendingBank and hands
 * the result to write_instruction, which lays the operands side by side. Each operand writer takes
 * a start column and returns the width it used, so the next piece begins where the last one ended.
 * Calls to format_code must follow the order of the code, since a ROMBNK's bank goes to the very
 * next call.
 */
#include "decode/instruction_formatter.h"

#include <algorithm>
#include <ostream>

#include "text/console.h"

namespace ostrak {

namespace {

constexpr std::size_t FIRST_LINE_BYTES = 6;
constexpr std::size_t CONTINUATION_BYTES = 8;

int operand_text(Line& line, std::size_t column, const Operand& operand, const SymbolTable& symbols,
                 std::ostream& err) {
  switch (operand.kind) {
    case OPERAND_REGISTER:
      return register_name(line, column, operand.reg, operand.write, symbols);
    case OPERAND_IMMEDIATE:
      return immediate_text(line, column, operand.value, operand.size == 2);
    case OPERAND_INDIRECT: {
      // at is an absolute column in the line; the result is the distance from the start.
      std::size_t at = column + static_cast<std::size_t>(put_char(line, column, '['));
      at += static_cast<std::size_t>(register_name(line, at, operand.reg, false, symbols));
      at += static_cast<std::size_t>(put_text(line, at, operand.auto_increment ? "]+" : "]"));
      return static_cast<int>(at - column);
    }
    case OPERAND_INDEXED:
      return indexed_text(line, column, operand, symbols);
    case OPERAND_TARGET:
      return code_address_name(line, column, operand.value, symbols);
    case OPERAND_BIT:
      return bit_name(line, column, static_cast<int>(operand.value), err);
    case OPERAND_BANK:
      return put_char(line, column, HEX_DIGITS[operand.value & 0xF]);
  }
  // Reached only for a kind outside the enum; nothing is written and the column does not move.
  return 0;
}

}  // namespace

// The register number is looked up as an address in the symbol table. Without a symbol, register
// 0x30 is written as REG_30.
int register_name(Line& line, std::size_t column, unsigned reg, bool write,
                  const SymbolTable& symbols) {
  const auto name = symbols.find_symbol(reg);
  if (!name) {
    const auto number = static_cast<std::uint8_t>(reg);
    put_text(line, column, "REG_");
    return 4 + hex_bytes(line, column + 4, &number, 1);
  }
  // Registers 4 and 5 read and write different hardware: the name follows the
  // direction of the access, not the table's first name.
  if (reg == 4) return put_text(line, column, write ? "AD_Command" : "AD_Lo");
  // The fixed names for 4 and 5 replace whatever name the table holds, but only once a symbol was
  // found; without one they stay REG_04 and REG_05.
  if (reg == 5) return put_text(line, column, write ? "Watchdog_Timer" : "AD_Hi");
  return put_text(line, column, *name);
}

int bit_name(Line& line, std::size_t column, int bit, std::ostream& err) {
  if (bit > 7) err << cformat("**** Internal error, bit #:%d\n", bit);
  put_text(line, column, "BIT_0");
  // The digit goes after the fixed zero, not over it: bit 3 becomes BIT_03, hence the width of 6.
  put_char(line, column + 5, static_cast<char>('0' + bit));
  return 6;
}

// The width follows the operand's size, not its value, so a small word keeps its leading zeros.
int immediate_text(Line& line, std::size_t column, std::uint32_t value, bool word) {
  put_text(line, column, "#$");
  if (word) return 2 + hex_word(line, column + 2, value);
  const auto byte = static_cast<std::uint8_t>(value);
  return 2 + hex_bytes(line, column + 2, &byte, 1);
}

// Offset 0x12 on unnamed register 0x30 gives $12[REG_30], 11 characters. The base register takes
// its read name even when the instruction stores, because it only supplies an address.
int indexed_text(Line& line, std::size_t column, const Operand& operand,
                 const SymbolTable& symbols) {
  std::size_t at = column;
  at += static_cast<std::size_t>(put_char(line, at, '$'));
  if (operand.size == 2) {
    at += static_cast<std::size_t>(hex_word(line, at, operand.value));
  } else {
    const auto offset = static_cast<std::uint8_t>(operand.value);
    at += static_cast<std::size_t>(hex_bytes(line, at, &offset, 1));
  }
  at += static_cast<std::size_t>(put_char(line, at, '['));
  at += static_cast<std::size_t>(register_name(line, at, operand.reg, false, symbols));
  at += static_cast<std::size_t>(put_char(line, at, ']'));
  return static_cast<int>(at - column);
}

// The jump/call report uses this for its headings too, so a target has the same name there as in
// the listing.
int code_address_name(Line& line, std::size_t column, std::uint32_t address,
                      const SymbolTable& symbols) {
  if (const auto name = symbols.find_symbol(address)) return put_text(line, column, *name);
  put_char(line, column, 'L');
  return 1 + hex_address(line, column + 1, address);
}

void write_instruction(Line& line, const DecodedInstruction& instruction,
                       const SymbolTable& symbols, std::ostream& err) {
  const OpcodeEntry& row = *instruction.row;
  // An invalid opcode is listed as a single data byte, and the return skips the mnemonic and
  // operands.
  if (row.invalid()) {
    put_text(line, MNEMONIC_COLUMN, "BYTE");
    put_char(line, OPERAND_COLUMN, '$');
    hex_bytes(line, OPERAND_COLUMN + 1, &instruction.opcode, 1);
    put_text(line, REMARK_COLUMN, ";**** Invalid Op Code ****");
    return;
  }
  // A prefixed instruction whose row has no separate mnemonic keeps the plain one.
  const bool renamed = instruction.prefixed && !row.prefixed_mnemonic.empty();
  put_text(line, MNEMONIC_COLUMN, renamed ? row.prefixed_mnemonic : row.mnemonic);
  std::size_t column = OPERAND_COLUMN;
  for (std::size_t k = 0; k < instruction.operand_count; ++k) {
    // The comma counts towards the column, or the next operand would overwrite it.
    if (k > 0) column += static_cast<std::size_t>(put_char(line, column, ','));
    column +=
        static_cast<std::size_t>(operand_text(line, column, instruction.operands[k], symbols, err));
  }
}

// Both arguments are kept as references and must outlive the formatter.
InstructionFormatter::InstructionFormatter(const SymbolTable& symbols, std::ostream& err)
    : symbols_(symbols), err_(err) {}

int InstructionFormatter::format_code(const std::uint8_t* bytes, std::uint32_t address,
                                      bool show_hex, LinePool& pool) {
  // Lines from the previous call are dropped here, so the caller must have used them by now.
  pool.clear();
  // Decoding takes the pending bank and stores the new one, so it must happen exactly once per
  // listed instruction; a second call would lose the bank.
  const DecodedInstruction instruction = bank_.decode(bytes, address);
  const std::size_t total = instruction.length;

  Line& line = pool.append(static_cast<std::int32_t>(address));
  hex_address(line, 0, address);
  // The first line gets its hex whether or not show_hex is set; the flag governs only the
  // continuation.
  hex_bytes(line, HEX_COLUMN, bytes, std::min(total, FIRST_LINE_BYTES));
  write_instruction(line, instruction, symbols_, err_);

  // Only a seven-byte instruction overflows the first line's six bytes.
  if (show_hex) {
    // For a length of 7 the loop runs once, with first = 6, and writes one byte under address + 6.
    for (std::size_t first = FIRST_LINE_BYTES; first < total; first += CONTINUATION_BYTES) {
      Line& continuation = pool.append(static_cast<std::int32_t>(address + first));
      hex_bytes(continuation, HEX_COLUMN, bytes + first,
                std::min(total - first, CONTINUATION_BYTES));
    }
  }
  // This is the full length even when the seventh byte was not shown, so a caller can step to the
  // next instruction.
  return instruction.length;
}

}  // namespace ostrak
