#include "definition/xdf_writer.h"

#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace ostrak::definition {

namespace {

constexpr unsigned FLAG_SIGNED = 0x01;
constexpr unsigned FLAG_LSB_FIRST = 0x02;
constexpr int DECIMALS_SCALED = 2;  // places shown of a value an equation scales

std::string hex(std::int64_t value, int digits = 1) {
  char text[24];
  if (value < 0) {
    std::snprintf(text, sizeof text, "-0x%0*llX", digits, static_cast<unsigned long long>(-value));
  } else {
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  }
  return text;
}

// Text as XML 1.0 takes it: valid UTF-8 (a stray byte becomes '?'), and of
// the control characters only tab, line feed and carriage return.
std::string xml_text(std::string_view text) {
  std::string clean;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') clean += text[i];
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                                                              : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (valid) {
      clean.append(text.substr(i, length));
      i += length;
    } else {
      clean += '?';
      ++i;
    }
  }
  return clean;
}

std::string equation_of(const DataBlock& block) {
  return block.equation.empty() ? std::string("X") : xml_text(block.equation);
}

void text_child(pugi::xml_node parent, const char* name, const std::string& text) {
  parent.append_child(name).text().set(xml_text(text).c_str());
}

void number_child(pugi::xml_node parent, const char* name, long long value) {
  parent.append_child(name).text().set(value);
}

void math(pugi::xml_node parent, const std::string& equation) {
  pugi::xml_node node = parent.append_child("MATH");
  node.append_attribute("equation").set_value(equation.c_str());
  node.append_child("VAR").append_attribute("id").set_value("X");
}

// Which counts an EMBEDDEDDATA states: a table's z both, a function's axes
// their one count, others what differs from one.
enum class Counts { BOTH, NOT_ONE };

void embedded(pugi::xml_node parent, const DataBlock& block, Counts counts) {
  pugi::xml_node data = parent.append_child("EMBEDDEDDATA");
  const unsigned flags =
      (block.is_signed ? FLAG_SIGNED : 0) | (block.lsb_first ? FLAG_LSB_FIRST : 0);
  data.append_attribute("mmedtypeflags").set_value(hex(flags, 2).c_str());
  if (block.has_address) data.append_attribute("mmedaddress").set_value(hex(block.offset).c_str());
  data.append_attribute("mmedelementsizebits").set_value(block.element_bits);
  if (counts == Counts::BOTH || block.rows != 1) {
    data.append_attribute("mmedrowcount").set_value(block.rows);
  }
  if (counts == Counts::BOTH || block.cols != 1) {
    data.append_attribute("mmedcolcount").set_value(block.cols);
  }
  data.append_attribute("mmedmajorstridebits")
      .set_value(static_cast<long long>(block.major_stride_bits));
  data.append_attribute("mmedminorstridebits")
      .set_value(static_cast<long long>(block.minor_stride_bits));
}

void units(pugi::xml_node parent, const DataBlock& block) {
  if (!block.units.empty()) text_child(parent, "units", block.units);
}

// Raw values (X) show no decimals.
void decimals(pugi::xml_node parent, const DataBlock& block) {
  number_child(parent, "decimalpl", equation_of(block) == "X" ? 0 : DECIMALS_SCALED);
}

class Writer {
 public:
  explicit Writer(const DefinitionFile& file) : file_(file) {
    // Items keep their own uniqueid (once each), so that the axes that link
    // to them still do; the others get ids no item has.
    for (const Item& item : file.items) {
      if (item.id != 0) used_ids_.insert(item.id);
    }
  }

  std::string run() {
    pugi::xml_document document;
    document.append_child(pugi::node_comment).set_value(" Written by ostrak-scan ");
    pugi::xml_node root = document.append_child("XDFFORMAT");
    root.append_attribute("version").set_value("1.70");
    header(root);
    for (const Item& item : file_.items) add(root, item);
    std::ostringstream text;
    document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    // A carriage return in text would come back as a line feed alone: written
    // as a reference it stays (the writer puts none of its own).
    const std::string saved = text.str();
    std::string xml;
    xml.reserve(saved.size());
    std::size_t from = 0;
    for (std::size_t at = saved.find('\r'); at != std::string::npos; at = saved.find('\r', from)) {
      xml.append(saved, from, at - from).append("&#13;");
      from = at + 1;
    }
    return xml.append(saved, from, std::string::npos);
  }

 private:
  void header(pugi::xml_node root) {
    pugi::xml_node head = root.append_child("XDFHEADER");
    text_child(head, "flags", "0x1");
    text_child(head, "deftitle", file_.title);
    if (!file_.description.empty()) text_child(head, "description", file_.description);
    pugi::xml_node base = head.append_child("BASEOFFSET");
    base.append_attribute("offset").set_value(0);
    base.append_attribute("subtract").set_value(0);
    pugi::xml_node defaults = head.append_child("DEFAULTS");
    defaults.append_attribute("datasizeinbits").set_value(8);
    defaults.append_attribute("sigdigits").set_value(DECIMALS_SCALED);
    defaults.append_attribute("outputtype").set_value(1);
    defaults.append_attribute("signed").set_value(0);
    defaults.append_attribute("lsbfirst").set_value(1);
    defaults.append_attribute("float").set_value(0);
    pugi::xml_node region = head.append_child("REGION");
    region.append_attribute("type").set_value("0xFFFFFFFF");
    region.append_attribute("startaddress").set_value("0x0");
    region.append_attribute("size").set_value(hex(file_.image_size).c_str());
    region.append_attribute("regionflags").set_value("0x0");
    region.append_attribute("name").set_value("Binary File");
    region.append_attribute("desc").set_value("The image file this definition describes");
    for (const Item& item : file_.items) {
      for (const std::string& name : item.categories) {
        if (categories_.count(name) != 0) continue;
        const auto index = static_cast<long long>(categories_.size());
        categories_.emplace(name, index);
        pugi::xml_node category = head.append_child("CATEGORY");
        category.append_attribute("index").set_value(hex(index).c_str());
        category.append_attribute("name").set_value(xml_text(name).c_str());
      }
    }
  }

  pugi::xml_node open(pugi::xml_node root, const char* tag, const Item& item) {
    pugi::xml_node node = root.append_child(tag);
    std::uint32_t id = item.id;
    if (id == 0 || !written_ids_.insert(id).second) {
      do {
        id = ++last_id_;
      } while (used_ids_.count(id) != 0);
    }
    node.append_attribute("uniqueid").set_value(hex(id).c_str());
    if (item.kind == ItemKind::TABLE || item.kind == ItemKind::FUNCTION) {
      node.append_attribute("flags").set_value("0x0");
    }
    text_child(node, "title", item.title);
    if (!item.description.empty()) text_child(node, "description", item.description);
    long long member = 0;
    for (const std::string& name : item.categories) {
      pugi::xml_node category = node.append_child("CATEGORYMEM");
      category.append_attribute("index").set_value(member++);
      // Members count categories from one.
      category.append_attribute("category").set_value(categories_.at(name) + 1);
    }
    return node;
  }

  void add(pugi::xml_node root, const Item& item) {
    switch (item.kind) {
      case ItemKind::TABLE:
        table(open(root, "XDFTABLE", item), item);
        break;
      case ItemKind::FUNCTION:
        function(open(root, "XDFFUNCTION", item), item);
        break;
      case ItemKind::CONSTANT:
        constant(open(root, "XDFCONSTANT", item), item);
        break;
      case ItemKind::FLAG:
        flag(open(root, "XDFFLAG", item), item);
        break;
    }
  }

  // A row or column axis that numbers the rows or columns from 0, or shows
  // the values of the item it links to.
  void index_axis(pugi::xml_node node, const char* id, int count, std::uint32_t link) const {
    pugi::xml_node axis = node.append_child("XDFAXIS");
    axis.append_attribute("id").set_value(id);
    axis.append_attribute("uniqueid").set_value("0x0");
    DataBlock none;
    none.lsb_first = true;
    embedded(axis, none, Counts::NOT_ONE);
    number_child(axis, "indexcount", count);
    if (link != 0 && used_ids_.count(link) != 0) {
      pugi::xml_node info = axis.append_child("embedinfo");
      info.append_attribute("type").set_value(2);
      info.append_attribute("linkobjid").set_value(hex(link).c_str());
    }
    number_child(axis, "datatype", 0);
    number_child(axis, "unittype", 0);
    axis.append_child("DALINK").append_attribute("index").set_value(0);
    for (int k = 0; k < count; ++k) {
      pugi::xml_node label = axis.append_child("LABEL");
      label.append_attribute("index").set_value(k);
      label.append_attribute("value").set_value(std::to_string(k).c_str());
    }
    math(axis, "X");
  }

  void table(pugi::xml_node node, const Item& item) const {
    index_axis(node, "x", item.data.cols, item.axis_links[0]);
    index_axis(node, "y", item.data.rows, item.axis_links[1]);
    pugi::xml_node z = node.append_child("XDFAXIS");
    z.append_attribute("id").set_value("z");
    embedded(z, item.data, Counts::BOTH);
    units(z, item.data);
    decimals(z, item.data);
    math(z, equation_of(item.data));
  }

  static void function_axis(pugi::xml_node node, const char* id, const DataBlock& block) {
    pugi::xml_node axis = node.append_child("XDFAXIS");
    axis.append_attribute("id").set_value(id);
    axis.append_attribute("uniqueid").set_value("0x0");
    embedded(axis, block, Counts::NOT_ONE);
    units(axis, block);
    number_child(axis, "indexcount", std::int64_t{block.rows} * block.cols);
    decimals(axis, block);
    axis.append_child("embedinfo").append_attribute("type").set_value(1);
    number_child(axis, "datatype", 0);
    number_child(axis, "unittype", 0);
    axis.append_child("DALINK").append_attribute("index").set_value(0);
    math(axis, equation_of(block));
  }

  static void function(pugi::xml_node node, const Item& item) {
    function_axis(node, "x", item.data);
    function_axis(node, "y", item.y);
  }

  static void constant(pugi::xml_node node, const Item& item) {
    embedded(node, item.data, Counts::NOT_ONE);
    units(node, item.data);
    decimals(node, item.data);
    number_child(node, "datatype", 0);
    number_child(node, "unittype", 0);
    node.append_child("DALINK").append_attribute("index").set_value(0);
    math(node, equation_of(item.data));
  }

  static void flag(pugi::xml_node node, const Item& item) {
    embedded(node, item.data, Counts::NOT_ONE);
    text_child(node, "mask", hex(item.mask, item.data.element_bits > 8 ? 4 : 2));
  }

  const DefinitionFile& file_;
  std::map<std::string, long long> categories_;  // name to index
  std::set<std::uint32_t> used_ids_;             // the items' own ids
  std::set<std::uint32_t> written_ids_;          // those written so far
  std::uint32_t last_id_ = 0;
};

}  // namespace

std::string write_definition(const DefinitionFile& file) {
  return Writer(file).run();
}

}  // namespace ostrak::definition
