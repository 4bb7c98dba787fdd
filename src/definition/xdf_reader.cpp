/*
 * Reads an XML definition into items, warnings and a copy of its text with the element positions.
 * read_definition first sorts out formats it cannot read, then converts to UTF-8, parses, checks
 * the root and locates the elements; any failure there ends with an error. A Reader then takes the
 * header before the items, because base offset, categories and defaults feed into each item. Bad
 * numbers inside the XML do not stop the reading: they become warnings and fall back to a default.
 */
#include "definition/xdf_reader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>

#include "definition/source.h"
#include "definition/text.h"

namespace ostrak::definition {

namespace {

constexpr std::size_t SNIFF_BYTES = 4096;      // how far a binary file is looked for
constexpr std::size_t OLD_HEADER_REACH = 256;  // where the old text format's header begins
// Fifteen hex digits are 60 bits and eighteen decimal digits stay below 10^18, so neither form can
// overflow the signed 64-bit value, and negating it is fine too.
constexpr int MAX_HEX_DIGITS = 15;
// More values than the 1 MiB address space holds bytes.
constexpr std::int64_t COUNT_LIMIT = 1 << 20;
constexpr int MAX_DEC_DIGITS = 18;
constexpr std::uint32_t FLAG_SIGNED = 0x01;
constexpr std::uint32_t FLAG_LSB_FIRST = 0x02;

// "0x1F", "31" or "-4": hex after 0x, decimal otherwise; blanks around are fine.
std::optional<std::int64_t> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  // A bare "0x" is too short for this branch and fails in the decimal one at the 'x'. The sign has
  // been taken off already, so "-0x10" gives -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    if (text.size() > MAX_HEX_DIGITS) return std::nullopt;
    for (char c : text) {
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
  } else {
    if (text.empty() || text.size() > MAX_DEC_DIGITS) return std::nullopt;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
  }
  return negative ? -value : value;
}

// A file that holds control bytes near its start (once in UTF-8) is not an
// XML file: it is the binary definition format.
bool looks_binary(std::string_view text) {
  for (char c : text.substr(0, SNIFF_BYTES)) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab, line feed, vertical tab, form feed and carriage return (0x09 to 0x0D) pass, and so do
    // bytes from 0x80 up, which belong to UTF-8 sequences. A reference such as "&#001;" is plain
    // characters here and does not count as a control byte.
    if (byte < 0x09 || (byte > 0x0D && byte < 0x20)) return true;
  }
  return false;
}

// The editor's password-protected form and its old text format, told by
// their first bytes: what the message says of them, or null.
const char* other_format(std::string_view bytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero byte as part of the literal; as a plain C string it would end
  // after three bytes and could not equal the four compared.
  if (bytes.substr(0, 4) == "\x05\x22\x97\x00"sv) {
    return "a password-protected definition file: open it in the tuning editor and save an "
           "unprotected copy (XML)";
  }
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF"sv) text.remove_prefix(3);
  const std::size_t line_end = text.find_first_of("\r\n");
  std::string_view first = text.substr(0, line_end);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
  // Both signs are required: a first line that is just "XDF", and the header mark close to the
  // start.
  if (first == "XDF" &&
      text.substr(0, OLD_HEADER_REACH).find("%%HEADER%%") != std::string_view::npos) {
    return "a definition file in the tuning editor's old text format (XDF, %%HEADER%% ... "
           "%%END%%): only XML definition files are read; open it in the tuning editor and save "
           "it as XML";
  }
  return nullptr;
}

std::string position_of(std::string_view bytes, std::ptrdiff_t offset) {
  const auto end = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(bytes.size())));
  const std::string_view before = bytes.substr(0, end);
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const std::size_t line_start = before.rfind('\n');
  const std::size_t column = end - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What an item does not say itself comes from the header's DEFAULTS.
struct Defaults {
  int element_bits = 8;
  bool is_signed = false;
  bool lsb_first = false;
};

// Fills one ReadResult from a parsed document. read_header has to run before read_items, since
// items read earlier would get a zero base offset, no categories and the built-in defaults.
class Reader {
 public:
  Reader(std::string_view name, ReadResult& result) : name_(name), result_(result) {}

  void read_header(const pugi::xml_node& root) {
    // A missing header is no error: pugixml answers queries on a null node with null nodes and
    // empty lists, so the initial values simply stay.
    const pugi::xml_node header = root.child("XDFHEADER");
    const pugi::xml_node base = header.child("BASEOFFSET");
    if (base) {
      base_offset_ = number(base.attribute("offset"), "BASEOFFSET offset").value_or(0);
      subtract_ = number(base.attribute("subtract"), "BASEOFFSET subtract").value_or(0) != 0;
    }
    for (const pugi::xml_node& category : header.children("CATEGORY")) {
      const auto index = number(category.attribute("index"), "CATEGORY index");
      // When an index occurs twice, the later name replaces the earlier one.
      if (index) categories_[*index] = category.attribute("name").value();
    }
    // The writer needs the same values to add items in this file's convention, so they are copied
    // to the source document as well.
    result_.source.base_offset = base_offset_;
    result_.source.subtract = subtract_;
    result_.source.categories = categories_;
    const pugi::xml_node defaults = header.child("DEFAULTS");
    if (defaults) {
      defaults_.element_bits = static_cast<int>(
          number(defaults.attribute("datasizeinbits"), "DEFAULTS datasizeinbits").value_or(8));
      defaults_.is_signed =
          number(defaults.attribute("signed"), "DEFAULTS signed").value_or(0) != 0;
      defaults_.lsb_first =
          number(defaults.attribute("lsbfirst"), "DEFAULTS lsbfirst").value_or(0) != 0;
    }
  }

  void read_items(const pugi::xml_node& root) {
    for (const pugi::xml_node& node : root.children()) {
      const std::string_view tag = node.name();
      if (tag == "XDFTABLE") {
        // Of a table the z axis alone is read as data; its x and y axes are not looked at. A
        // function keeps x in `data` and y in `y`, while constants and flags carry their data
        // directly in the item's node. Other tags are passed over.
        add(node, ItemKind::TABLE, axis(node, "z"), {});
      } else if (tag == "XDFFUNCTION") {
        add(node, ItemKind::FUNCTION, axis(node, "x"), axis(node, "y"));
      } else if (tag == "XDFCONSTANT") {
        add(node, ItemKind::CONSTANT, node, {});
      } else if (tag == "XDFFLAG") {
        add(node, ItemKind::FLAG, node, {});
      }
    }
  }

 private:
  static pugi::xml_node axis(const pugi::xml_node& item, std::string_view id) {
    for (const pugi::xml_node& axis : item.children("XDFAXIS")) {
      if (id == axis.attribute("id").value()) return axis;
    }
    // The null node makes block() return a block with the defaults and no address.
    return {};
  }

  void add(const pugi::xml_node& node, ItemKind kind, const pugi::xml_node& data,
           const pugi::xml_node& y) {
    Item item;
    item.kind = kind;
    item.title = node.child_value("title");
    // Set before anything below can warn, because warn() puts the current title into its message.
    title_ = plain_text(item.title);
    item.description = node.child_value("description");
    // A member names its category by the category's index plus one.
    for (const pugi::xml_node& member : node.children("CATEGORYMEM")) {
      const auto category = number(member.attribute("category"), "CATEGORYMEM category");
      if (!category) continue;
      // Category 3 of a member means the header's index 2. A member whose category is not in the
      // header is dropped without a warning.
      const auto found = categories_.find(*category - 1);
      if (found != categories_.end()) item.categories.push_back(found->second);
    }
    // Cleared for each item, as count() fills it while the blocks below are read and keeps just
    // the first finding.
    bad_counts_.clear();
    item.data = block(data);
    if (kind == ItemKind::FUNCTION) item.y = block(y);
    // Two counts can each be within the limit while their product is not: 2048 rows of 1024
    // columns make 2097152 values against a limit of 1048576. The product is formed in 64 bits,
    // since it can reach 2^40. The item is still handed on, with bad_counts saying why.
    if (!bad_counts_.empty() || (std::int64_t{item.data.rows} * item.data.cols > COUNT_LIMIT)) {
      item.bad_counts = bad_counts_.empty() ? std::to_string(item.data.rows) + " rows of " +
                                                  std::to_string(item.data.cols) + " columns"
                                            : bad_counts_;
    }
    if (kind == ItemKind::FLAG) {
      const char* mask = node.child_value("mask");
      // The mask is element text and not an attribute, so number() cannot read it and the warning
      // is made here. An empty mask also ends in the warning.
      const auto value = parse_number(mask);
      if (!value || *value < 0 || *value > 0xFFFF) {
        warn(std::string("mask \"") + plain_text(mask) + "\" is not a 16-bit number; taken as 0");
      } else {
        item.mask = static_cast<std::uint32_t>(*value);
      }
    }
    result_.items.push_back(std::move(item));
  }

  // The EMBEDDEDDATA of a node (an axis, a constant or a flag) with its MATH and units.
  DataBlock block(const pugi::xml_node& node) {
    DataBlock block;
    // The header's defaults go in first, so each attribute read below replaces a value only when
    // it is present and readable.
    block.element_bits = defaults_.element_bits;
    block.is_signed = defaults_.is_signed;
    block.lsb_first = defaults_.lsb_first;
    if (!node) return block;
    const pugi::xml_node data = node.child("EMBEDDEDDATA");
    if (const auto address = number(data.attribute("mmedaddress"), "mmedaddress")) {
      block.has_address = true;
      // With a base offset of 0x2000, address 0x100 becomes offset 0x2100; with `subtract` set,
      // address 0x2100 becomes 0x100. The writer's written_address is the inverse, and the two
      // have to change together.
      block.offset = subtract_ ? *address - base_offset_ : *address + base_offset_;
    }
    block.element_bits = count(data, "mmedelementsizebits", block.element_bits);
    block.rows = count(data, "mmedrowcount", 1);
    block.cols = count(data, "mmedcolcount", 1);
    if (const auto flags = number(data.attribute("mmedtypeflags"), "mmedtypeflags")) {
      // Once the flags are given they decide both properties: a clear bit overrides a default that
      // was set.
      block.is_signed = (*flags & FLAG_SIGNED) != 0;
      block.lsb_first = (*flags & FLAG_LSB_FIRST) != 0;
    }
    block.major_stride_bits = stride(data, "mmedmajorstridebits");
    block.minor_stride_bits = stride(data, "mmedminorstridebits");
    block.equation = node.child("MATH").attribute("equation").value();
    block.units = node.child_value("units");
    return block;
  }

  // A count no image holds (negative, or more values than the whole
  // address space) refuses the item; it is read as 0.
  int count(const pugi::xml_node& data, const char* attribute, int fallback) {
    const auto value = number(data.attribute(attribute), attribute);
    // A missing or unreadable count takes the fallback; one that is readable but out of range is
    // recorded and becomes 0, so that no huge value reaches later arithmetic.
    if (!value) return fallback;
    if (*value < 0 || *value > COUNT_LIMIT) {
      if (bad_counts_.empty()) {
        bad_counts_ = std::string(attribute) + " " + std::to_string(*value);
      }
      return 0;
    }
    return static_cast<int>(*value);
  }

  // Beyond any image, but small enough that extents computed from it stay in range.
  std::int64_t stride(const pugi::xml_node& data, const char* attribute) {
    // The limit is 2^27 bits either way; multiplied by a count of at most 2^20 it gives 2^47, well
    // within 64 bits.
    const std::int64_t limit = std::int64_t{1} << 27;
    return std::clamp<std::int64_t>(number(data.attribute(attribute), attribute).value_or(0),
                                    -limit, limit);
  }

  std::optional<std::int64_t> number(const pugi::xml_attribute& attribute, const char* what) {
    // An absent attribute is normal and gives no warning; a present one that is no number does.
    // Callers see an empty result in both cases.
    if (!attribute) return std::nullopt;
    const auto value = parse_number(attribute.value());
    if (!value) {
      warn(std::string(what) + " \"" + plain_text(attribute.value()) + "\" is not a number");
    }
    return value;
  }

  void warn(const std::string& message) {
    // The file name comes first and the title, when there is one, after it. While the header is
    // read the title is still empty, so those messages name the file alone.
    std::string where(name_);
    if (!title_.empty()) where += ": \"" + clip(title_, 60) + "\"";
    result_.warnings.push_back(where + ": " + message);
  }

  // A view and a reference: the caller's name and result have to outlive the Reader.
  std::string_view name_;
  ReadResult& result_;
  Defaults defaults_;
  std::int64_t base_offset_ = 0;
  bool subtract_ = false;
  std::string title_;
  std::string bad_counts_;                          // the first absurd count of the item being read
  std::map<std::int64_t, std::string> categories_;  // by index
};

}  // namespace

ReadResult read_definition(std::string_view name, std::string_view bytes) {
  ReadResult result;
  const std::string prefix = std::string(name) + ": ";
  if (bytes.empty()) {
    result.error = prefix + "empty file, not a definition file";
    return result;
  }
  // Tested on the raw bytes before any conversion, so that these two formats get their own message
  // and not the general one for binary files.
  if (const char* other = other_format(bytes)) {
    result.error = prefix + other;
    return result;
  }
  std::optional<std::string> text = utf8_text(bytes);
  if (!text || looks_binary(*text)) {
    result.error = prefix +
                   "a definition file in the binary format: only XML definition files are read; "
                   "the tuning editor saves the definition as XML on request";
    return result;
  }
  pugi::xml_document document;
  // load_buffer parses a copy of its own, which is why the text can be moved into the result below
  // while the nodes stay valid.
  const pugi::xml_parse_result parsed =
      document.load_buffer(text->data(), text->size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    // The parser's offset counts in the converted text, so the position is looked up there and not
    // in the original bytes.
    result.error = prefix + "malformed XML at " + position_of(*text, parsed.offset) + ": " +
                   parsed.description();
    return result;
  }
  const pugi::xml_node root = document.document_element();
  if (std::strcmp(root.name(), "XDFFORMAT") != 0) {
    result.error = prefix + "not a definition file: its root element is <" +
                   plain_text(root.name()) + ">, not <XDFFORMAT>";
    return result;
  }
  result.source.name = std::string(name);
  result.source.text = std::move(*text);
  // This relies on the parser having accepted the text, so it must not move ahead of the parse.
  if (!locate_elements(result.source)) {
    result.error = prefix + "its elements could not be told apart";
    return result;
  }
  Reader reader(name, result);
  reader.read_header(root);
  reader.read_items(root);
  return result;
}

}  // namespace ostrak::definition
