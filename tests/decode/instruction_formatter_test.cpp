/*
 * Checks the text the formatter writes for code bytes, from whole listing lines down to the single
 * operand writers. The fixture puts bytes into memory and formats one instruction into the line
 * pool; the tests then cut the mnemonic and operands out of the first pool line by column, or
 * compare the trimmed line with one built by line_with. One formatter serves all calls of a
 * fixture test and carries a ROMBNK's bank over to the next instruction, so the order of calls is
 * part of what is tested.
 */
#include "decode/instruction_formatter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "directives/symbol_table.h"
#include "image/memory.h"
#include "support/line_text.h"
#include "text/listing_lines.h"

namespace ostrak {
namespace {

using testing_support::trimmed;

using Fields = std::vector<std::pair<std::size_t, std::string>>;

// A line with each text at its column, every other column a space, as the
// listing shows it (no trailing spaces).
Line line_with(const Fields& fields) {
  Line line;
  blank_line(line);
  for (const auto& [column, text] : fields) put_text(line, column, text);
  trim_trailing_spaces(line);
  return line;
}

// GoogleTest builds a new fixture for each test, so a waiting bank or an added symbol does not
// reach the next one. The symbols and err are declared before the formatter that is constructed
// from them, because members are initialised in declaration order.
class FormatCode : public ::testing::Test {
 protected:
  FormatCode() : formatter(symbols, err) { symbols.load_predefined_symbols(); }

  void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) memory.data()[address + i] = bytes[i];
  }
  // Formats the bytes placed at the address, as the listing of a range would.
  int format(std::uint32_t address, const std::vector<std::uint8_t>& bytes, bool show_hex = true) {
    // An empty vector writes nothing, so the call formats what is already at the address; bytes of
    // earlier calls stay in memory after a shorter instruction.
    put(address, bytes);
    return formatter.format_code(memory.at(address), address, show_hex, pool);
  }
  // Lines are only as long as their last written column: pad before cutting.
  std::string padded_line() const { return pool.line(0) + std::string(LINE_WIDTH, ' '); }
  std::string operands() const {
    const std::string line = padded_line();
    // The padding guarantees a space to find, and the operand text has none of its own; with no
    // operand, column 36 is itself a space and the result is empty.
    const std::size_t end = line.find(' ', OPERAND_COLUMN);
    return line.substr(OPERAND_COLUMN, end - OPERAND_COLUMN);
  }
  // Eight columns, 27 to 34, so the expected names are padded with spaces to that width.
  std::string mnemonic() const { return padded_line().substr(MNEMONIC_COLUMN, 8); }

  SymbolTable symbols;
  std::ostringstream err;
  InstructionFormatter formatter;
  DisasmMemory memory;
  LinePool pool;
};

// The listing of one run of code, line by line: address, hex, mnemonic,
// operands and remark at their columns, nothing else on the line.
TEST_F(FormatCode, WorkedExampleLines) {
  struct Row {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
    std::string mnemonic;
    std::string operands;
    std::string remark;
  };
  // The order of the rows matters: the ROMBNK 1 at 0x0201B makes the CALL after it print L13020
  // instead of L03020, as the formatter keeps the bank from one row to the next.
  const Row rows[] = {
      {0x02000, {0xA1, 0x34, 0x12, 0x30}, "LDW", "REG_30,#$1234", ""},
      {0x02004, {0x01, 0x04}, "CLRW", "AD_Command", ""},
      {0x02006, {0xB0, 0x05, 0x40}, "LDB", "REG_40,AD_Hi", ""},
      {0x02009,
       {0xFE, 0x4F, 0x31, 0x20, 0x01, 0x36, 0x38},
       "SML3W",
       "REG_38,REG_36,$0120[REG_30]",
       ""},
      {0x02010, {0x04}, "BYTE", "$04", ";**** Invalid Op Code ****"},
      {0x02013, {0xD7, 0xF0}, "JNE", "L02005", ""},
      {0x02015, {0x37, 0x30, 0x10}, "JNB", "REG_30,BIT_07,L02028", ""},
      {0x02018, {0xE0, 0x40, 0xFD}, "DJNZ", "REG_40,L02018", ""},
      {0x0201B, {0x10, 0x01}, "ROMBNK", "1", ""},
      {0x0201D, {0xEF, 0x00, 0x10}, "CALL", "L13020", ""},
      {0x02020, {0xFE, 0xCA, 0x24}, "PUSHALT", "[REG_24]", ""},
      {0x02023, {0x08, 0x03, 0x40}, "SHRW", "REG_40,#$03", ""},
      {0x02026, {0x08, 0x42, 0x40}, "SHRW", "REG_40,REG_42", ""},
      {0x02029, {0x2C, 0x10}, "SCALL", "L01C3B", ""},
      {0x02033, {0xCB, 0x23, 0x10, 0x20}, "PUSHW", "$2010[Alt_Stack]", ""},
  };
  for (const Row& row : rows) put(row.address, row.bytes);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mnemonic + " at " + std::to_string(row.address));
    const int length = formatter.format_code(memory.at(row.address), row.address, true, pool);
    EXPECT_EQ(length, static_cast<int>(row.bytes.size()));
    Line address;
    hex_address(address, 0, row.address);
    Line hex;
    // The first line shows at most six bytes; a seventh goes to a second line.
    hex_bytes(hex, 0, row.bytes.data(), std::min<std::size_t>(row.bytes.size(), 6));
    // These are the values of HEX_COLUMN, MNEMONIC_COLUMN, OPERAND_COLUMN and REMARK_COLUMN, so a
    // change of the layout has to be repeated here.
    Fields fields = {{0, address}, {7, hex}, {27, row.mnemonic}, {36, row.operands}};
    if (!row.remark.empty()) fields.emplace_back(42, row.remark);
    EXPECT_EQ(trimmed(pool.line(0)), line_with(fields));
    EXPECT_EQ(pool.line_addr(0), static_cast<std::int32_t>(row.address));
    if (row.bytes.size() == 7) {
      ASSERT_EQ(pool.count(), 2u);
      EXPECT_EQ(trimmed(pool.line(1)), line_with({{7, "38"}}));
      // The continuation line has the address of its own byte: 0x02009 + 6.
      EXPECT_EQ(pool.line_addr(1), 0x0200F);
    } else {
      EXPECT_EQ(pool.count(), 1u);
    }
  }
}

TEST_F(FormatCode, OperandsByModeAndRule) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string mnemonic;
    std::string operands;
  };
  // Outside the jumps, operands print in reverse of their byte order, destination first: A0 04 05
  // gives register 5, then register 4. Those two registers have different names for reading and
  // writing. A shift count below 16 is immediate, from 16 on it is a register number. The ROMBNK
  // case leaves bank 3 waiting for the SJMP case after it, which ignores it; a CALL or JUMP in
  // that place would print a target in bank 3.
  const Case cases[] = {
      {"alternate-stack POPW", {0xFE, 0xCC, 0x30}, "POPALT  ", "REG_30"},
      {"alternate-stack RET", {0xFE, 0xF0}, "RETALT  ", ""},
      {"alternate-stack PUSHP fills eight columns", {0xFE, 0xF2}, "PUSHPALT", ""},
      {"signed divide", {0xFE, 0x9C, 0x30, 0x32}, "SDIVB   ", "REG_32,REG_30"},
      {"no operand", {0xF0}, "RET     ", ""},
      {"SKP reads its register", {0x00, 0x04}, "SKP     ", "AD_Lo"},
      {"INCB writes its register", {0x17, 0x04}, "INCB    ", "AD_Command"},
      {"CLRW writes register 5", {0x01, 0x05}, "CLRW    ", "Watchdog_Timer"},
      {"register 5 written, register 4 read",
       {0xA0, 0x04, 0x05},
       "LDW     ",
       "Watchdog_Timer,AD_Lo"},
      {"register 4 written, register 5 read", {0xB0, 0x05, 0x04}, "LDB     ", "AD_Command,AD_Hi"},
      {"unnamed high registers", {0xA0, 0x80, 0xFF}, "LDW     ", "REG_FF,REG_80"},
      {"three direct operands: the first is written",
       {0x44, 0x04, 0x05, 0x04},
       "AD3W    ",
       "AD_Command,AD_Hi,AD_Lo"},
      {"byte immediate", {0xB1, 0x7F, 0x40}, "LDB     ", "REG_40,#$7F"},
      {"word immediate, three operands",
       {0x45, 0x34, 0x12, 0x30, 0x32},
       "AD3W    ",
       "REG_32,REG_30,#$1234"},
      {"byte immediate, three operands",
       {0x55, 0x34, 0x30, 0x32},
       "AD3B    ",
       "REG_32,REG_30,#$34"},
      {"immediate PUSHW", {0xC9, 0x34, 0x12}, "PUSHW   ", "#$1234"},
      {"indirect", {0xA2, 0x30, 0x40}, "LDW     ", "REG_40,[REG_30]"},
      {"indirect with auto-increment", {0xA2, 0x31, 0x40}, "LDW     ", "REG_40,[REG_30]+"},
      {"indirect, three operands", {0x46, 0x31, 0x32, 0x34}, "AD3W    ", "REG_34,REG_32,[REG_30]+"},
      {"indexed, short offset", {0xA3, 0x30, 0x10, 0x40}, "LDW     ", "REG_40,$10[REG_30]"},
      {"indexed, long offset", {0xA3, 0x31, 0x34, 0x12, 0x40}, "LDW     ", "REG_40,$1234[REG_30]"},
      {"indexed, three operands",
       {0x47, 0x30, 0x10, 0x32, 0x34},
       "AD3W    ",
       "REG_34,REG_32,$10[REG_30]"},
      {"indexed POPW", {0xCF, 0x22, 0x10}, "POPW    ", "$10[Alt_Stack]"},
      {"shift count 15 is immediate", {0x08, 0x0F, 0x40}, "SHRW    ", "REG_40,#$0F"},
      {"shift count 16 names a register",
       {0x09, 0x10, 0x40},
       "SHLW    ",
       "REG_40,HSO_Int_Pending_1"},
      {"shift count 0x3C names a register", {0x1A, 0x3C, 0x04}, "ASRB    ", "AD_Command,REG_3C"},
      {"NORM is two plain registers", {0x0F, 0x08, 0x40}, "NORM    ", "REG_40,Interrupt_Mask"},
      {"ROMBNK ignores the high bits", {0x10, 0xF3}, "ROMBNK  ", "3"},
      {"SJMP to itself", {0x27, 0xFE}, "SJMP    ", "L42100"},
      {"JB with bit 0", {0x38, 0x22, 0x00}, "JB      ", "Alt_Stack,BIT_00,L42103"},
      {"alternate-stack SCALL", {0xFE, 0x28, 0x00}, "SCALLALT", "L42103"},
      {"alternate-stack CALL", {0xFE, 0xEF, 0x00, 0x00}, "CALLALT ", "L42104"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every target in the table is relative to 0x42100: the CALLALT case has four bytes and offset
    // 0, hence L42104.
    const int length = format(0x42100, c.bytes);
    EXPECT_EQ(length, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(mnemonic(), c.mnemonic);
    EXPECT_EQ(operands(), c.operands);
  }
  EXPECT_EQ(err.str(), "");

  // Before an opcode that takes no prefix, 0xFE is the one-byte SIGN.
  EXPECT_EQ(format(0x42100, {0xFE, 0xC9, 0x34, 0x12}), 1);
  EXPECT_EQ(trimmed(pool.line(0)), line_with({{0, "42100"}, {7, "FE"}, {27, "SIGN"}}));
}

// Only a seven-byte instruction with hex shown takes a continuation line.
TEST_F(FormatCode, ContinuationLineOnlyForSevenBytesWithHex) {
  EXPECT_EQ(format(0x02000, {0xFE, 0x4F, 0x30, 0x20, 0x36, 0x38}), 6);
  EXPECT_EQ(pool.count(), 1u);

  const std::vector<std::uint8_t> seven = {0xFE, 0x4F, 0x31, 0x20, 0x01, 0x36, 0x38};
  EXPECT_EQ(format(0x02009, seven, false), 7);
  ASSERT_EQ(pool.count(), 1u);
  // Without show_hex the continuation line goes, but not the hex itself: six bytes take columns 7
  // to 18 and the seventh, 38, is left out. Dropping the first 20 columns is the work of
  // write_line.
  EXPECT_EQ(pool.line(0).substr(7, 13), "FE4F31200136 ");
}

// A range's end does not cut an instruction: it is decoded whole.
TEST_F(FormatCode, InstructionRunningPastItsRangeIsDecodedWhole) {
  put(0x2000, {0xE7, 0x00, 0x10});
  EXPECT_EQ(formatter.format_code(memory.at(0x2000), 0x2000, true, pool), 3);
  EXPECT_EQ(operands(), "L03003");
}

TEST_F(FormatCode, RombankBankGoesToTheVeryNextInstructionOnly) {
  // ROMBNK 8 at 0x22000 and JUMP at 0x22002, then ROMBNK 8 at 0x22005, LDW at 0x22007 and JUMP at
  // 0x2200A. Each JUMP has offset 0, so its target is the address after it, in bank 8 if the bank
  // applies and in bank 2 if not.
  put(0x22000, {0x10, 0x08, 0xE7, 0x00, 0x00, 0x10, 0x08, 0xA0, 0x30, 0x32, 0xE7, 0x00, 0x00});
  format(0x22000, {});
  format(0x22002, {});
  EXPECT_EQ(operands(), "L82005");
  format(0x22002, {});  // the bank went to the first JUMP only
  EXPECT_EQ(operands(), "L22005");

  format(0x22005, {});
  format(0x22007, {});  // LDW takes the bank and drops it
  format(0x2200A, {});
  EXPECT_EQ(operands(), "L2200D");
}

TEST_F(FormatCode, UserSymbolsNameRegistersAndTargets) {
  ASSERT_EQ(symbols.add_symbol("Rpm", 0x80), 0);
  ASSERT_EQ(symbols.add_symbol("Main_Loop", 0x12000), 0);
  ASSERT_EQ(symbols.add_symbol("Other", 0x04), 0);  // registers 4 and 5 keep their fixed names
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string operands;
  };
  // Bit 0 of 81 is a mode flag, auto-increment or long offset, and not part of the register
  // number, so both cases name register 0x80.
  const Case cases[] = {
      {{0xA0, 0x80, 0x80}, "Rpm,Rpm"},
      {{0xA2, 0x81, 0x80}, "Rpm,[Rpm]+"},
      {{0xA3, 0x81, 0x00, 0x01, 0x80}, "Rpm,$0100[Rpm]"},
      {{0x08, 0x80, 0x80}, "Rpm,Rpm"},
      {{0xA0, 0x04, 0x04}, "AD_Command,AD_Lo"},
      {{0x27, 0xFE}, "L02000"},  // a name in bank 1 does not answer for bank 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operands);
    format(0x2000, c.bytes);
    EXPECT_EQ(operands(), c.operands);
  }
  // The jump ends at 0x12000 and has offset 0, so it leads to the exact address of Main_Loop, bank
  // included.
  put(0x11FFD, {0xE7, 0x00, 0x00});
  format(0x11FFD, {});
  EXPECT_EQ(operands(), "Main_Loop");
}

TEST(OperandWriters, WriteAtTheColumnAndReturnTheirLength) {
  SymbolTable symbols;
  symbols.load_predefined_symbols();
  std::ostringstream err;
  Line line;
  blank_line(line);
  Operand indexed{};
  indexed.kind = OPERAND_INDEXED;
  indexed.reg = 0x30;
  indexed.size = 2;
  indexed.value = 0xABCD;
  EXPECT_EQ(register_name(line, 10, 0x3A, false, symbols), 6);
  EXPECT_EQ(line.substr(10, 6), "REG_3A");
  // Column 100 is past the 80 columns of a fresh line, so the writer has to grow it; the check
  // below accepts a line that ends right after the name.
  EXPECT_EQ(register_name(line, 100, 0x20, false, symbols), 5);
  EXPECT_EQ(line.substr(100, 5), "Stack");
  EXPECT_TRUE(line.size() == 105 || line[105] == ' ');
  EXPECT_EQ(immediate_text(line, 20, 0xABCD, true), 6);
  EXPECT_EQ(line.substr(20, 6), "#$ABCD");
  EXPECT_EQ(immediate_text(line, 30, 0xCD, false), 4);
  EXPECT_EQ(line.substr(30, 4), "#$CD");
  EXPECT_EQ(indexed_text(line, 40, indexed, symbols), 13);
  EXPECT_EQ(line.substr(40, 14), "$ABCD[REG_30] ");
  EXPECT_EQ(code_address_name(line, 60, 0x8200F, symbols), 6);
  EXPECT_EQ(line.substr(60, 6), "L8200F");
  // Address 0x100 has a predefined name, which replaces the L and five digits.
  EXPECT_EQ(code_address_name(line, 70, 0x100, symbols), 4);
  EXPECT_EQ(line.substr(70, 5), "Zero ");
  EXPECT_EQ(bit_name(line, 80, 3, err), 6);
  EXPECT_EQ(line.substr(80, 6), "BIT_03");
  EXPECT_EQ(err.str(), "");

  // A bit above 7 is reported and still written.
  EXPECT_EQ(bit_name(line, 80, 8, err), 6);
  EXPECT_EQ(line.substr(80, 6), "BIT_08");
  EXPECT_EQ(err.str(), "**** Internal error, bit #:8\n");
}

}  // namespace
}  // namespace ostrak
