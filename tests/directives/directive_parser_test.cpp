/*
 * Pins down how DirectiveParser turns fixed-column text into rows of the command, symbol, comment
 * and bank tables, and the exact messages it writes on bad input. Tests either hand over a single
 * line with a chosen number or read a whole text through a stream, which numbers its pieces from
 * 1. Failures come in three strengths: a warning that keeps the command, a -1 that rejects the
 * line, and a FatalError that ends the run. The parser, its tables and the error stream are shared
 * within one test, so loops that compare messages or entry positions reset them between cases.
 */
#include "directives/directive_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "text/console.h"

namespace ostrak {
namespace {

// Flattens the parameters so that one comparison covers every field and a failure prints them
// together.
std::array<std::int32_t, 5> fields(const TableParams& p) {
  return {p.cols, p.rows, p.entry_bytes, p.scale, p.sign};
}

// Fields in column order: rows, x_bytes, y_bytes, x_scale, y_scale, x_sign, y_sign.
std::array<std::int32_t, 7> fields(const FunctionParams& p) {
  return {p.rows, p.x_bytes, p.y_bytes, p.x_scale, p.y_scale, p.x_sign, p.y_sign};
}

// Each test gets a fresh instance. The parser is declared last, so the tables and the stream it is
// given exist before it and outlive it.
class DirectiveParserTest : public ::testing::Test {
 protected:
  // The symbol table is therefore not empty at the start, and size checks count from
  // predefined_symbols.size().
  void SetUp() override { symbols.load_predefined_symbols(); }

  // The number is simply what the caller passes. It ends up in the stored entry and in sign
  // warnings, and nothing advances it between calls.
  int parse(std::string_view text, int number = 1) {
    std::string line(text);
    return parser.parse_directive(line, number);
  }
  // Gives 0 when the text is read through and -1 at the first rejected line. Line numbers start
  // over with each call, but the tables keep what earlier calls stored.
  int read(const std::string& text) {
    std::istringstream in(text);
    return parser.read_directive_file(in);
  }

  CommandTable commands;
  SymbolTable symbols;
  CommentStore comments;
  BankTable banks;
  std::ostringstream err;
  DirectiveParser parser{commands, symbols, comments, banks, err};
};

TEST_F(DirectiveParserTest, WorkedExampleFillsEveryTable) {
  const std::string file =
      "bank8       00000\n"
      "code        82000\n"
      "label       82010 Main_Loop\n"
      "commentl    82000 Reset entry\n"
      "comment     82003 ;wait\n"
      "table       83000 04,02,01,00,0\n"
      "function    83010 03,01,02,00,04,0,1\n";
  ASSERT_EQ(read(file), 0);
  EXPECT_EQ(err.str(), "");

  // Banks without a line hold -1, because 0 is a real offset, as bank 8 shows here.
  for (int bank = 0; bank < BANK_COUNT; ++bank) {
    EXPECT_EQ(banks.offsets[static_cast<std::size_t>(bank)], bank == 8 ? 0 : -1) << bank;
  }

  const auto& entries = commands.entries();
  // Seven lines give three entries, since bank, label and comment lines go to their own tables.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, CMD_CODE);
  EXPECT_EQ(entries[0].number, 2);
  EXPECT_EQ(entries[0].start, 0x82000);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(entries[0].params));

  EXPECT_EQ(entries[1].kind, CMD_TABLE);
  EXPECT_EQ(entries[1].number, 6);
  EXPECT_EQ(entries[1].start, 0x83000);
  ASSERT_TRUE(std::holds_alternative<TableParams>(entries[1].params));
  EXPECT_EQ(fields(std::get<TableParams>(entries[1].params)),
            (std::array<std::int32_t, 5>{4, 2, 1, 0, 0}));

  EXPECT_EQ(entries[2].kind, CMD_FUNCTION);
  EXPECT_EQ(entries[2].number, 7);
  EXPECT_EQ(entries[2].start, 0x83010);
  ASSERT_TRUE(std::holds_alternative<FunctionParams>(entries[2].params));
  // The line reads 03,01,02,00,04,0,1, the same order that fields() uses, so the two can be
  // compared column by column.
  EXPECT_EQ(fields(std::get<FunctionParams>(entries[2].params)),
            (std::array<std::int32_t, 7>{3, 1, 2, 0, 4, 0, 1}));

  EXPECT_EQ(symbols.size(), predefined_symbols.size() + 1);
  EXPECT_EQ(symbols.find_symbol(0x82010), "Main_Loop");

  const auto& rows = comments.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].address, 0x82000u);
  EXPECT_EQ(rows[0].placement, COMMENT_LINE);
  EXPECT_EQ(rows[0].text, ";Reset entry");
  EXPECT_EQ(rows[1].address, 0x82003u);
  EXPECT_EQ(rows[1].placement, COMMENT_TRAILING);
  EXPECT_EQ(rows[1].text, ";wait");
}

// The built-in origin is set without adding a command row. A later org line replaces it, and its
// hex digits may mix upper and lower case.
TEST_F(DirectiveParserTest, BuiltInOriginIsOverriddenByTheFile) {
  parser.load_predefined_commands();
  EXPECT_EQ(parser.origin(), 0x2000u);
  EXPECT_EQ(commands.size(), 0u);
  EXPECT_EQ(parse("org         1aB2f"), 0);
  EXPECT_EQ(parser.origin(), 0x1AB2Fu);
  EXPECT_EQ(err.str(), "");
}

TEST_F(DirectiveParserTest, RegionKeywordsAndTheirKinds) {
  const std::vector<std::pair<std::string_view, CommandKind>> cases = {
      {"ignore      00000", CMD_IGNORE},
      {"hex         0ffff", CMD_HEX},
      {"bytes       12345", CMD_BYTE},
      {"byte        ABCDE", CMD_BYTE},
      {"words       fffff", CMD_WORD},
      {"word        0a0A0", CMD_WORD},
      {"ascii       40000", CMD_ASCII},
      // Anything after the address of a region command is ignored.
      {"code        82000 ; entry point, 12 34", CMD_CODE},
  };
  // Matched to the cases by index, so a new keyword line needs its address added at the same
  // position.
  const std::array<std::int32_t, 8> starts = {0x00000, 0x0FFFF, 0x12345, 0xABCDE,
                                              0xFFFFF, 0x0A0A0, 0x40000, 0x82000};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Numbers start at 10 so that an entry storing its table index instead of the given number
    // would fail.
    EXPECT_EQ(parse(cases[i].first, static_cast<int>(i) + 10), 0) << cases[i].first;
  }
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(commands.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const CommandEntry& entry = commands.entries()[i];
    EXPECT_EQ(entry.kind, cases[i].second) << cases[i].first;
    EXPECT_EQ(entry.start, starts[i]) << cases[i].first;
    EXPECT_EQ(entry.number, static_cast<int>(i) + 10) << cases[i].first;
  }
}

// Blank lines and lines with a comment mark in column 0 succeed without a message and without a
// row.
TEST_F(DirectiveParserTest, IgnoredLines) {
  for (const std::string_view line :
       {"", " \t \r\n", ";code        82000", "//code        82000", ";", "//"}) {
    EXPECT_EQ(parse(line), 0) << '"' << line << '"';
  }
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(commands.size(), 0u);
}

// One rejected line with its outcome. The message is the whole text left in the error stream, line
// feed included, and where it quotes the line the trailing white space is already gone.
struct BadLine {
  std::string_view line;
  int result;  // 0 for a line that ends the run
  std::string_view message;
};

TEST_F(DirectiveParserTest, MalformedLinesAndTheirMessages) {
  // A line needs 17 characters to reach the end of its address, so "org         0200" with 16 is
  // too short. A table line of 24 characters is also too short, while one of 26 passes that check
  // and fails on the blank read for a missing digit. Bank characters run from '0' to '?': '/' lies
  // one below and 'A' is 17 above '0'.
  const std::vector<BadLine> cases = {
      {"org         0200", -1, "**** Command too short: org         0200\n"},
      {"code        0200  \t\r\n", -1, "**** Command too short: code        0200\n"},
      // Only column 0 makes a comment line.
      {" ;a comment line", -1, "**** Command too short:  ;a comment line\n"},
      {"code        0g000", -1, "Illegal hex char: g\n"},
      {"code        02 00", -1, "Illegal hex char:  \n"},
      {"org         0200G", -1, "Illegal hex char: G\n"},
      {"CODE        82000", -1, "Unknown command: CODE        82000\n"},
      {"Label       82000 Name", -1, "Unknown command: Label       82000 Name\n"},
      {"codes       82000", -1, "Unknown command: codes       82000\n"},
      {"bank10      00000", -1, "Unknown command: bank10      00000\n"},
      {"bank1       0000z", -1, "Illegal hex char: z\n"},
      {"bankA       00000", 0, "Invalid Bank #: 'A'\n"},
      {"bank/       00000", 0, "Invalid Bank #: '/'\n"},
      // The address is checked before the length of a label or comment line.
      {"label       8201x", -1, "Illegal hex char: x\n"},
      {"label       82010", 0, "Command too short: label       82010\n"},
      {"label       82010 ", 0, "Command too short: label       82010\n"},
      {"comment     82010", 0, "Command too short: comment     82010\n"},
      {"commentl    82010\t", 0, "Command too short: commentl    82010\n"},
      {"table       83000 04,02,", -1, "**** Command too short: table       83000 04,02,\n"},
      {"function    83000 04,02,", -1, "**** Command too short: function    83000 04,02,\n"},
      {"table       8300. 04,02,01,00,0", -1, "Illegal hex char: .\n"},
      {"table       83000 04, 2,01,00,0", -1, "Illegal dec char:  \n"},
      {"table       83000 04,02,0x,00,0", -1, "Illegal dec char: x\n"},
      {"table       83000 04,02,01,-a,0", -1, "Illegal dec char: a\n"},
      {"table       83000 04,02,01,+ ,0", -1, "Illegal dec char:  \n"},
      {"function    83010 03,01,02,0 ,04,0,1", -1, "Illegal dec char:  \n"},
      {"function    83010 03,01,02,00,*4,0,1", -1, "Illegal dec char: *\n"},
      // Missing number fields of a short line read as blanks.
      {"table       83000 04,02,01", -1, "Illegal dec char:  \n"},
      {"table       83000 04,02,01,0", -1, "Illegal dec char:  \n"},
      {"function    83010 03,01,02,00", -1, "Illegal dec char:  \n"},
  };
  for (const BadLine& c : cases) {
    // The stream collects text across calls, so it is emptied to leave only this line's message.
    err.str("");
    std::string line(c.line);
    if (c.result == 0) {
      EXPECT_THROW(parser.parse_directive(line, 4), FatalError) << c.line;
    } else {
      // The number 4 shows up in none of the messages. The note naming the line is added by
      // read_directive_file, not here.
      EXPECT_EQ(parser.parse_directive(line, 4), c.result) << c.line;
    }
    EXPECT_EQ(err.str(), c.message) << c.line;
  }
  // A rejected line leaves nothing behind, even when its address and first parameters were valid
  // and only a later column failed.
  EXPECT_EQ(commands.size(), 0u);
  EXPECT_EQ(comments.rows().size(), 0u);
  EXPECT_EQ(symbols.size(), predefined_symbols.size());
  for (const std::int32_t offset : banks.offsets) EXPECT_EQ(offset, -1);
}

// The bank is the character's distance from '0', which makes ':' bank 10 and '?' bank 15. The
// offset is hex like other addresses.
TEST_F(DirectiveParserTest, BankCharacters) {
  const std::vector<std::pair<std::string_view, std::size_t>> cases = {
      {"bank0       00000", 0},  {"bank9       12345", 9},  {"bank:       0E000", 10},
      {"bank?       fffff", 15}, {"bank?       00001", 15},  // the last line for a bank wins
  };
  for (const auto& [line, bank] : cases) EXPECT_EQ(parse(line), 0) << line;
  EXPECT_EQ(err.str(), "");
  // Bank 15 ends at 1 because the second "bank?" line overwrote 0xFFFFF.
  const std::array<std::int32_t, BANK_COUNT> expected = {0,  -1,      -1,     -1, -1, -1, -1, -1,
                                                         -1, 0x12345, 0xE000, -1, -1, -1, -1, 1};
  EXPECT_EQ(banks.offsets, expected);
  EXPECT_EQ(commands.size(), 0u);
}

// A number field is two characters, either two digits or a sign and one digit, so values run from
// -9 to 99. The parser does not judge whether they make sense: -5 rows are stored as given. Text
// behind the sign column is ignored.
TEST_F(DirectiveParserTest, TableParameters) {
  const std::vector<std::pair<std::string_view, std::array<std::int32_t, 5>>> cases = {
      {"table       83000 04,02,01,00,0", {4, 2, 1, 0, 0}},
      {"table       83000 16,99,02,+7,1", {16, 99, 2, 7, 1}},
      {"table       83000 01,-5,02,-9,1 trailing words", {1, -5, 2, -9, 1}},
      {"table       83000 01,+0,-0,07,1", {1, 0, 0, 7, 1}},
  };
  for (const auto& [line, expected] : cases) {
    // Emptied for each case so that entry 0 belongs to the current line.
    commands = CommandTable();
    ASSERT_EQ(parse(line), 0) << line;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(fields(std::get<TableParams>(commands.entries()[0].params)), expected) << line;
  }
  EXPECT_EQ(err.str(), "");
}

// Follows the column order of the text, so -3,+5 in the second case are x_scale and y_scale, and
// 1,0 are x_sign and y_sign.
TEST_F(DirectiveParserTest, FunctionParameters) {
  const std::vector<std::pair<std::string_view, std::array<std::int32_t, 7>>> cases = {
      {"function    83010 03,01,02,00,04,0,1", {3, 1, 2, 0, 4, 0, 1}},
      {"function    83010 99,02,01,-3,+5,1,0", {99, 2, 1, -3, 5, 1, 0}},
      {"function    83010 -1,01,01,09,99,1,1", {-1, 1, 1, 9, 99, 1, 1}},
  };
  for (const auto& [line, expected] : cases) {
    commands = CommandTable();
    ASSERT_EQ(parse(line), 0) << line;
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(fields(std::get<FunctionParams>(commands.entries()[0].params)), expected) << line;
  }
  EXPECT_EQ(err.str(), "");
}

// Expected outcome of a line whose sign column is wrong or absent. The other parameters are the
// same in all cases and are written out in the test.
struct SignCase {
  std::string_view line;
  std::string_view warnings;
  std::int32_t x_sign;  // the table's sign for a table line
  // Not compared for table lines, which have a single sign.
  std::int32_t y_sign;
};

// A bad or missing sign column is only a warning: the command is kept with sign 0.
TEST_F(DirectiveParserTest, SignWarningsKeepTheCommand) {
  // The sign column takes a digit 0 or 1, so a '-' there is refused. When a function line lacks
  // both signs, each gets its own warning, x before y, and a bad x sign does not stop the y sign
  // from being read.
  const std::vector<SignCase> cases = {
      {"table       83000 04,02,01,00,2", "**** ERROR invalid sign param, command #: 21\n", 0, 0},
      {"table       83000 04,02,01,00,-", "**** ERROR invalid sign param, command #: 21\n", 0, 0},
      {"table       83000 04,02,01,00", "**** ERROR invalid sign param, command #: 21\n", 0, 0},
      {"function    83010 03,01,02,00,04,x,1", "**** ERROR invalid x-sign, command #: 21\n", 0, 1},
      {"function    83010 03,01,02,00,04,1,y", "**** ERROR invalid y-sign, command #: 21\n", 1, 0},
      {"function    83010 03,01,02,00,04,1", "**** ERROR invalid y-sign, command #: 21\n", 1, 0},
      {"function    83010 03,01,02,00,04",
       "**** ERROR invalid x-sign, command #: 21\n**** ERROR invalid y-sign, command #: 21\n", 0,
       0},
  };
  for (const SignCase& c : cases) {
    err.str("");
    commands = CommandTable();
    ASSERT_EQ(parse(c.line, 21), 0) << c.line;
    EXPECT_EQ(err.str(), c.warnings) << c.line;
    ASSERT_EQ(commands.size(), 1u) << c.line;
    const CommandEntry& entry = commands.entries()[0];
    EXPECT_EQ(entry.number, 21);
    // get_if gives null when the entry holds other parameters, which selects the function branch.
    if (const auto* table = std::get_if<TableParams>(&entry.params)) {
      EXPECT_EQ(entry.kind, CMD_TABLE);
      EXPECT_EQ(fields(*table), (std::array<std::int32_t, 5>{4, 2, 1, 0, c.x_sign})) << c.line;
    } else {
      EXPECT_EQ(entry.kind, CMD_FUNCTION);
      ASSERT_TRUE(std::holds_alternative<FunctionParams>(entry.params));
      EXPECT_EQ(fields(std::get<FunctionParams>(entry.params)),
                (std::array<std::int32_t, 7>{3, 1, 2, 0, 4, c.x_sign, c.y_sign}))
          << c.line;
    }
  }
}

// The name starts one blank after the address and ends at the next blank. A tab does not end it,
// and a second blank right after the first leaves an empty name.
TEST_F(DirectiveParserTest, LabelNames) {
  const std::string name33(33, 'n');
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"label       82010 Main_Loop  and more words", "Main_Loop"},
      {"label       82011  Only_a_blank_before", ""},
      {"label       82012 Tab\tinside", "Tab\tinside"},
      {"label       82013 " + name33, name33},
      {"label       82014 Trailing   \r\n", "Trailing"},
  };
  for (const auto& [line, name] : cases) EXPECT_EQ(parse(line), 0) << line;
  EXPECT_EQ(err.str(), "");
  for (std::uint32_t i = 0; i < cases.size(); ++i) {
    // The label with the empty name is found as "", which differs from finding no label, so this
    // also proves that it was stored.
    EXPECT_EQ(symbols.find_symbol(0x82010 + i), cases[i].second) << cases[i].first;
  }
  EXPECT_EQ(commands.size(), 0u);
}

// One character above the longest accepted name. The -12 in the message is the code add_symbol
// returns for a name that is too long, and the table stays as it was.
TEST_F(DirectiveParserTest, LabelNameOfThirtyFourCharactersEndsTheRun) {
  EXPECT_THROW(parse("label       82010 " + std::string(34, 'n')), FatalError);
  EXPECT_EQ(err.str(), "Add Label error: -12\n");
  EXPECT_EQ(symbols.size(), predefined_symbols.size());
}

// The 38 predefined names take rows as well, so 1962 labels bring the table to 2000. The next one
// is refused with add_symbol's code for a full table, -11.
TEST_F(DirectiveParserTest, SymbolTableHoldsNineteenSixtyTwoLabels) {
  for (int i = 0; i < 1962; ++i) {
    ASSERT_EQ(parse(cformat("label       %05X L%d", 0x82000 + i, i)), 0) << i;
  }
  EXPECT_EQ(symbols.size(), SYMBOL_CAPACITY);
  EXPECT_EQ(symbols.find_symbol(0x82000 + 1961), "L1961");
  EXPECT_THROW(parse("label       90000 One_Too_Many"), FatalError);
  EXPECT_EQ(err.str(), "Add Label error: -11\n");
}

TEST_F(DirectiveParserTest, CommentTexts) {
  // The 18 columns before the text and these 181 characters make 199, the most that one piece of a
  // file can hold.
  const std::string longest(181, 'c');
  // The text begins one blank after the address. A semicolon is put in front unless the text
  // already starts with one, and further leading blanks are kept behind it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"comment     82003 ;wait", ";wait"},
      {"commentl    82000 Reset entry", ";Reset entry"},
      {"comment     82004  leading blank kept", "; leading blank kept"},
      {"comment     82005 ;;twice", ";;twice"},
      {"commentl    82006 " + longest, ";" + longest},
  };
  for (const auto& [line, text] : cases) EXPECT_EQ(parse(line), 0) << line;
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(comments.rows().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(comments.rows()[i].text, cases[i].second);
    // Sequence numbers count stored comments from 1.
    EXPECT_EQ(comments.rows()[i].sequence, i + 1);
  }
  EXPECT_EQ(comments.rows()[4].text.size(), 182u);
  EXPECT_EQ(commands.size(), 0u);
}

// Comments and labels take no row of the command table, and each table
// refuses only its own overflow.
TEST_F(DirectiveParserTest, CommandAndCommentCapacities) {
  // Fills the command table exactly. The step of 16 still fits five hex digits, since 9999 * 16 is
  // 0x270F0.
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(parse(cformat("byte        %05X", i * 16), i + 1), 0) << i;
  }
  // The command table is already full here, so these lines and the label below show that neither
  // kind is held up by it.
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(parse(cformat("comment     %05X x", i)), 0) << i;
  }
  EXPECT_EQ(parse("label       80000 Still_Fits"), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(commands.size(), COMMAND_CAPACITY);
  EXPECT_EQ(comments.rows().size(), COMMENT_CAPACITY);

  // The full table is checked before the keyword: an unknown one is refused too.
  for (const std::string_view line : {"code        90000", "bogus       90000"}) {
    err.str("");
    EXPECT_THROW(parse(line), FatalError) << line;
    EXPECT_EQ(err.str(), "****ERROR, Too many commands\n") << line;
  }
  err.str("");
  // A comment line gets past the full command table and is refused by the comment table, as its
  // different message shows.
  EXPECT_THROW(parse("commentl    90000 one too many"), FatalError);
  EXPECT_EQ(err.str(), "****ERROR, too many comments\n");
  // The refused lines changed neither count.
  EXPECT_EQ(commands.size(), COMMAND_CAPACITY);
  EXPECT_EQ(comments.rows().size(), COMMENT_CAPACITY);
}

// --- Reading the file in pieces -------------------------------------------

TEST_F(DirectiveParserTest, ErrorLineNamesTheLineNumber) {
  EXPECT_EQ(read("code        82000\n;c\n\n//x\n  \t\nbogus       82000\nbyte        83000\n"), -1);
  EXPECT_EQ(err.str(),
            "Unknown command: bogus       82000\n**** Error at line #6 in directive file\n");
  ASSERT_EQ(commands.size(), 1u);  // reading stops at the failing line
}

TEST_F(DirectiveParserTest, FatalLineWritesNoLineNumber) {
  // The exception leaves the reader before it can add the note with the line number, so only the
  // bank message appears.
  EXPECT_THROW(read("\n\nbankZ       00000\n"), FatalError);
  EXPECT_EQ(err.str(), "Invalid Bank #: 'Z'\n");
}

TEST_F(DirectiveParserTest, LongLinesAreReadInPiecesOf199) {
  std::string line199 = "code        82000";
  // The 17 characters of the command are filled up with blanks to one full piece.
  line199.resize(199, ' ');
  // 199 characters and the line feed: the line feed alone is the second piece.
  EXPECT_EQ(read(line199 + "\nxx\n"), -1);
  // Numbers count pieces, not lines of the file: the command is 1, its leftover line feed is 2 and
  // "xx" is 3.
  EXPECT_EQ(err.str(), "**** Command too short: xx\n**** Error at line #3 in directive file\n");

  err.str("");
  std::string line200 = "code        82000";
  line200.resize(199, ' ');
  // Here the 200th character starts the second piece, so "Z" is parsed alone and fails as number
  // 2.
  EXPECT_EQ(read(line200 + "Z\n"), -1);
  EXPECT_EQ(err.str(), "**** Command too short: Z\n**** Error at line #2 in directive file\n");

  // A 250-character line: the second piece is parsed as a line of its own.
  err.str("");
  // The two reads above each stored a code command before failing, which would shift the entries
  // checked below.
  commands = CommandTable();
  std::string line250 = "code        82000";
  line250.resize(199, ' ');
  line250 += "byte        84000";
  // The second piece has 51 characters: 17 for the byte command and 34 of filler, which is ignored
  // behind the address.
  line250.resize(250, 'x');
  EXPECT_EQ(read(line250 + "\nword        85000"), 0);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands.entries()[0].number, 1);
  EXPECT_EQ(commands.entries()[1].number, 2);
  EXPECT_EQ(commands.entries()[1].kind, CMD_BYTE);
  EXPECT_EQ(commands.entries()[1].start, 0x84000);
  EXPECT_EQ(commands.entries()[2].number, 3);  // the last line needs no line feed
  EXPECT_EQ(commands.entries()[2].start, 0x85000);
}

TEST_F(DirectiveParserTest, NulByteEndsTheTextOfItsPiece) {
  using namespace std::string_literals;
  // The s suffix builds a std::string of the full length. A plain literal would be cut at its
  // first NUL before it reached the reader.
  EXPECT_EQ(read("code        82000\0 garbage that is never parsed\n"
                 "label       82010 Na\0me\n"
                 "code  \0      83000\n"s),
            -1);
  // The NUL hides the address on the third line, and the blanks before it are trimmed, so just
  // "code" is left.
  EXPECT_EQ(err.str(), "**** Command too short: code\n**** Error at line #3 in directive file\n");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands.entries()[0].start, 0x82000);
  EXPECT_EQ(symbols.find_symbol(0x82010), "Na");

  // The rest of a 199-byte piece is consumed with it; what follows is the next piece.
  err.str("");
  // The command and the NUL take 18 bytes and the filler brings the piece to 199, so "tail" begins
  // piece 2.
  std::string text = "code        86000"s + '\0';
  text.resize(199, 'q');
  EXPECT_EQ(read(text + "tail\n"), -1);
  EXPECT_EQ(err.str(), "**** Command too short: tail\n**** Error at line #2 in directive file\n");
}

TEST_F(DirectiveParserTest, CrLfLines) {
  // The carriage return goes with the trailing white space: it does not become part of the label,
  // and the blank before it disappears from the comment too.
  EXPECT_EQ(read("code        82000\r\nlabel       82010 Main\r\ncomment     82000 x \r\n"), 0);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(symbols.find_symbol(0x82010), "Main");
  ASSERT_EQ(comments.rows().size(), 1u);
  EXPECT_EQ(comments.rows()[0].text, ";x");
}

TEST_F(DirectiveParserTest, LinesFromNumberOneMillionOnAreNotRead) {
  // With 999998 blank lines in front, the bogus line is number 999999, the last one that is still
  // read.
  const std::string blanks(999998, '\n');
  EXPECT_EQ(read(blanks + "bogus line no 999999\n"), -1);
  EXPECT_EQ(err.str(),
            "Unknown command: bogus line no 999999\n"
            "**** Error at line #999999 in directive file\n");

  err.str("");
  // One more line feed moves the bogus line to 1000000. Reading stops before it and reports
  // success, and the valid command behind it is not stored either.
  EXPECT_EQ(read(blanks + "\nbogus line no 1000000\ncode        82000\n"), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(commands.size(), 0u);
}

}  // namespace
}  // namespace ostrak
