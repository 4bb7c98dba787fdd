/*
 * Checks how a whole range is listed: the emitter formats its bytes and weaves in symbols,
 * generated labels and comments. Tests fill the memory and the stores first, then call emit, which
 * returns the number of bytes covered. Comments and symbols are walked forward by address, and the
 * walks carry on from one emit call to the next within a test, so the order of addresses matters.
 * Listing text and error messages go to separate streams, and both are checked.
 */
#include "listing/range_emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/line_text.h"
#include "text/console.h"

namespace ostrak {
namespace {

using testing_support::columns;
using testing_support::trimmed;

// The same digits fill the hex column and the operand: "11" gives 11 at column 7 and $11 at column
// 36.
std::string byte_line(std::string_view address, std::string_view hex) {
  std::string operand("$");
  operand.append(hex);
  return columns({{0, address}, {7, hex}, {27, "BYTE"}, {36, operand}});
}

// Comment lines and alignment reports carry no address; they start at column 20, where labels
// stand.
std::string own_line(std::string_view text) {
  return std::string(20, ' ') + std::string(text);
}

std::string symbol_line(std::string_view address, std::string_view name) {
  return columns({{0, address}, {20, name}});
}

const std::string TABLE_HEADER_TAIL = "  ;#cols, #rows, #bytes/entry, scale, sign";

// Holds everything an emitter works on, so that a test states just its bytes, comments and
// symbols. GoogleTest builds a new fixture for each test, which starts the walks over.
class Emitter : public ::testing::Test {
 protected:
  // Predefined symbols are loaded before a test adds its own.
  void SetUp() override { symbols.load_predefined_symbols(); }

  void put(std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
    // Nothing checks the bounds here: address plus the number of bytes may not pass the end of the
    // memory.
    std::copy(bytes.begin(), bytes.end(), memory.data() + address);
  }
  void comment(std::uint32_t address, CommentPlacement placement, std::string_view text) {
    comments.store_comment(address, placement, text, err);
  }
  void label(std::string_view name, std::uint32_t address) {
    // A result of 0 means the symbol was added. The assertion leaves just this helper, so the test
    // itself runs on after a failure.
    ASSERT_EQ(symbols.add_symbol(name, address), 0);
  }

  // The run sorts the comments and rewinds the symbols before the first range.
  int emit(CommandKind kind, std::uint32_t start, std::int32_t length,
           const CommandParams& params = {}) {
    // The emitter is built at the first call, once the test has stored its comments and symbols.
    // Whatever is stored later misses the sort. Later calls reuse the same emitter and keep its
    // place in both walks.
    if (!emitter_) {
      comments.sort_comments();
      symbols.rewind_symbols();
      emitter_.emplace(ListingContext{memory, labels, comments, symbols, show_hex, listing, err});
    }
    return emitter_->emit_range(kind, start, length, params);
  }

  std::vector<std::string> listed() const {
    std::vector<std::string> lines;
    std::istringstream text(listing.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  DisasmMemory memory;
  LabelMap labels;
  CommentStore comments;
  SymbolTable symbols;
  bool show_hex = true;
  std::ostringstream listing;
  std::ostringstream err;
  // Declared last and so destroyed first, before the objects its context was built from.
  std::optional<RangeEmitter> emitter_;
};

using Lines = std::vector<std::string>;

// The comments are stored in a different order from the one listed: own-line comments come first,
// then the symbols, then the data line with its trailing comment. A semicolon is added where the
// text lacks one, so "second" becomes ";second" while "; before" stays as it is. The marked
// address shows the generated label L03002 even though it has symbols.
TEST_F(Emitter, PutsCommentLinesThenSymbolsThenTheLabelledLineWithItsComment) {
  put(0x3000, {0x11, 0x22, 0x33});
  comment(0x3002, COMMENT_TRAILING, "after");
  comment(0x3002, COMMENT_LINE, "; before");  // read later, listed first
  comment(0x3002, COMMENT_LINE, "second");
  label("Target", 0x3002);
  label("Also_Target", 0x3002);
  labels.mark_label(0x3002);

  EXPECT_EQ(emit(CMD_BYTE, 0x3000, 3), 3);
  EXPECT_EQ(
      listed(),
      (Lines{
          byte_line("03000", "11"),
          byte_line("03001", "22"),
          own_line("; before"),
          own_line(";second"),
          symbol_line("03002", "Target"),
          symbol_line("03002", "Also_Target"),
          columns(
              {{0, "03002"}, {7, "33"}, {20, "L03002"}, {27, "BYTE"}, {36, "$33"}, {60, ";after"}}),
      }));
  EXPECT_EQ(err.str(), "");
}

// The operand begins at column 36, so names of 23 and 24 characters end the lines at 59 and 60, on
// either side of the limit. The first is padded by one space to column 60; the second gets four
// spaces and its comment begins at column 64.
TEST_F(Emitter, InlineCommentsStartAtColumnSixtyOrFourSpacesAfterALongerLine) {
  label(std::string(23, 'a'), 0x1111);  // a word line of 59 characters
  label(std::string(24, 'b'), 0x2222);  // and one of 60
  put(0x3000, {0x11, 0x11, 0x22, 0x22});
  comment(0x3000, COMMENT_TRAILING, "c1");
  comment(0x3002, COMMENT_TRAILING, "c2");

  EXPECT_EQ(emit(CMD_WORD, 0x3000, 4), 4);
  const std::string line59 =
      columns({{0, "03000"}, {7, "1111"}, {27, "WORD"}, {36, std::string(23, 'a')}});
  const std::string line60 =
      columns({{0, "03002"}, {7, "2222"}, {27, "WORD"}, {36, std::string(24, 'b')}});
  // If a column moved, the names above would no longer hit the limit, so the lengths are checked
  // first.
  ASSERT_EQ(line59.size(), 59u);
  ASSERT_EQ(line60.size(), 60u);
  EXPECT_EQ(listed(), (Lines{line59 + " ;c1", line60 + "    ;c2"}));
}

// The two surplus comments at 0x3001 are passed over as well as reported; otherwise they would
// block the walk and "next" would not appear at 0x3002.
TEST_F(Emitter, ShowsOneInlineCommentPerAddressAndReportsTheRest) {
  comment(0x3001, COMMENT_TRAILING, "first");
  comment(0x3001, COMMENT_TRAILING, "second");
  comment(0x3001, COMMENT_TRAILING, "third");
  comment(0x3002, COMMENT_TRAILING, "next");

  EXPECT_EQ(emit(CMD_BYTE, 0x3000, 3), 3);
  EXPECT_EQ(listed(),
            (Lines{
                byte_line("03000", "00"),
                columns({{0, "03001"}, {7, "00"}, {27, "BYTE"}, {36, "$00"}, {60, ";first"}}),
                columns({{0, "03002"}, {7, "00"}, {27, "BYTE"}, {36, "$00"}, {60, ";next"}}),
            }));
  EXPECT_EQ(err.str(), "**** ERROR, 2 comments skipped at PC=3001\n");
}

// The word at 0x3AB0 also covers 0x3AB1, so no line starts at the address of those comments. They
// are reported in the listing ahead of the next line, at 0x3AB2, and nothing goes to the error
// stream. The comment at 0x3AAF lies before the first address and is dropped without a report.
TEST_F(Emitter, ReportsCommentsInsideALineAndForgetsThoseBelowTheRange) {
  put(0x3AB0, {0x34, 0x12, 0x78, 0x56});
  comment(0x3AAF, COMMENT_LINE, "below the range");
  comment(0x3AB1, COMMENT_TRAILING, "inside");
  comment(0x3AB1, COMMENT_LINE, "inside too");

  EXPECT_EQ(emit(CMD_WORD, 0x3AB0, 4), 4);
  EXPECT_EQ(listed(), (Lines{
                          columns({{0, "03AB0"}, {7, "3412"}, {27, "WORD"}, {36, "$1234"}}),
                          own_line("**** Comment not aligned, PC=3ab1, ;inside too"),
                          own_line("**** Comment not aligned, PC=3ab1, ;inside"),
                          columns({{0, "03AB2"}, {7, "7856"}, {27, "WORD"}, {36, "$5678"}}),
                      }));
  EXPECT_EQ(err.str(), "");
}

// Two columns by one row of one-byte entries use 2 of the 4 bytes; the other two follow as BYTE
// lines, so the whole range is accounted for.
TEST_F(Emitter, ListsBytesAfterATableUpToTheRangeEnd) {
  put(0x3000, {1, 2, 3, 4});
  EXPECT_EQ(emit(CMD_TABLE, 0x3000, 4, TableParams{2, 1, 1, 0, 0}), 4);
  EXPECT_EQ(listed(), (Lines{
                          columns({{27, "table 2,1,1,0,0" + TABLE_HEADER_TAIL}}),
                          columns({{0, "03000"}, {7, "0102"}, {27, "etc"}, {36, "  1.0,  2.0"}}),
                          byte_line("03002", "03"),
                          byte_line("03003", "04"),
                      }));

  // A table without rows lists its header, then the whole range as bytes.
  listing.str("");
  EXPECT_EQ(emit(CMD_TABLE, 0x3000, 2, TableParams{2, 0, 1, 0, 0}), 2);
  EXPECT_EQ(listed(), (Lines{
                          columns({{27, "table 2,0,1,0,0" + TABLE_HEADER_TAIL}}),
                          byte_line("03000", "01"),
                          byte_line("03001", "02"),
                      }));
}

// The first table needs 3 * 2 * 1 = 6 bytes but has 5, and the function has an entry size of 3.
// Both calls still return the full length, which lets a caller go on to the next range. The
// symbol, label and comment at the start stay out of the listing too.
TEST_F(Emitter, WritesNothingForARejectedTableOrFunction) {
  comment(0x3000, COMMENT_LINE, "never shown");
  label("Table_Start", 0x3000);
  labels.mark_label(0x3000);

  EXPECT_EQ(emit(CMD_TABLE, 0x3000, 5, TableParams{3, 2, 1, 0, 0}), 5);
  EXPECT_EQ(emit(CMD_FUNCTION, 0x3000, 5, FunctionParams{3, 3, 0, 0, 1, 0, 0}), 5);
  EXPECT_EQ(listing.str(), "");
  EXPECT_EQ(err.str(),
            "**** ERROR - table too large, size = 6, bytes to next command = 5    PC=3000\n"
            "**** ERROR - X entry size = 3: must be 1 or 2\n");
}

// Two rows of three bytes cover 0x3000 to 0x3005, with the row at 0x3003 listed before the one at
// 0x3000. The header takes the symbol and the comment of the table's start, and the seventh byte
// follows as a BYTE line.
TEST_F(Emitter, PlacesSymbolsAndCommentsAroundTableRowsListedLastFirst) {
  put(0x3000, {1, 2, 3, 4, 5, 6});
  label("Row_0", 0x3000);
  label("Row_1", 0x3003);
  comment(0x3000, COMMENT_TRAILING, "table");
  comment(0x3003, COMMENT_LINE, "row 1");
  comment(0x3003, COMMENT_TRAILING, "row 1 again");
  comment(0x3003, COMMENT_TRAILING, "row 1 once more");
  comment(0x3004, COMMENT_TRAILING, "inside row 1");

  EXPECT_EQ(emit(CMD_TABLE, 0x3000, 7, TableParams{3, 2, 1, 0, 0}), 7);
  EXPECT_EQ(listed(),
            (Lines{
                symbol_line("03000", "Row_0"),
                columns({{27, "table 3,2,1,0,0" + TABLE_HEADER_TAIL}}) + "    ;table",
                own_line(";row 1"),
                symbol_line("03003", "Row_1"),
                columns({{0, "03003"},
                         {7, "040506"},
                         {27, "etc"},
                         {36, "  4.0,  5.0,  6.0"},
                         {60, ";row 1 again"}}),
                // The walks only go forward: row 0 gets neither its symbol nor
                // the comment inside row 1, which waits for a higher address.
                columns({{0, "03000"}, {7, "010203"}, {27, "etc"}, {36, "  1.0,  2.0,  3.0"}}),
                own_line("**** Comment not aligned, PC=3004, ;inside row 1"),
                byte_line("03006", "00"),
            }));
  // Skipped comments are reported at the address the table began.
  EXPECT_EQ(err.str(), "**** ERROR, 1 comments skipped at PC=3000\n");
}

// Columns 20, 27, 36 and 60 move to 0, 7, 16 and 40. The table row has six bytes, more than the
// four that fit in the hex column, so it would need a continuation line if hex were shown.
TEST_F(Emitter, WithoutHexDropsTheFirstTwentyColumnsAndContinuationLines) {
  show_hex = false;
  put(0x3000, {0x33, 1, 0, 2, 0, 3, 0});
  comment(0x3000, COMMENT_LINE, "before");
  comment(0x3000, COMMENT_TRAILING, "after");
  label("Target", 0x3000);
  labels.mark_label(0x3000);

  EXPECT_EQ(emit(CMD_BYTE, 0x3000, 1), 1);
  EXPECT_EQ(emit(CMD_TABLE, 0x3001, 6, TableParams{3, 1, 2, 0, 0}), 6);
  EXPECT_EQ(listed(), (Lines{
                          ";before",
                          "Target",
                          columns({{0, "L03000"}, {7, "BYTE"}, {16, "$33"}, {40, ";after"}}),
                          columns({{7, "table 3,1,2,0,0" + TABLE_HEADER_TAIL}}),
                          columns({{7, "etc"}, {16, "  1.0,  2.0,  3.0"}}),
                      }));
}

TEST_F(Emitter, EndsAnOddWordRangeAfterItsLastWord) {
  put(0xFFFFD, {0x34, 0x12, 0x7F});
  // The last word takes its high byte from past the top of the memory: zero.
  EXPECT_EQ(emit(CMD_WORD, 0xFFFFD, 3), 4);
  EXPECT_EQ(listed(), (Lines{
                          columns({{0, "FFFFD"}, {7, "3412"}, {27, "WORD"}, {36, "$1234"}}),
                          columns({{0, "FFFFF"}, {7, "7F00"}, {27, "WORD"}, {36, "$007F"}}),
                      }));
}

// The ranges adjoin: 0x2000 + 2 = 0x2002, and 3 more give 0x2005. The ignored part runs on to
// 0x1FFFF, which needs a five-digit count.
TEST_F(Emitter, ListsDataKindsPieceByPiece) {
  put(0x2000, {'H', 'i', 0x01, 0x02, 0x03});
  EXPECT_EQ(emit(CMD_ASCII, 0x2000, 2), 2);
  EXPECT_EQ(emit(CMD_HEX, 0x2002, 3), 3);
  EXPECT_EQ(emit(CMD_IGNORE, 0x2005, 0x1DFFB), 0x1DFFB);
  EXPECT_EQ(
      listed(),
      (Lines{
          columns({{0, "02000"}, {7, "4869"}, {27, "ASCII"}, {36, "\"Hi\""}}),
          columns({{0, "02002"}, {7, "010203"}, {27, "BYTE"}, {36, "$01,$02,$03"}, {70, ";..."}}),
          columns({{0, "02005"},
                   {27, "DS"},
                   {36, "$1DFFB"},
                   {42, "; bytes ignored by 'ignore' command"}}),
      }));
}

// The length is looked at before the kind: 9 is harmless with length 0 and ends the run with
// length 1, before anything is listed.
TEST_F(Emitter, EmptyRangesWriteNothingAndUnknownKindsEndTheRun) {
  EXPECT_EQ(emit(CMD_BYTE, 0x3000, 0), 0);
  EXPECT_EQ(emit(static_cast<CommandKind>(9), 0x3000, 0), 0);
  EXPECT_EQ(listing.str(), "");
  EXPECT_THROW(emit(static_cast<CommandKind>(9), 0x3000, 1), FatalError);
  EXPECT_EQ(err.str(), "****Error: Bad Command Table entry\n");
  EXPECT_EQ(listing.str(), "");
}

}  // namespace
}  // namespace ostrak
