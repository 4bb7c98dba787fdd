// A definition file handed on: every element the editor writes comes out of
// a written definition as it went in, byte for byte, with what the writer
// adds beside it; writing what was written gives the same file again.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/xdf_reader.h"
#include "definition/xdf_writer.h"

namespace ostrak::definition {
namespace {

// Every kind of element and attribute tuning definitions hold: the header's
// fields and defaults, categories, tables with labelled and linked axes,
// functions, constants with ranges and linked variables, flags, checksums,
// patches, text with line break and control character references.
const char* const EVERY_KIND = R"(<!-- Written 01/02/2003 04:05:06 -->
<XDFFORMAT version="1.60">
  <XDFHEADER>
    <flags>0x1</flags>
    <fileversion>123456</fileversion>
    <deftitle>TEST-STRATEGY</deftitle>
    <description>First line&#013;&#010;Second line</description>
    <author>a tuner</author>
    <BASEOFFSET offset="8192" subtract="1" />
    <DEFAULTS datasizeinbits="8" sigdigits="0" outputtype="1" signed="0" lsbfirst="1" float="0" />
    <REGION type="0xFFFFFFFF" startaddress="0x0" size="0x8000" regionflags="0x0" name="Binary File" desc="The bin file" />
    <CATEGORY index="0x0" name="Fuel" />
    <CATEGORY index="0x1" name="Spark &amp; Timing" />
  </XDFHEADER>
  <XDFCONSTANT uniqueid="0x10" flags="0xC" vislevel="2">
    <title>KSCALE - A scale</title>
    <description>note &#001; with a control character</description>
    <CATEGORYMEM index="0" category="1" />
    <CATEGORYMEM index="1" category="2" />
    <EMBEDDEDDATA mmedtypeflags="0x02" mmedaddress="0x2040" mmedelementsizebits="16" mmedmajorstridebits="0" mmedminorstridebits="0" />
    <units>rpm</units>
    <decimalpl>1</decimalpl>
    <outputtype>2</outputtype>
    <rangehigh>8000.000000</rangehigh>
    <rangelow>-20.000000</rangelow>
    <datatype>0</datatype>
    <unittype>0</unittype>
    <DALINK index="0" />
    <MATH equation="X*K/4">
      <VAR id="X" />
      <VAR id="K" type="link" linkid="0x11" />
      <VAR id="R" type="address" address="0x2044" flags="0x0" sizeinbits="8" />
    </MATH>
  </XDFCONSTANT>
  <XDFCONSTANT uniqueid="0x11">
    <title>KBASE</title>
    <EMBEDDEDDATA mmedtypeflags="0x00" mmedelementsizebits="8" mmedmajorstridebits="0" mmedminorstridebits="0" />
    <datatype>0</datatype>
    <unittype>0</unittype>
    <DALINK index="0" />
    <MATH equation="X">
      <VAR id="X" />
    </MATH>
  </XDFCONSTANT>
  <XDFFUNCTION uniqueid="0x20" flags="0x0">
    <title>FN001 - Transfer</title>
    <CATEGORYMEM index="0" category="1" />
    <XDFAXIS id="x" uniqueid="0x0" flags="0x1">
      <EMBEDDEDDATA mmedtypeflags="0x03" mmedaddress="0x2100" mmedelementsizebits="16" mmedcolcount="3" mmedmajorstridebits="-32" mmedminorstridebits="0" />
      <units>kPa</units>
      <indexcount>3</indexcount>
      <decimalpl>2</decimalpl>
      <min>-10.000000</min>
      <max>250.000000</max>
      <outputtype>1</outputtype>
      <embedinfo type="1" />
      <datatype>0</datatype>
      <unittype>0</unittype>
      <DALINK index="0" />
      <MATH equation="X/128">
        <VAR id="X" />
      </MATH>
    </XDFAXIS>
    <XDFAXIS id="y" uniqueid="0x0">
      <EMBEDDEDDATA mmedaddress="0x2102" mmedcolcount="3" mmedelementsizebits="16" mmedmajorstridebits="-32" mmedminorstridebits="0" />
      <indexcount>3</indexcount>
      <embedinfo type="1" />
      <datatype>0</datatype>
      <unittype>0</unittype>
      <DALINK index="0" />
      <MATH equation="X">
        <VAR id="X" />
      </MATH>
    </XDFAXIS>
  </XDFFUNCTION>
  <XDFTABLE uniqueid="0x30" flags="0x30" vislevel="1">
    <title>FN100 - A table</title>
    <description>rows by load</description>
    <CATEGORYMEM index="0" category="2" />
    <XDFAXIS id="x" uniqueid="0x0">
      <EMBEDDEDDATA mmedtypeflags="0x02" mmedelementsizebits="8" mmedmajorstridebits="-32" mmedminorstridebits="0" />
      <units>kPa</units>
      <indexcount>3</indexcount>
      <embedinfo type="2" linkobjid="0x20" />
      <datatype>0</datatype>
      <unittype>0</unittype>
      <DALINK index="0" />
      <MATH equation="X">
        <VAR id="X" />
      </MATH>
    </XDFAXIS>
    <XDFAXIS id="y" uniqueid="0x0">
      <EMBEDDEDDATA mmedelementsizebits="8" mmedmajorstridebits="0" mmedminorstridebits="0" />
      <indexcount>2</indexcount>
      <datatype>0</datatype>
      <unittype>0</unittype>
      <DALINK index="0" />
      <LABEL index="0" value="A" />
      <LABEL index="1" value="B" />
      <MATH equation="X">
        <VAR id="X" />
      </MATH>
    </XDFAXIS>
    <XDFAXIS id="z">
      <EMBEDDEDDATA mmedtypeflags="0x01" mmedaddress="0x2200" mmedelementsizebits="8" mmedrowcount="2" mmedcolcount="3" mmedmajorstridebits="0" mmedminorstridebits="0" />
      <units>deg</units>
      <decimalpl>3</decimalpl>
      <min>0.000000</min>
      <max>255.000000</max>
      <outputtype>1</outputtype>
      <MATH equation="X/2" row="1" col="1">
        <VAR id="X" />
      </MATH>
    </XDFAXIS>
  </XDFTABLE>
  <XDFFLAG uniqueid="0x40">
    <title>Feature on</title>
    <description>set to use it</description>
    <CATEGORYMEM index="0" category="1" />
    <EMBEDDEDDATA mmedtypeflags="0x00" mmedaddress="0x2300" mmedelementsizebits="8" mmedmajorstridebits="0" mmedminorstridebits="0" />
    <mask>0x04</mask>
  </XDFFLAG>
  <XDFCHECKSUM uniqueid="0x50" flags="0x1">
    <title>1CLEAR</title>
    <REGION>
      <datastart>0x2004</datastart>
      <dataend>0x2005</dataend>
      <datasizebits>0x10</datasizebits>
      <storeaddress>0x200A</storeaddress>
      <calculationmethod>0x0</calculationmethod>
    </REGION>
  </XDFCHECKSUM>
  <XDFCHECKSUM uniqueid="0x51" flags="0x1">
    <title>2COPY</title>
    <REGION>
      <datastart>0x2300</datastart>
      <dataend>0x2300</dataend>
      <storesizebits>0x8</storesizebits>
      <storeaddress>0x2301</storeaddress>
      <calculationmethod>0x0</calculationmethod>
    </REGION>
  </XDFCHECKSUM>
  <XDFPATCH uniqueid="0x60">
    <title>A patch</title>
    <description>patched = on</description>
    <CATEGORYMEM index="0" category="2" />
    <XDFPATCHENTRY name="first" address="0x2400" datasize="0x2" patchdata="FFFF" basedata="1234" />
    <XDFPATCHENTRY name="second" address="0x2402" datasize="0x1" patchdata="00" />
  </XDFPATCH>
</XDFFORMAT>
)";

// An image of 0x8000 bytes with a single span. It is large enough for the definition above: its
// highest address, 0x2402, less the header's base offset of 8192 (0x2000) is 0x402.
ImageLayout one_bank() {
  ImageLayout layout;
  layout.image_size = 0x8000;
  layout.spans.push_back({8, 0, 0x8000, 0x2000});
  return layout;
}

// Imports the given name and text pairs together, in their order. The caller has to keep the
// returned Import alive while a DefinitionFile points at its sources.
Import imported(const std::vector<DefinitionText>& files) {
  ImportResult result = import_definition_texts(files, one_bank());
  // An ASSERT cannot be used here, because it returns without a value and this function has to
  // return one. A failed import is therefore recorded, and the test goes on.
  EXPECT_TRUE(result.ok()) << result.error;
  // A member of a local is not moved on return by itself; without std::move it would be copied.
  return std::move(result.import);
}

// Builds an item as a program would add it beside an imported definition. The offset counts from
// the start of the image, not from the header's base, so 0x500 is written as address 0x2500 under
// a base offset of 0x2000. The kind keeps its default, which is written as an XDFCONSTANT; tests
// that need a function or a table set it afterwards.
Item own_constant(std::string title, std::int64_t offset, std::vector<std::string> categories) {
  Item item;
  item.title = std::move(title);
  item.categories = std::move(categories);
  item.data.has_address = true;
  item.data.offset = offset;
  item.data.lsb_first = true;
  return item;
}

// Splits at line feeds and drops them. A line feed at the very end adds no empty last line, so
// putting one ending after each line gives back a text that ends in a line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether the lines of `inner` stand in `outer` in their order, others between.
bool holds_in_order(const std::string& outer, const std::string& inner) {
  const std::vector<std::string> big = lines_of(outer);
  // Only moves forward, which is what enforces the order. Taking the earliest match for each line
  // is enough, as it leaves the most lines for the rest.
  std::size_t at = 0;
  for (const std::string& line : lines_of(inner)) {
    while (at < big.size() && big[at] != line) ++at;
    if (at == big.size()) return false;
    // Steps past the matched line so that it cannot serve twice: an inner text of A, A is not held
    // by an outer text of A, B.
    ++at;
  }
  return true;
}

TEST(DefinitionHandOn, AFileWrittenWithNothingAddedIsTheFileRead) {
  // Both line endings have to survive, so the same definition is built once with each of them.
  for (const std::string& newline : {std::string("\n"), std::string("\r\n")}) {
    std::string text;
    for (const std::string& line : lines_of(EVERY_KIND)) text += line + newline;
    const Import import = imported({{"every.xdf", text}});
    DefinitionFile file;
    // Only a pointer is stored, so import has to outlive the write. Items, categories and checksum
    // steps stay empty, which leaves the writer nothing to add.
    file.imported = &import.sources;
    EXPECT_EQ(write_definition(file), text);
  }
}

TEST(DefinitionHandOn, WhatTheWriterAddsStandsBesideTheDefinitionsOwn) {
  const Import first = imported({{"every.xdf", EVERY_KIND}});
  DefinitionFile file;
  file.imported = &first.sources;
  // Fuel is already a category of the definition, while Constants is new. The definition uses the
  // indexes 0x0 and 0x1, so Constants gets 0x2 and Fuel is not written a second time.
  file.categories = {"Constants", "Fuel"};
  file.items.push_back(own_constant("Cal_82500", 0x500, {"Constants", "Fuel"}));
  // These are image offsets too: 0x0 and 0xA come out below as 0x2000 and 0x200A.
  file.checksum.push_back({"step", 0x0, 0x9, 0xA, false});
  const std::string written = write_definition(file);
  // Compares whole lines, indentation included, and allows other lines in between. Added
  // categories and items thus pass, but a changed, lost or reordered line of the definition does
  // not.
  EXPECT_TRUE(holds_in_order(written, EVERY_KIND)) << written;
  // A category the definition has is used; a new one gets the next index.
  EXPECT_NE(written.find("    <CATEGORY index=\"0x1\" name=\"Spark &amp; Timing\" />\n"
                         "    <CATEGORY index=\"0x2\" name=\"Constants\" />\n  </XDFHEADER>"),
            std::string::npos)
      << written;
  // The own items come last, at addresses in the header's base offset, with
  // ids past the definition's.
  const std::size_t own = written.find("<XDFCONSTANT uniqueid=\"0x61\">");
  // The highest id in the definition is the patch's 0x60, so the first free one past it is 0x61.
  // The searches below start from this position, hence the ASSERT.
  ASSERT_NE(own, std::string::npos) << written;
  EXPECT_GT(own, written.find("</XDFPATCH>"));
  EXPECT_NE(written.find("mmedaddress=\"0x2500\"", own), std::string::npos);
  EXPECT_NE(written.find("<datastart>0x2000</datastart>", own), std::string::npos);
  // Searching from own matters here: the definition's own 1CLEAR checksum has the same store
  // address, so a search from the start would find that one.
  EXPECT_NE(written.find("<storeaddress>0x200A</storeaddress>", own), std::string::npos);

  const ReadResult read = read_definition("written.xdf", written);
  ASSERT_EQ(read.error, "");
  // Five items come from the definition itself, so the added constant is the sixth and stands at
  // index 5.
  ASSERT_EQ(read.items.size(), 6u);
  // Memberships count from 1 while category indexes count from 0: category="1" means index 0x0,
  // Fuel, and category="2" means index 0x1.
  EXPECT_EQ(read.items[0].categories, (std::vector<std::string>{"Fuel", "Spark & Timing"}));
  EXPECT_EQ(read.items[5].title, "Cal_82500");
  // Reading takes the base offset off again: 0x2500 - 0x2000 = 0x500.
  EXPECT_EQ(read.items[5].data.offset, 0x500);
  EXPECT_EQ(read.items[5].categories, (std::vector<std::string>{"Constants", "Fuel"}));

  // Written again from what was written, with nothing new: the same file.
  const Import second = imported({{"written.xdf", written}});
  DefinitionFile again;
  again.imported = &second.sources;
  // The constant and the checksum step are now part of the imported text, so they are not given
  // again. The categories are, and as the text already has both names, neither may be added twice.
  again.categories = {"Constants", "Fuel"};
  EXPECT_EQ(write_definition(again), written);
}

// The elements of a second file follow the first's; its categories become
// the written file's, its ids that the first has taken new ones, and its
// links follow them.
TEST(DefinitionHandOn, ASecondFilesElementsTakeTheWrittenFilesCategoriesAndFreeIds) {
  // Made to collide with the first file: id 0x20 belongs to FN001 there, and Fuel has index 0x0
  // there but 0x1 here. Category 9 exists in neither file. The table's link to 0x20 means this
  // file's FN2, not FN001.
  const std::string second =
      "<XDFFORMAT><XDFHEADER><CATEGORY index=\"0x0\" name=\"Idle\" />"
      "<CATEGORY index=\"0x1\" name=\"Fuel\" /></XDFHEADER>"
      "<XDFFUNCTION uniqueid=\"0x20\"><title>FN2</title><CATEGORYMEM index=\"0\" category=\"1\" />"
      "<CATEGORYMEM index=\"1\" category=\"2\" /><CATEGORYMEM index=\"2\" category=\"9\" />"
      "</XDFFUNCTION>"
      "<XDFTABLE uniqueid=\"0x99\"><title>T2 &#001;</title><XDFAXIS id=\"x\">"
      "<embedinfo type=\"2\" linkobjid=\"0x20\" /></XDFAXIS></XDFTABLE></XDFFORMAT>";
  const Import import = imported({{"every.xdf", EVERY_KIND}, {"second.xdf", second}});
  DefinitionFile file;
  file.imported = &import.sources;
  const std::string written = write_definition(file);
  EXPECT_TRUE(holds_in_order(written, EVERY_KIND)) << written;
  // Idle is unknown to the first file and takes the next index after 0x0 and 0x1. Fuel is matched
  // by name and keeps the first file's index.
  EXPECT_NE(written.find("<CATEGORY index=\"0x2\" name=\"Idle\" />"), std::string::npos);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(written.c_str()));
  // The new id lies past the highest id of both files, 0x99, and not just past the first file's
  // 0x60, so it cannot meet an id that the second file keeps.
  const pugi::xml_node function =
      document.child("XDFFORMAT").find_child_by_attribute("XDFFUNCTION", "uniqueid", "0x9A");
  // A failed pugixml lookup gives an empty node that tests false. Reading from it would only yield
  // empty strings, so the test stops here.
  ASSERT_TRUE(function) << written;
  EXPECT_STREQ(function.child_value("title"), "FN2");
  std::vector<std::string> members;
  for (const pugi::xml_node& member : function.children("CATEGORYMEM"))
    members.push_back(member.attribute("category").value());
  EXPECT_EQ(members, (std::vector<std::string>{"3", "1"}));  // Idle, Fuel; the dangling one gone
  // The first file does not use 0x99, so the table keeps its id.
  const pugi::xml_node table =
      document.child("XDFFORMAT").find_child_by_attribute("XDFTABLE", "uniqueid", "0x99");
  ASSERT_TRUE(table);
  // Left at 0x20, the link would be valid but would lead to FN001 of the first file.
  EXPECT_STREQ(table.child("XDFAXIS").child("embedinfo").attribute("linkobjid").value(), "0x9A");
  // A control character stays a reference.
  const ReadResult read = read_definition("written.xdf", written);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.items.back().title, "T2 \x01");
}

// A table's axis that shows a function's values links to the function by its
// unique id instead of numbering the columns.
TEST(DefinitionHandOn, ATablesAxisLinksToAFunctionWrittenWithIt) {
  DefinitionFile file;
  file.image_size = 0x8000;
  Item function = own_constant("Func_82100", 0x100, {"Functions"});
  function.kind = ItemKind::FUNCTION;
  // Copies the data as it stands now, so both axes of the function refer to offset 0x100.
  function.y = function.data;
  Item table = own_constant("Table_82200", 0x200, {"Tables"});
  table.kind = ItemKind::TABLE;
  table.data.rows = 2;
  table.data.cols = 3;
  // The value 0 fits the function, which comes first in file.items below; keep the two in that
  // order.
  table.x_axis_function = 0;
  file.items = {function, table};
  const std::string written = write_definition(file);
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(written.c_str()));
  const pugi::xml_node root = document.child("XDFFORMAT");
  // The id is taken from the output, so the test does not depend on how the writer numbers its
  // elements.
  const std::string id = root.child("XDFFUNCTION").attribute("uniqueid").value();
  const pugi::xml_node x = root.child("XDFTABLE").find_child_by_attribute("XDFAXIS", "id", "x");
  EXPECT_STREQ(x.child("embedinfo").attribute("type").value(), "2");
  // One side is a std::string, so this compares the characters and not two pointers.
  EXPECT_EQ(x.child("embedinfo").attribute("linkobjid").value(), id);
  EXPECT_FALSE(x.child("LABEL"));
  const pugi::xml_node y = root.child("XDFTABLE").find_child_by_attribute("XDFAXIS", "id", "y");
  // Only the x axis is linked. The y axis still numbers its rows, with one label for each of the
  // two.
  EXPECT_FALSE(y.child("embedinfo"));
  EXPECT_EQ(std::distance(y.children("LABEL").begin(), y.children("LABEL").end()), 2);
}

}  // namespace
}  // namespace ostrak::definition
