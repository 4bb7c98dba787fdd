/*
 * Checks how the bytes between known regions are split into fill, text and hex pieces, and which
 * bytes count as text. The helpers join byte runs into a gap and render the resulting pieces as
 * one string, so that a case reads as input and expected layout.
 */
#include "scan/plan/gap_data.h"

#include <gtest/gtest.h>

#include <string>

#include "directives/directive_line.h"

namespace ostrak::scan {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// Standard vectors have no operator+; the left side is taken by value, so the named samples can be
// reused in several cases.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a,
                                    const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> fill(std::size_t count) {
  return std::vector<std::uint8_t>(count, 0xFF);
}

// Each piece reads as keyword, offset in the gap, plus sign and length: "hex 0+4;" is 4 bytes from
// the start.
std::string shown(const std::vector<DataPiece>& pieces) {
  std::string text;
  for (const DataPiece& piece : pieces) {
    text += std::string(region_keyword(piece.kind)) + " " + std::to_string(piece.offset) + "+" +
            std::to_string(piece.length) + ";";
  }
  return text;
}

TEST(SplitGap, FillTextAndHexEachGetTheirPiece) {
  const std::vector<std::uint8_t> data = {0x12, 0x00, 0x34, 0x80};
  const std::vector<std::uint8_t> text = bytes_of("Copyright 1996 the makers");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* pieces;
  };
  // Between data, fill needs 16 bytes to become its own piece: with 15 the whole stays one hex
  // piece of 4 + 15 + 4 = 23. A gap of nothing but fill is ignored even at one byte.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"fill alone, however short", fill(1), "ignore 0+1;"},
      {"fill alone, long", fill(300), "ignore 0+300;"},
      {"data alone", data, "hex 0+4;"},
      {"a short fill run stays in the hex", data + fill(15) + data, "hex 0+23;"},
      {"a long fill run splits the hex", data + fill(16) + data, "hex 0+4;ignore 4+16;hex 20+4;"},
      {"fill at both ends", fill(20) + data + fill(16), "ignore 0+20;hex 20+4;ignore 24+16;"},
      {"text between data", data + text + data, "hex 0+4;ascii 4+25;hex 29+4;"},
      {"text alone", text, "ascii 0+25;"},
      {"text then fill", text + fill(16), "ascii 0+25;ignore 25+16;"},
      {"printable table values stay hex", data + bytes_of("IUdlrwBKXaeh") + data, "hex 0+20;"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(split_gap(c.bytes)), c.pieces) << c.name;
}

// The refused samples each carry the reason beside them. Of the accepted ones, the part number has
// no blank but 15 characters, above the 12 needed without one.
TEST(LooksLikeText, WordsYesTableValuesNo) {
  const char* texts[] = {
      "Copyright 1996",  "ENGINE CONTROL MODULE",           "Calibration ABC-123",
      "PART-NUMBER1A2B", "Decipha@Tuning.com    2MEHM75VX",
  };
  for (const char* text : texts) EXPECT_TRUE(looks_like_text(bytes_of(text))) << text;
  const char* values[] = {
      "Short",                  // fewer than 8 characters
      "ABCD-123",               // no blank and under 12
      "the tree sees",          // one letter far too frequent
      "Yes it is a Boooo day",  // a long repeat
      "aBeCiDoFuGaH",           // case changes inside words
      "IUdlrwBKXaeh",           // rising: a table axis
      "yuoieaYUOIEA",           // falling
      "(048<<@DHHH(0.266",      // mostly punctuation and digits
      "BCDFGHJKLMNP QRST",      // no vowels
  };
  for (const char* value : values) EXPECT_FALSE(looks_like_text(bytes_of(value))) << value;
  // Eight bytes with a blank meet the length rules above; 0x01 is the one byte that can't be
  // printed.
  EXPECT_FALSE(looks_like_text(std::vector<std::uint8_t>{'H', 'e', 'l', 'l', 'o', 0x01, ' ', 'x'}));
}

}  // namespace
}  // namespace ostrak::scan
