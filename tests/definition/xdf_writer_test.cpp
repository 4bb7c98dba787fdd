// The definition writer: the XML it writes element by element, and the reader
// giving back every item it was given.

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "definition/layout.h"
#include "definition/xdf_reader.h"
#include "definition/xdf_writer.h"

namespace ostrak::definition {
namespace {

DataBlock block(std::int64_t offset, int bits, bool is_signed, std::string equation = "") {
  DataBlock data;
  data.has_address = true;
  data.offset = offset;
  data.element_bits = bits;
  data.is_signed = is_signed;
  data.lsb_first = true;
  data.equation = std::move(equation);
  return data;
}

// A function of 5 word pairs (x signed, y unsigned), a signed byte table of 3
// rows by 4 columns, a word constant, a byte constant and a flag.
DefinitionFile sample() {
  DefinitionFile file;
  file.title = "ecu.bin";
  file.image_size = 0x8000;
  Item function;
  function.kind = ItemKind::FUNCTION;
  function.title = "Func_82500";
  function.description = "read by Sub_82100, Sub_82200";
  function.categories = {"Functions", "Sub_82100", "Sub_82200"};
  function.data = block(0x500, 16, true, "X/256");
  function.y = block(0x502, 16, false);
  for (DataBlock* axis : {&function.data, &function.y}) {
    axis->cols = 5;
    axis->major_stride_bits = -32;
  }
  function.y.units = "ms";
  Item table;
  table.kind = ItemKind::TABLE;
  table.title = "Table_82400";
  table.description = "line one\nline <two> & more";
  table.categories = {"Tables", "Sub_82100"};
  table.data = block(0x400, 8, true, "X*2");
  table.data.rows = 3;
  table.data.cols = 4;
  Item word;
  word.kind = ItemKind::CONSTANT;
  word.title = "Cal_82600";
  word.categories = {"Constants"};
  word.data = block(0x600, 16, false);
  Item byte;
  byte.kind = ItemKind::CONSTANT;
  byte.title = "Cal_82602";
  byte.data = block(0x602, 8, true);
  Item flag;
  flag.kind = ItemKind::FLAG;
  flag.title = "Switch";
  flag.data = block(0x603, 8, false);
  flag.mask = 0x04;
  file.items = {function, table, word, byte, flag};
  return file;
}

pugi::xml_node embedded(const pugi::xml_node& node) {
  return node.child("EMBEDDEDDATA");
}

pugi::xml_node axis(const pugi::xml_node& item, const char* id) {
  return item.find_child_by_attribute("XDFAXIS", "id", id);
}

struct Expected {
  const char* flags;
  const char* address;  // empty: none
  int bits;
  int rows;  // 0: no such attribute
  int cols;
  int major;
};

void check(const pugi::xml_node& data, const Expected& wanted, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(data);
  EXPECT_STREQ(data.attribute("mmedtypeflags").value(), wanted.flags);
  EXPECT_STREQ(data.attribute("mmedaddress").value(), wanted.address);
  EXPECT_EQ(data.attribute("mmedelementsizebits").as_int(), wanted.bits);
  EXPECT_EQ(data.attribute("mmedrowcount").as_int(), wanted.rows);
  EXPECT_EQ(data.attribute("mmedcolcount").as_int(), wanted.cols);
  EXPECT_EQ(data.attribute("mmedmajorstridebits").as_int(), wanted.major);
  EXPECT_STREQ(data.attribute("mmedminorstridebits").value(), "0");
}

TEST(DefinitionWriter, WritesEveryItemInTheFormatsConventions) {
  const std::string xml = write_definition(sample());
  pugi::xml_document document;
  ASSERT_TRUE(document.load_string(xml.c_str())) << xml;
  const pugi::xml_node root = document.child("XDFFORMAT");
  ASSERT_TRUE(root) << xml;

  const pugi::xml_node head = root.child("XDFHEADER");
  EXPECT_STREQ(head.child("BASEOFFSET").attribute("offset").value(), "0");
  EXPECT_STREQ(head.child("BASEOFFSET").attribute("subtract").value(), "0");
  EXPECT_STREQ(head.child("REGION").attribute("size").value(), "0x8000");
  std::vector<std::string> categories;
  for (const pugi::xml_node& category : head.children("CATEGORY")) {
    categories.push_back(std::string(category.attribute("index").value()) + " " +
                         category.attribute("name").value());
  }
  EXPECT_EQ(categories, (std::vector<std::string>{"0x0 Functions", "0x1 Sub_82100", "0x2 Sub_82200",
                                                  "0x3 Tables", "0x4 Constants"}));

  const pugi::xml_node function = root.child("XDFFUNCTION");
  EXPECT_STREQ(function.child_value("title"), "Func_82500");
  EXPECT_STREQ(function.child_value("description"), "read by Sub_82100, Sub_82200");
  std::vector<int> members;  // categories count from one
  for (const pugi::xml_node& member : function.children("CATEGORYMEM")) {
    members.push_back(member.attribute("category").as_int());
  }
  EXPECT_EQ(members, (std::vector<int>{1, 2, 3}));
  check(embedded(axis(function, "x")), {"0x03", "0x500", 16, 0, 5, -32}, "function x");
  check(embedded(axis(function, "y")), {"0x02", "0x502", 16, 0, 5, -32}, "function y");
  EXPECT_EQ(axis(function, "x").child("indexcount").text().as_int(), 5);
  EXPECT_STREQ(axis(function, "x").child("MATH").attribute("equation").value(), "X/256");
  EXPECT_STREQ(axis(function, "y").child("MATH").attribute("equation").value(), "X");
  EXPECT_STREQ(axis(function, "y").child_value("units"), "ms");

  const pugi::xml_node table = root.child("XDFTABLE");
  EXPECT_EQ(table.child("CATEGORYMEM").attribute("category").as_int(), 4);
  check(embedded(axis(table, "z")), {"0x03", "0x400", 8, 3, 4, 0}, "table z");
  EXPECT_STREQ(axis(table, "z").child("MATH").attribute("equation").value(), "X*2");
  // Row and column axes number the rows and columns.
  for (const auto& [id, count] : {std::pair{"x", 4}, std::pair{"y", 3}}) {
    const pugi::xml_node index = axis(table, id);
    EXPECT_EQ(index.child("indexcount").text().as_int(), count) << id;
    EXPECT_FALSE(embedded(index).attribute("mmedaddress")) << id;
    int label = 0;
    for (const pugi::xml_node& node : index.children("LABEL")) {
      EXPECT_EQ(node.attribute("value").as_int(), label++) << id;
    }
    EXPECT_EQ(label, count) << id;
  }

  const pugi::xml_node word = root.child("XDFCONSTANT");
  check(embedded(word), {"0x02", "0x600", 16, 0, 0, 0}, "word");
  EXPECT_STREQ(word.child("MATH").attribute("equation").value(), "X");
  check(embedded(word.next_sibling("XDFCONSTANT")), {"0x03", "0x602", 8, 0, 0, 0}, "byte");
  const pugi::xml_node flag = root.child("XDFFLAG");
  check(embedded(flag), {"0x02", "0x603", 8, 0, 0, 0}, "flag");
  EXPECT_STREQ(flag.child_value("mask"), "0x04");
}

void expect_same(const DataBlock& read, const DataBlock& written, const std::string& what,
                 bool with_equation) {
  SCOPED_TRACE(what);
  EXPECT_EQ(read.has_address, written.has_address);
  EXPECT_EQ(read.offset, written.offset);
  EXPECT_EQ(read.element_bits, written.element_bits);
  EXPECT_EQ(read.rows, written.rows);
  EXPECT_EQ(read.cols, written.cols);
  EXPECT_EQ(read.is_signed, written.is_signed);
  EXPECT_EQ(read.lsb_first, written.lsb_first);
  EXPECT_EQ(read.major_stride_bits, written.major_stride_bits);
  EXPECT_EQ(read.minor_stride_bits, written.minor_stride_bits);
  if (with_equation) {
    EXPECT_EQ(read.equation, written.equation.empty() ? "X" : written.equation);
  }
  EXPECT_EQ(read.units, written.units);
}

TEST(DefinitionWriter, TheReaderGivesBackEveryItem) {
  const DefinitionFile file = sample();
  const ReadResult read = read_definition("written.xdf", write_definition(file));
  ASSERT_EQ(read.error, "");
  EXPECT_TRUE(read.warnings.empty());
  ASSERT_EQ(read.items.size(), file.items.size());
  for (std::size_t k = 0; k < file.items.size(); ++k) {
    const Item& got = read.items[k];
    const Item& item = file.items[k];
    SCOPED_TRACE(item.title);
    EXPECT_EQ(got.kind, item.kind);
    EXPECT_EQ(got.title, item.title);
    EXPECT_EQ(got.description, item.description);
    EXPECT_EQ(got.categories, item.categories);
    EXPECT_EQ(got.mask, item.mask);
    // A flag has no equation.
    expect_same(got.data, item.data, "data", item.kind != ItemKind::FLAG);
    if (item.kind == ItemKind::FUNCTION) expect_same(got.y, item.y, "y", true);
  }
}

// Line breaks stay as written; what XML cannot hold (control characters,
// bytes that are not UTF-8) does not reach the file.
TEST(DefinitionWriter, TextStaysWellFormedAndKeepsItsLineBreaks) {
  DefinitionFile file;
  Item item;
  item.title = "Idle \xC2\xB0 \xFF";
  item.description = "one\r\ntwo\x01 & <three>";
  item.data = block(0x10, 8, false);
  item.data.units =
      "\xB0"
      "C";
  file.items = {item};
  const std::string xml = write_definition(file);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);
  EXPECT_NE(xml.find("one&#13;\ntwo &amp; &lt;three&gt;"), std::string::npos) << xml;
  const ReadResult read = read_definition("written.xdf", xml);
  ASSERT_EQ(read.items.size(), 1u) << read.error;
  EXPECT_EQ(read.items[0].title, "Idle \xC2\xB0 ?");
  EXPECT_EQ(read.items[0].description, "one\r\ntwo & <three>");
  EXPECT_EQ(read.items[0].data.units, "?C");
}

TEST(FileOffsetOf, ReversesThePlacementOfEveryLoadedByte) {
  ImageLayout layout;
  layout.image_size = 0x3000;
  layout.spans.push_back({8, 0, 0x1000, 0x2000});
  layout.spans.push_back({1, 0x1000, 0x2000, 0x2000});
  for (const std::uint32_t offset : {0x0u, 0xFFFu, 0x1000u, 0x2FFFu}) {
    const auto placed = place(layout, offset, 1);
    ASSERT_TRUE(placed) << offset;
    EXPECT_EQ(file_offset_of(layout, placed->address), offset);
  }
  for (const std::uint32_t address : {0x81FFFu, 0x83000u, 0x14000u, 0x02000u}) {
    EXPECT_FALSE(file_offset_of(layout, address)) << std::hex << address;
  }
}

}  // namespace
}  // namespace ostrak::definition
