#include "decode/instruction_formatter.h"

#include <algorithm>
#include <ostream>

#include "decode/instruction.h"
#include "driver/console.h"
#include "driver/memory.h"

namespace ostrak {

namespace {

constexpr std::size_t FIRST_LINE_BYTES = 6;
constexpr std::size_t CONTINUATION_BYTES = 8;
constexpr std::uint8_t ROMBNK = 0x10;
constexpr std::uint8_t DJNZ = 0xE0;
constexpr std::uint8_t JUMP = 0xE7;
constexpr std::uint8_t CALL = 0xEF;

// Writes the operands of one instruction left to right from the operand column.
class OperandWriter {
 public:
  OperandWriter(Line& line, const SymbolTable& symbols, std::ostream& err)
      : line_(line), symbols_(symbols), err_(err) {}

  void reg(std::uint8_t number, bool write) {
    column_ += advance(register_name(line_, column_, number, write, symbols_));
  }
  void bit(int number) { column_ += advance(bit_name(line_, column_, number, err_)); }
  void immediate(const std::uint8_t* operand, bool word) {
    column_ += advance(immediate_text(line_, column_, operand, word));
  }
  void indexed(const std::uint8_t* index_and_offset, bool long_offset) {
    column_ += advance(indexed_text(line_, column_, index_and_offset, long_offset, symbols_));
  }
  void code_address(std::uint32_t address) {
    column_ += advance(code_address_name(line_, column_, address, symbols_));
  }
  void text(std::string_view text) { column_ += advance(put_text(line_, column_, text)); }
  void separator() { column_ += advance(put_char(line_, column_, ',')); }
  void hex_digit(unsigned value) {
    column_ += advance(put_char(line_, column_, HEX_DIGITS[value & 0xF]));
  }

 private:
  static std::size_t advance(int written) { return static_cast<std::size_t>(written); }

  Line& line_;
  const SymbolTable& symbols_;
  std::ostream& err_;
  std::size_t column_ = OPERAND_COLUMN;
};

// The operand that the addressing mode shapes comes last; the registers before
// it (destination first) follow it in the instruction's bytes.
void write_mode_operands(OperandWriter& out, const Instruction& instruction) {
  const OpcodeEntry& row = *instruction.row;
  const std::uint8_t* operand = instruction.operands;
  const bool word = (row.flags & OPF_WORD_IMM) != 0;
  std::size_t shaped_bytes = 1;
  switch (row.mode()) {
    case MODE_IMMEDIATE:
      shaped_bytes = word ? 2 : 1;
      break;
    case MODE_INDEXED:
      shaped_bytes = instruction.long_offset ? 3 : 2;
      break;
    default:
      break;
  }
  if (row.operand_count == 3) {
    out.reg(operand[shaped_bytes + 1], true);
    out.separator();
    out.reg(operand[shaped_bytes], false);
    out.separator();
  } else if (row.operand_count == 2) {
    out.reg(operand[shaped_bytes], true);
    out.separator();
  }
  switch (row.mode()) {
    case MODE_DIRECT:
      // A single direct operand is written only by the rows that say so.
      out.reg(operand[0], row.operand_count == 1 ? (row.flags & OPF_DEST) != 0 : false);
      break;
    case MODE_IMMEDIATE:
      out.immediate(operand, word);
      break;
    case MODE_INDIRECT:
      out.text("[");
      out.reg(static_cast<std::uint8_t>(operand[0] & 0xFE), false);
      out.text((operand[0] & 1) != 0 ? "]+" : "]");
      break;
    default:
      out.indexed(operand, instruction.long_offset);
      break;
  }
}

}  // namespace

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
  if (reg == 5) return put_text(line, column, write ? "Watchdog_Timer" : "AD_Hi");
  return put_text(line, column, *name);
}

int bit_name(Line& line, std::size_t column, int bit, std::ostream& err) {
  if (bit > 7) err << cformat("**** Internal error, bit #:%d\n", bit);
  put_text(line, column, "BIT_0");
  put_char(line, column + 5, static_cast<char>('0' + bit));
  return 6;
}

int immediate_text(Line& line, std::size_t column, const std::uint8_t* operand, bool word) {
  put_text(line, column, "#$");
  if (word) return 2 + hex_word(line, column + 2, little_endian_word(operand));
  return 2 + hex_bytes(line, column + 2, operand, 1);
}

int indexed_text(Line& line, std::size_t column, const std::uint8_t* index_and_offset,
                 bool long_offset, const SymbolTable& symbols) {
  std::size_t at = column;
  at += static_cast<std::size_t>(put_char(line, at, '$'));
  if (long_offset) {
    at += static_cast<std::size_t>(hex_word(line, at, little_endian_word(index_and_offset + 1)));
  } else {
    at += static_cast<std::size_t>(hex_bytes(line, at, index_and_offset + 1, 1));
  }
  at += static_cast<std::size_t>(put_char(line, at, '['));
  at += static_cast<std::size_t>(
      register_name(line, at, index_and_offset[0] & 0xFEu, false, symbols));
  at += static_cast<std::size_t>(put_char(line, at, ']'));
  return static_cast<int>(at - column);
}

int code_address_name(Line& line, std::size_t column, std::uint32_t address,
                      const SymbolTable& symbols) {
  if (const auto name = symbols.find_symbol(address)) return put_text(line, column, *name);
  put_char(line, column, 'L');
  return 1 + hex_address(line, column + 1, address);
}

InstructionFormatter::InstructionFormatter(const SymbolTable& symbols, std::ostream& err)
    : symbols_(symbols), err_(err) {}

int InstructionFormatter::format_code(const std::uint8_t* bytes, std::uint32_t address,
                                      std::int32_t /*remaining*/, bool show_hex, LinePool& pool) {
  pool.clear();
  // A ROMBNK bank belongs to the very next instruction only, whatever it is.
  const int saved_bank = pending_bank_;
  pending_bank_ = -1;

  const Instruction instruction = decode_instruction(bytes);
  const OpcodeEntry& row = *instruction.row;
  const std::uint8_t opcode = instruction.opcode;
  const std::uint8_t* operand = instruction.operands;
  const auto total = static_cast<std::size_t>(instruction.total_length);

  Line& line = pool.append(static_cast<std::int32_t>(address));
  hex_address(line, 0, address);
  hex_bytes(line, HEX_COLUMN, bytes, std::min(total, FIRST_LINE_BYTES));

  if ((row.flags & OPF_INVALID) != 0) {
    put_text(line, MNEMONIC_COLUMN, "BYTE  ");
    put_char(line, OPERAND_COLUMN, '$');
    hex_bytes(line, OPERAND_COLUMN + 1, &opcode, 1);
    put_text(line, REMARK_COLUMN, ";**** Invalid Op Code ****");
  } else {
    put_text(line, MNEMONIC_COLUMN, row.name());
    if (instruction.prefixed) {
      if (const auto alternate = find_alternate(row.name())) {
        put_text(line, MNEMONIC_COLUMN, *alternate);
      }
    }
    OperandWriter out(line, symbols_, err_);
    const auto target = [&] {
      return jump_target(address, instruction.total_length, opcode, operand, saved_bank);
    };
    if (opcode == ROMBNK) {
      pending_bank_ = operand[0] & 0x0F;
      out.hex_digit(operand[0]);
    } else if ((row.flags & OPF_SHIFT) != 0) {
      out.reg(operand[1], true);
      out.separator();
      // Counts 0-15 are immediate; from 16 on the byte names the count's register.
      if (operand[0] >= 16) {
        out.reg(operand[0], false);
      } else {
        out.immediate(operand, false);
      }
    } else if (opcode == JUMP || opcode == CALL || (opcode >= 0x20 && opcode <= 0x2F) ||
               (opcode >= 0xD0 && opcode <= 0xDF)) {
      out.code_address(target());
    } else if (opcode == DJNZ) {
      out.reg(operand[0], true);
      out.separator();
      out.code_address(target());
    } else if (opcode >= 0x30 && opcode <= 0x3F) {
      out.reg(operand[0], false);
      out.separator();
      out.bit(opcode & 7);
      out.separator();
      out.code_address(target());
    } else if (row.operand_count > 0) {
      write_mode_operands(out, instruction);
    }
  }

  // Only a seven-byte instruction overflows the first line's six bytes.
  if (show_hex) {
    for (std::size_t first = FIRST_LINE_BYTES; first < total; first += CONTINUATION_BYTES) {
      Line& continuation = pool.append(static_cast<std::int32_t>(address + first));
      hex_bytes(continuation, HEX_COLUMN, bytes + first,
                std::min(total - first, CONTINUATION_BYTES));
    }
  }
  return instruction.total_length;
}

}  // namespace ostrak
