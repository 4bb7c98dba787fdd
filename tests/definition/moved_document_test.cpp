#include "definition/moved_document.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "definition/xdf_reader.h"

namespace ostrak::definition {
namespace {

// Addresses written with the base offset 0x2000 subtracted, lines ending in
// CR LF: both must survive the move.
std::string source_text() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<XDFFORMAT version=\"1.60\">\n"
      "  <XDFHEADER>\n"
      "    <deftitle>sibling</deftitle>\n"
      "    <BASEOFFSET offset=\"0x2000\" subtract=\"1\" />\n"
      "    <CATEGORY index=\"0x0\" name=\"Fuel\" />\n"
      "  </XDFHEADER>\n"
      "  <XDFTABLE uniqueid=\"0x10\" flags=\"0x30\">\n"
      "    <title>Table</title>\n"
      "    <description>Base fuel</description>\n"
      "    <CATEGORYMEM index=\"0\" category=\"1\" />\n"
      "    <XDFAXIS id=\"x\" uniqueid=\"0x0\">\n"
      "      <EMBEDDEDDATA mmedaddress=\"0x5000\" mmedelementsizebits=\"8\" />\n"
      "      <indexcount>2</indexcount>\n"
      "      <embedinfo type=\"2\" linkobjid=\"0x30\" />\n"
      "    </XDFAXIS>\n"
      "    <XDFAXIS id=\"y\" uniqueid=\"0x0\">\n"
      "      <indexcount>2</indexcount>\n"
      "      <embedinfo type=\"2\" linkobjid=\"0x20\" />\n"
      "    </XDFAXIS>\n"
      "    <XDFAXIS id=\"z\">\n"
      "      <EMBEDDEDDATA mmedaddress=\"0x4100\" mmedelementsizebits=\"8\" mmedrowcount=\"2\" "
      "mmedcolcount=\"2\" />\n"
      "      <MATH equation=\"X/128\"><VAR id=\"X\" /></MATH>\n"
      "    </XDFAXIS>\n"
      "  </XDFTABLE>\n"
      "  <XDFFUNCTION uniqueid=\"0x20\">\n"
      "    <title>Function</title>\n"
      "    <XDFAXIS id=\"x\"><EMBEDDEDDATA mmedaddress=\"0x4200\" mmedelementsizebits=\"16\" "
      "mmedcolcount=\"3\" mmedmajorstridebits=\"-32\" /></XDFAXIS>\n"
      "    <XDFAXIS id=\"y\"><EMBEDDEDDATA mmedaddress=\"0x4202\" mmedelementsizebits=\"16\" "
      "mmedcolcount=\"3\" mmedmajorstridebits=\"-32\" /></XDFAXIS>\n"
      "  </XDFFUNCTION>\n"
      "  <XDFCONSTANT uniqueid=\"0x30\">\n"
      "    <title>Left out</title>\n"
      "    <EMBEDDEDDATA mmedaddress=\"0x4300\" mmedelementsizebits=\"8\" />\n"
      "  </XDFCONSTANT>\n"
      "  <XDFCHECKSUM uniqueid=\"0x40\">\n"
      "    <title>The source's checksum</title>\n"
      "  </XDFCHECKSUM>\n"
      "</XDFFORMAT>\n";
  std::string crlf;
  for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return crlf;
}

TEST(MovedDocument, MovesPortedItemsKeepsTheRestOfTheirTextAndDropsWhatBelongsToTheSource) {
  const ReadResult read = read_definition("sibling.xdf", source_text());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.items.size(), 3u);
  std::vector<std::optional<Item>> moved(3);
  moved[0] = read.items[0];
  moved[0]->data.offset += 0x80;
  moved[0]->description += "\r\nported from 0x86100, read at 0x85000";
  moved[1] = read.items[1];
  moved[1]->data.offset -= 0x100;
  moved[1]->y.offset -= 0x100;
  moved[1]->description = "ported from 0x86200, read at 0x85010";

  const auto document = moved_document(read.source, read.items, moved);
  ASSERT_TRUE(document.has_value());
  const std::string& text = document->text;
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<XDFFORMAT version=\"1.60\">"
                       "\r\n  <XDFHEADER>\r\n    <deftitle>sibling</deftitle>\r\n",
                       0),
            0u);  // what is not an item stands as it was
  EXPECT_EQ(text.find("Left out"), std::string::npos);
  EXPECT_EQ(text.find("XDFCHECKSUM"), std::string::npos);
  EXPECT_EQ(text.find("\n\n"), std::string::npos) << text;  // no line left empty
  EXPECT_EQ(text.find("0x5000"), std::string::npos);        // the axis's unchecked address

  const ReadResult again = read_definition("moved.xdf", text);
  ASSERT_EQ(again.error, "");
  ASSERT_EQ(again.items.size(), 2u);
  const Item& table = again.items[0];
  EXPECT_EQ(table.data.offset, read.items[0].data.offset + 0x80);
  EXPECT_EQ(table.description, "Base fuel\r\nported from 0x86100, read at 0x85000");
  EXPECT_EQ(table.data.equation, "X/128");
  EXPECT_EQ(table.categories, (std::vector<std::string>{"Fuel"}));
  // The column axis linked to the item left out: it numbers the columns now;
  // the row axis keeps its link to the function that came along.
  EXPECT_EQ(table.axis_links, (std::array<std::uint32_t, 2>{0, 0x20}));
  const Item& function = again.items[1];
  EXPECT_EQ(function.data.offset, read.items[1].data.offset - 0x100);
  EXPECT_EQ(function.y.offset, read.items[1].y.offset - 0x100);
  EXPECT_EQ(function.description, "ported from 0x86200, read at 0x85010");
  EXPECT_EQ(again.source.base_offset, 0x2000);
  EXPECT_TRUE(again.source.subtract);
  EXPECT_NE(text.find("mmedaddress=\"0x4180\""), std::string::npos) << text;  // 0x4100 + 0x80
}

TEST(MovedDocument, RefusesItemsThatAreNotTheFiles) {
  const ReadResult read = read_definition("sibling.xdf", source_text());
  ASSERT_EQ(read.error, "");
  const std::vector<std::optional<Item>> moved(2);
  EXPECT_FALSE(moved_document(read.source, std::span(read.items).first(2), moved).has_value());
}

}  // namespace
}  // namespace ostrak::definition
