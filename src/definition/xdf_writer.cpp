/*
 * Writes a definition file as XML, either from nothing or on top of files that were read. Without
 * imported sources, fresh() builds a whole pugixml tree and prints it. With them, merged() builds
 * just the additions in a staging tree and splices their text into the first source, whose own
 * bytes stay as they were. Both paths register the categories first, then set aside one unique id
 * per item, and add items and checksum steps after that, because headers and links depend on these
 * numbers.
 */
#include "definition/xdf_writer.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

namespace ostrak::definition {

namespace {

constexpr unsigned FLAG_SIGNED = 0x01;
constexpr unsigned FLAG_LSB_FIRST = 0x02;
constexpr int DECIMALS_SCALED = 2;  // places shown of a value an equation scales
constexpr int WORD_BITS = 16;

// `digits` is the least number of hex digits after the "0x": hex(5, 2) is "0x05". A negative value
// gets its sign in front, as in "-0x10", a form the reader's parse_number takes. The buffer has
// room for sign, prefix, sixteen digits and the final zero.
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
    // 0xC0, 0xC1 and bytes above 0xF4 cannot start a valid sequence, and neither can a
    // continuation byte; they get length 0. The length is checked against the end of the text
    // before the loop reads the following bytes.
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
  // X stands for the raw value, so a block without an equation gets the one that changes nothing.
  // decimals() compares with this result and treats an empty equation and a written "X" alike.
  return block.equation.empty() ? std::string("X") : xml_text(block.equation);
}

void text_child(pugi::xml_node parent, const char* name, const std::string& text) {
  // Goes through xml_text because pugixml escapes markup characters but does not repair invalid
  // UTF-8. Names passed in are literals and need no such care.
  parent.append_child(name).text().set(xml_text(text).c_str());
}

void number_child(pugi::xml_node parent, const char* name, long long value) {
  parent.append_child(name).text().set(value);
}

void math(pugi::xml_node parent, const std::string& equation) {
  pugi::xml_node node = parent.append_child("MATH");
  node.append_attribute("equation").set_value(equation.c_str());
  // Declares the X that the equation refers to.
  node.append_child("VAR").append_attribute("id").set_value("X");
}

// Which counts an EMBEDDEDDATA states: a table's z both, a function's axes
// their one count, others what differs from one.
enum class Counts { BOTH, NOT_ONE };

void embedded(pugi::xml_node parent, const DataBlock& block, Counts counts) {
  pugi::xml_node data = parent.append_child("EMBEDDEDDATA");
  // Both flags are always stated, so an item does not depend on the header's defaults: signed with
  // the low byte first gives "0x03".
  const unsigned flags =
      (block.is_signed ? FLAG_SIGNED : 0) | (block.lsb_first ? FLAG_LSB_FIRST : 0);
  data.append_attribute("mmedtypeflags").set_value(hex(flags, 2).c_str());
  // The offset is written as it stands. The Writer's member of the same name converts it to the
  // header's convention first, so blocks with an address have to go through that one.
  if (block.has_address) data.append_attribute("mmedaddress").set_value(hex(block.offset).c_str());
  data.append_attribute("mmedelementsizebits").set_value(block.element_bits);
  // Leaving out a count of one loses nothing, as the reader takes a missing count as 1.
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

// A carriage return in text would come back as a line feed alone: written as
// a reference it stays (the writer puts none of its own). Then the file's
// own line breaks.
std::string finished(const std::string& saved, const std::string& newline) {
  std::string xml;
  xml.reserve(saved.size());
  for (const char c : saved) {
    if (c == '\r') {
      xml += "&#13;";
    } else if (c == '\n') {
      // This also turns line feeds inside text into the file's own line break; an XML parser reads
      // "\r\n" as a single line feed again, so the text keeps its meaning.
      xml += newline;
    } else {
      xml += c;
    }
  }
  return xml;
}

// For attribute text that is put into the file by hand and so misses pugixml's escaping. Line
// breaks and tabs become references because an XML parser turns raw ones in an attribute into
// blanks.
std::string attribute_value(std::string_view text) {
  std::string out;
  for (const char c : xml_text(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\t':
        out += "&#9;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Holds the numbering of one output file: categories by name, ids in use and the next free ones.
// The counters move forward as elements are added, so an object serves for a single run.
class Writer {
 public:
  explicit Writer(const DefinitionFile& file) : file_(file) {}

  std::string run() {
    // An empty list of sources counts as none, which lets merged() take the first source without a
    // check.
    if (file_.imported != nullptr && !file_.imported->empty()) return merged();
    return fresh();
  }

 private:
  // A file of the items alone, with a head of its own.
  std::string fresh() {
    pugi::xml_document document;
    document.append_child(pugi::node_comment).set_value(" Written by ostrak-scan ");
    pugi::xml_node root = document.append_child("XDFFORMAT");
    root.append_attribute("version").set_value("1.70");
    // Every category has to be known before header(), which lists them; the file's own come first,
    // so they get the lowest indices in their order.
    for (const std::string& name : file_.categories) category_index(name);
    for (const Item& item : file_.items) {
      for (const std::string& name : item.categories) category_index(name);
    }
    header(root);
    // Ids are reserved as one block, so an item's id follows from its position even before it is
    // written. With three items starting at 1 they get 1, 2 and 3, and the first checksum step
    // gets 4.
    first_own_id_ = next_id_;
    next_id_ += static_cast<std::int64_t>(file_.items.size());
    for (std::size_t k = 0; k < file_.items.size(); ++k) add(root, file_.items[k], k);
    for (const ChecksumStep& step : file_.checksum) checksum(root, step);
    std::ostringstream text;
    document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    return finished(text.str(), "\n");
  }

  // The first file as it was read, with what the others and the file's own
  // items add.
  std::string merged() {
    const std::vector<SourceDocument>& sources = *file_.imported;
    const SourceDocument& base = sources.front();
    // Added items are written in the convention of the first file's header, since that header is
    // kept.
    base_offset_ = base.base_offset;
    subtract_ = base.subtract;
    for (const auto& [index, name] : base.categories) {
      // The map runs by index, so a name that occurs twice keeps its lowest index. Negative
      // indices are not reused. New categories start after the highest index: 0, 2 and 5 lead to
      // 6.
      if (index >= 0) categories_.try_emplace(name, index);
      next_category_ = std::max<long long>(next_category_, index + 1);
    }
    // Starting above the largest id of every source, and not just the first, keeps new ids clear
    // of those that handed-on elements bring along.
    for (const SourceDocument& source : sources)
      next_id_ = std::max(next_id_, source.largest_id + 1);
    // An element without a readable id adds -1 to the set; that does no harm, because hand_on
    // skips negative ids before it looks there.
    for (const SourceElement& element : base.elements)
      used_ids_.insert(id_number(element.uniqueid));

    // The root here is just a container: its children are printed one by one below, and the root's
    // own tags come from the first file's text.
    pugi::xml_document staging;
    pugi::xml_node root = staging.append_child("XDFFORMAT");
    // Has to come before the block of own ids is reserved, because renaming a clashing element
    // takes numbers from next_id_ too.
    for (std::size_t k = 1; k < sources.size(); ++k) hand_on(root, sources[k]);
    for (const std::string& name : file_.categories) category_index(name);
    for (const Item& item : file_.items) {
      for (const std::string& name : item.categories) category_index(name);
    }
    first_own_id_ = next_id_;
    next_id_ += static_cast<std::int64_t>(file_.items.size());
    for (std::size_t k = 0; k < file_.items.size(); ++k) add(root, file_.items[k], k);
    for (const ChecksumStep& step : file_.checksum) checksum(root, step);

    std::ostringstream printed;
    for (const pugi::xml_node& node : root.children()) {
      // Depth 1 with the file's own indentation makes the new elements line up with the children
      // that are already there.
      node.print(printed, base.items.indent.c_str(), pugi::format_indent, pugi::encoding_utf8, 1);
    }
    const std::string body = finished(printed.str(), base.newline);
    std::string categories;
    // Used when the file has no header and compose() has to make one; the categories then sit
    // inside that new element.
    const std::string category_indent = base.header ? base.header->indent : "    ";
    // Holds just the names the first file did not have, so its own categories are not repeated.
    for (const auto& [index, name] : new_categories_) {
      categories += category_indent + "<CATEGORY index=\"" + hex(index) + "\" name=\"" +
                    attribute_value(name) + "\" />" + base.newline;
    }
    return compose(base, categories, body);
  }

  // Puts the text before the insertion point: on a line of its own, and
  // into an element that was empty.
  static void insert(std::string& out, const SourceDocument& source, const InsertPoint& point,
                     const std::string& tag, const std::string& text, std::size_t& from) {
    // `from` marks how much of the source has been copied. It moves forward only, so points have
    // to be passed in the order they have in the text. The copy happens even with nothing to
    // insert.
    out.append(source.text, from, point.at - from);
    from = point.at;
    if (text.empty()) return;
    if (point.empty_element) {
      // An empty element such as <XDFHEADER/> is opened up: its "/>" is replaced by ">", the new
      // lines and a closing tag of its own.
      out += ">" + source.newline + text + closing_indent(point) + "</" + tag + ">";
      from = point.at + 2;  // past "/>"
      return;
    }
    // When the closing tag shares its line with other content, the new text would otherwise be
    // glued to that content.
    if (point.at > 0 && source.text[point.at - 1] != '\n') out += source.newline;
    out += text;
  }

  // The indentation of an element's closing tag, one level less than its
  // children's.
  static std::string closing_indent(const InsertPoint& point) {
    return point.indent.substr(0, point.indent.size() / 2);
  }

  static std::string compose(const SourceDocument& base, const std::string& categories,
                             const std::string& body) {
    // The output is the base text with at most two insertions, first the categories and then the
    // elements. With nothing to add it equals the base text byte for byte.
    std::string out;
    out.reserve(base.text.size() + categories.size() + body.size() + 64);
    std::size_t from = 0;
    if (base.header) {
      insert(out, base, *base.header, "XDFHEADER", categories, from);
    } else if (!categories.empty()) {
      out.append(base.text, 0, base.after_root);
      from = base.after_root;
      out += base.newline + base.items.indent + "<XDFHEADER>" + base.newline + categories +
             base.items.indent + "</XDFHEADER>";
    }
    insert(out, base, base.items, "XDFFORMAT", body, from);
    // Whatever follows the last insertion, the root's closing tag included, is taken over
    // unchanged.
    out.append(base.text, from, std::string::npos);
    return out;
  }

  // The elements of another definition file: under the written file's
  // categories, with unique ids of their own.
  void hand_on(pugi::xml_node root, const SourceDocument& source) {
    // The new ids are settled in a first pass over the whole source, because a link can point to
    // an element that comes later.
    std::map<std::int64_t, std::int64_t> renamed;
    for (const SourceElement& element : source.elements) {
      const std::int64_t id = id_number(element.uniqueid);
      if (id < 0) continue;
      // The insertion fails when the id is taken. If 0x10 is in use and the largest id of the
      // sources is 0x40, the element becomes 0x41 and later clashes count on from there.
      if (!used_ids_.insert(id).second) {
        renamed[id] = next_id_;
        used_ids_.insert(next_id_++);
      }
    }
    for (const SourceElement& element : source.elements) {
      // The output keeps one header, that of the first file. What this one says of categories is
      // already in source.categories.
      if (element.tag == "XDFHEADER") continue;
      pugi::xml_document part;
      // Each element is parsed by itself from its byte range; one that does not parse is left out
      // and the others go on.
      if (!part.load_buffer(source.text.data() + element.begin, element.end - element.begin,
                            pugi::parse_default, pugi::encoding_utf8))
        continue;
      // append_copy makes a deep copy, so the node stays valid when `part` goes away at the end of
      // the round.
      pugi::xml_node node = root.append_copy(part.document_element());
      rename_ids(node, renamed);
      // Members are collected and removed after the loop, since removing a node while its siblings
      // are being walked would break the iteration.
      std::vector<pugi::xml_node> dangling;
      for (pugi::xml_node member : node.children("CATEGORYMEM")) {
        // The index is translated by name: a member with category 3 means index 2 of its own file,
        // and if that name has index 7 in the output, the member is written as 8.
        const auto name =
            source.categories.find(id_number(member.attribute("category").value()) - 1);
        if (name == source.categories.end()) {
          dangling.push_back(member);
          continue;
        }
        member.attribute("category").set_value(category_index(name->second) + 1);
      }
      for (const pugi::xml_node& member : dangling) node.remove_child(member);
    }
  }

  static void rename_ids(pugi::xml_node node, const std::map<std::int64_t, std::int64_t>& renamed) {
    if (renamed.empty()) return;
    const auto rename = [&renamed](pugi::xml_attribute attribute) {
      if (!attribute) return;
      // Compares numbers and not text, so a link finds its target even when the two are written
      // differently, such as "0x10" and "16".
      const auto to = renamed.find(id_number(attribute.value()));
      if (to != renamed.end()) attribute.set_value(hex(to->second).c_str());
    };
    // Just the element's own id is changed; a uniqueid on an inner node such as an axis stays as
    // it is.
    rename(node.attribute("uniqueid"));
    rename_links(node, rename);
  }

  template <typename Rename>
  static void rename_links(pugi::xml_node node, const Rename& rename) {
    // Links can sit at any depth, so the search goes down through all descendants.
    for (pugi::xml_node inner : node.children()) {
      rename(inner.attribute("linkobjid"));
      rename(inner.attribute("linkid"));
      rename_links(inner, rename);
    }
  }

  long long category_index(const std::string& name) {
    // A known name returns its index and changes nothing. A new one takes the next index and is
    // queued for writing, so a name has to be registered before the header or the category lines
    // are made; later calls then just look it up.
    const auto [at, added] = categories_.try_emplace(name, next_category_);
    if (added) {
      new_categories_.emplace_back(next_category_, name);
      ++next_category_;
    }
    return at->second;
  }

  // An address as the file writes it: the base offset its header gives.
  std::int64_t written_address(std::int64_t offset) const {
    // The inverse of the reader's sum: with a base offset of 0x2000, offset 0x2100 is written as
    // 0x100; with `subtract` set, offset 0x100 is written as 0x2100.
    return subtract_ ? offset + base_offset_ : offset - base_offset_;
  }

  void header(pugi::xml_node root) {
    pugi::xml_node head = root.append_child("XDFHEADER");
    text_child(head, "flags", "0x1");
    text_child(head, "deftitle", file_.title);
    if (!file_.description.empty()) text_child(head, "description", file_.description);
    pugi::xml_node base = head.append_child("BASEOFFSET");
    // Zero here matches base_offset_, which fresh() leaves at 0, so addresses are written as plain
    // file offsets.
    base.append_attribute("offset").set_value(0);
    base.append_attribute("subtract").set_value(0);
    // The reader falls back to these for what an item leaves out; the items written here state
    // their own size and flags.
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
    // The index goes out as it is; the members in open() add one to it.
    for (const auto& [index, name] : new_categories_) {
      pugi::xml_node category = head.append_child("CATEGORY");
      category.append_attribute("index").set_value(hex(index).c_str());
      category.append_attribute("name").set_value(xml_text(name).c_str());
    }
    new_categories_.clear();
  }

  // Creates the part that all kinds of item share and returns the node for the kind's own function
  // to fill. `k` has to be the item's position in file_.items, because index_axis computes link
  // targets from the same position.
  pugi::xml_node open(pugi::xml_node root, const char* tag, const Item& item, std::size_t k) {
    pugi::xml_node node = root.append_child(tag);
    node.append_attribute("uniqueid")
        .set_value(hex(first_own_id_ + static_cast<std::int64_t>(k)).c_str());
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
      category.append_attribute("category").set_value(category_index(name) + 1);
    }
    return node;
  }

  void add(pugi::xml_node root, const Item& item, std::size_t k) {
    switch (item.kind) {
      case ItemKind::TABLE:
        table(open(root, "XDFTABLE", item, k), item);
        break;
      case ItemKind::FUNCTION:
        function(open(root, "XDFFUNCTION", item, k), item);
        break;
      case ItemKind::CONSTANT:
        constant(open(root, "XDFCONSTANT", item, k), item);
        break;
      case ItemKind::FLAG:
        flag(open(root, "XDFFLAG", item, k), item);
        break;
    }
  }

  void embedded(pugi::xml_node parent, const DataBlock& block, Counts counts) const {
    // The conversion is made on a copy, so the caller's block keeps its file offset. The qualified
    // call is needed because this member hides the free function.
    DataBlock written = block;
    written.offset = written_address(block.offset);
    definition::embedded(parent, written, counts);
  }

  // A row or column axis that numbers the rows or columns from 0, or shows
  // the values of a function written with the table.
  void index_axis(pugi::xml_node node, const char* id, int count,
                  const std::optional<std::size_t>& function) const {
    pugi::xml_node axis = node.append_child("XDFAXIS");
    axis.append_attribute("id").set_value(id);
    axis.append_attribute("uniqueid").set_value("0x0");
    DataBlock none;
    // This block has no address, so the axis states none; the free function is called directly
    // because there is nothing to convert.
    none.lsb_first = true;
    definition::embedded(axis, none, Counts::NOT_ONE);
    number_child(axis, "indexcount", count);
    // The target's id comes from its position, so the table can link to a function that is written
    // after it. An index outside the list gets no link.
    if (function && *function < file_.items.size()) {
      pugi::xml_node link = axis.append_child("embedinfo");
      link.append_attribute("type").set_value(2);
      link.append_attribute("linkobjid")
          .set_value(hex(first_own_id_ + static_cast<std::int64_t>(*function)).c_str());
    }
    number_child(axis, "datatype", 0);
    number_child(axis, "unittype", 0);
    axis.append_child("DALINK").append_attribute("index").set_value(0);
    // Labels number the positions, so a count of 3 gives "0", "1" and "2"; an axis tied to a
    // function goes without them.
    if (!function) {
      for (int k = 0; k < count; ++k) {
        pugi::xml_node label = axis.append_child("LABEL");
        label.append_attribute("index").set_value(k);
        label.append_attribute("value").set_value(std::to_string(k).c_str());
      }
    }
    math(axis, "X");
  }

  void table(pugi::xml_node node, const Item& item) const {
    // The x axis runs along the columns and y along the rows: a table of 4 rows by 8 columns has 8
    // points on x and 4 on y. The z axis alone carries the address of the data.
    index_axis(node, "x", item.data.cols, item.x_axis_function);
    index_axis(node, "y", item.data.rows, item.y_axis_function);
    pugi::xml_node z = node.append_child("XDFAXIS");
    z.append_attribute("id").set_value("z");
    embedded(z, item.data, Counts::BOTH);
    units(z, item.data);
    decimals(z, item.data);
    math(z, equation_of(item.data));
  }

  void function_axis(pugi::xml_node node, const char* id, const DataBlock& block) const {
    pugi::xml_node axis = node.append_child("XDFAXIS");
    axis.append_attribute("id").set_value(id);
    axis.append_attribute("uniqueid").set_value("0x0");
    embedded(axis, block, Counts::NOT_ONE);
    units(axis, block);
    // The number of points whichever way they are laid out: 1 row of 16 columns and 16 rows of 1
    // column both give 16. The product is formed in 64 bits.
    number_child(axis, "indexcount", std::int64_t{block.rows} * block.cols);
    decimals(axis, block);
    axis.append_child("embedinfo").append_attribute("type").set_value(1);
    number_child(axis, "datatype", 0);
    number_child(axis, "unittype", 0);
    axis.append_child("DALINK").append_attribute("index").set_value(0);
    math(axis, equation_of(block));
  }

  void function(pugi::xml_node node, const Item& item) const {
    // The same pairing as in the reader: `data` is the x axis and `y` the y axis.
    function_axis(node, "x", item.data);
    function_axis(node, "y", item.y);
  }

  void constant(pugi::xml_node node, const Item& item) const {
    // The data sits directly in the item's node without an axis around it, which is where the
    // reader looks for constants and flags.
    embedded(node, item.data, Counts::NOT_ONE);
    units(node, item.data);
    decimals(node, item.data);
    number_child(node, "datatype", 0);
    number_child(node, "unittype", 0);
    node.append_child("DALINK").append_attribute("index").set_value(0);
    math(node, equation_of(item.data));
  }

  void flag(pugi::xml_node node, const Item& item) const {
    embedded(node, item.data, Counts::NOT_ONE);
    // The mask is padded to the width of the element: 4 is written as "0x04" for 8 bits and as
    // "0x0004" for 16.
    text_child(node, "mask", hex(item.mask, item.data.element_bits > 8 ? 4 : 2));
  }

  // In the form tuning editors write: 16-bit words summed, method 1 storing
  // the two's complement of the sum, method 0 the sum itself.
  void checksum(pugi::xml_node root, const ChecksumStep& step) {
    pugi::xml_node node = root.append_child("XDFCHECKSUM");
    // Steps take ids after the block reserved for the items, so they have to be added once that
    // block is set.
    node.append_attribute("uniqueid").set_value(hex(next_id_++).c_str());
    node.append_attribute("flags").set_value("0x1");
    text_child(node, "title", step.title);
    pugi::xml_node region = node.append_child("REGION");
    // All three addresses of a step go through the base offset, just like those of the items.
    text_child(region, "datastart", hex(written_address(step.first)));
    text_child(region, "dataend", hex(written_address(step.last)));
    text_child(region, "datasizebits", hex(WORD_BITS));
    text_child(region, "storeaddress", hex(written_address(step.store)));
    text_child(region, "calculationmethod", hex(step.negate ? 1 : 0));
  }

  // A reference, so the caller's file has to outlive the Writer.
  const DefinitionFile& file_;
  std::int64_t base_offset_ = 0;
  bool subtract_ = false;
  std::map<std::string, long long> categories_;  // name to index
  std::vector<std::pair<long long, std::string>> new_categories_;
  long long next_category_ = 0;
  // Filled and consulted on the merging path; a fresh file counts its ids up from 1 and cannot
  // clash.
  std::set<std::int64_t> used_ids_;
  std::int64_t next_id_ = 1;
  std::int64_t first_own_id_ = 1;
};

}  // namespace

std::string write_definition(const DefinitionFile& file) {
  // A new Writer for each call, so ids and categories do not carry over from one file to the next.
  return Writer(file).run();
}

}  // namespace ostrak::definition
