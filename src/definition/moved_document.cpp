/*
 * Rewrites a definition document for items that were moved to other places. A first pass cuts
 * checksums, patches and the items without a new place out of the text; a second prints each
 * remaining item again with shifted addresses, links only to elements that stay, and its new
 * description. The text around them is copied unchanged. Elements and items are paired by order
 * alone, so their numbers must agree, and the element positions are located again after each
 * change of the text.
 */
#include "definition/moved_document.h"

#include <pugixml.hpp>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace ostrak::definition {

namespace {

// These tags decide which elements are counted against the items: the first such element belongs
// to items[0], the next to items[1].
bool is_item(std::string_view tag) {
  return tag == "XDFTABLE" || tag == "XDFFUNCTION" || tag == "XDFCONSTANT" || tag == "XDFFLAG";
}

// What names places of the image the file was made for, beside its items.
bool belongs_to_source_image(std::string_view tag) {
  return tag == "XDFCHECKSUM" || tag == "XDFPATCH";
}

// The sign is written apart because %llX takes an unsigned value: -16 gives "-0x10".
std::string hex(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, value < 0 ? "-0x%llX" : "0x%llX",
                static_cast<unsigned long long>(value < 0 ? -value : value));
  return text;
}

// Works on the address as written: 0x1000 with a shift of 0x200 becomes 0x1200. Data without an
// address, or with one that reads as negative, stays as it is.
void shift_address(pugi::xml_node data, std::int64_t shift) {
  pugi::xml_attribute address = data.attribute("mmedaddress");
  if (!address) return;
  const std::int64_t value = id_number(address.value());
  if (value >= 0) address.set_value(hex(value + shift).c_str());
}

// The blocks the move placed go as far as the item's data went; a table
// axis's own data was not placed, so it no longer claims a place.
void move_blocks(pugi::xml_node node, std::int64_t shift) {
  const std::string_view tag = node.name();
  if (tag == "XDFCONSTANT" || tag == "XDFFLAG") {
    shift_address(node.child("EMBEDDEDDATA"), shift);
    return;
  }
  for (pugi::xml_node axis : node.children("XDFAXIS")) {
    pugi::xml_node data = axis.child("EMBEDDEDDATA");
    // Both axes of a function move by the same shift, while of a table's axes only z does.
    if (tag == "XDFFUNCTION" || std::string_view(axis.attribute("id").value()) == "z") {
      shift_address(data, shift);
    } else {
      data.remove_attribute("mmedaddress");
    }
  }
}

// Drops an axis's link when the element it points to does not stay. Ids are compared as numbers,
// as kept holds them, so the way they are written does not matter.
void unlink_missing(pugi::xml_node node, const std::set<std::int64_t>& kept) {
  for (pugi::xml_node axis : node.children("XDFAXIS")) {
    pugi::xml_node info = axis.child("embedinfo");
    pugi::xml_attribute link = info.attribute("linkobjid");
    if (!link || kept.count(id_number(link.value())) != 0) continue;
    info.remove_attribute("linkobjid");
    if (pugi::xml_attribute type = info.attribute("type")) type.set_value("1");
  }
}

void describe(pugi::xml_node node, const std::string& description) {
  pugi::xml_node text = node.child("description");
  if (!text) {
    pugi::xml_node title = node.child("title");
    // A new description goes right after the title, or first in the element when there is no
    // title.
    text =
        title ? node.insert_child_after("description", title) : node.prepend_child("description");
  }
  text.text().set(description.c_str());
}

// The element printed as the file writes its children: the file's line
// breaks, a carriage return within text as a reference, from its '<' to its
// last '>'.
std::string printed(pugi::xml_node node, const SourceDocument& source) {
  std::ostringstream out;
  node.print(out, source.items.indent.c_str(), pugi::format_indent, pugi::encoding_utf8, 1);
  std::string text;
  for (const char c : out.str()) {
    if (c == '\r') {
      // An XML parser turns a raw carriage return into a line feed, so only a reference keeps it.
      text += "&#13;";
    } else if (c == '\n') {
      text += source.newline;
    } else {
      text += c;
    }
  }
  // The indent before the element and the line break after it are cut off, since the text around
  // the element already has them.
  const std::size_t first = text.find('<');
  const std::size_t last = text.rfind('>');
  return first == std::string::npos ? std::string() : text.substr(first, last + 1 - first);
}

// [begin, end) widened to whole lines when the element stands on lines of
// its own.
std::pair<std::size_t, std::size_t> whole_lines(const std::string& text, std::size_t begin,
                                                std::size_t end) {
  // Widening takes in the indent before and the line break after, so that cutting the element
  // leaves no blank line. If anything else shares the line, the range stays as given.
  std::size_t from = begin;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  if (from > 0 && text[from - 1] != '\n') return {begin, end};
  std::size_t to = end;
  while (to < text.size() && (text[to] == ' ' || text[to] == '\t' || text[to] == '\r')) ++to;
  if (to < text.size() && text[to] != '\n') return {begin, end};
  return {from, to < text.size() ? to + 1 : to};
}

}  // namespace

// An empty entry in moved means that the item is left out. The result is empty when items and
// elements do not pair up, or when the text cannot be parsed or located again.
std::optional<SourceDocument> moved_document(const SourceDocument& source,
                                             std::span<const Item> items,
                                             std::span<const std::optional<Item>> moved) {
  if (items.size() != moved.size()) return std::nullopt;
  // The ids that stay: links to the others are dropped.
  std::set<std::int64_t> kept;
  std::size_t k = 0;
  for (const SourceElement& element : source.elements) {
    if (belongs_to_source_image(element.tag)) continue;
    // The bound on k matters because the document may hold more item elements than moved has
    // entries; the count is only compared after the loop.
    const bool stays = !is_item(element.tag) || (k < moved.size() && moved[k]);
    if (is_item(element.tag)) ++k;
    if (stays && !element.uniqueid.empty()) kept.insert(id_number(element.uniqueid));
  }
  if (k != items.size()) return std::nullopt;

  SourceDocument out;
  out.name = source.name;
  out.base_offset = source.base_offset;
  out.subtract = source.subtract;
  out.categories = source.categories;
  std::string& text = out.text;
  std::size_t from = 0;
  k = 0;
  for (const SourceElement& element : source.elements) {
    const bool item = is_item(element.tag);
    // The first pass has shown that there are as many item elements as items, so k stays in range.
    const std::optional<Item>* move = item ? &moved[k++] : nullptr;
    if (!belongs_to_source_image(element.tag) && (move == nullptr || *move)) continue;
    const auto [cut_from, cut_to] = move == nullptr || !*move
                                        ? whole_lines(source.text, element.begin, element.end)
                                        : std::pair{element.begin, element.end};
    text.append(source.text, from, cut_from - from);
    // Marks the first byte of the source not yet dealt with; the next append copies from here.
    from = cut_to;
  }
  // The moved items, found again in what is kept, are written anew where
  // they stand.
  text.append(source.text, from, std::string::npos);
  // Cutting has shifted the text, so the positions in source.elements no longer fit it.
  if (!locate_elements(out)) return std::nullopt;
  std::string rewritten;
  from = 0;
  std::size_t item_index = 0;
  for (const SourceElement& element : out.elements) {
    if (!is_item(element.tag)) continue;
    while (item_index < moved.size() && !moved[item_index]) ++item_index;
    // Guards the pairing: each item element found again needs an entry of moved that has a place.
    if (item_index >= moved.size()) return std::nullopt;
    const Item& was = items[item_index];
    const Item& now = *moved[item_index++];
    pugi::xml_document part;
    // Only this element is parsed and printed, so the layout of the rest of the text is not
    // touched.
    if (!part.load_buffer(out.text.data() + element.begin, element.end - element.begin,
                          pugi::parse_default, pugi::encoding_utf8))
      return std::nullopt;
    pugi::xml_node node = part.document_element();
    // Both offsets have the base offset applied, so it cancels out and the difference fits the
    // written address: from 0x4000 to 0x4200 is a shift of 0x200.
    move_blocks(node, now.data.offset - was.data.offset);
    unlink_missing(node, kept);
    // An unchanged description is left alone, so none is added to an item that had none.
    if (now.description != was.description) describe(node, now.description);
    rewritten.append(out.text, from, element.begin - from);
    rewritten += printed(node, out);
    from = element.end;
  }
  rewritten.append(out.text, from, std::string::npos);

  SourceDocument done;
  done.name = out.name;
  done.base_offset = out.base_offset;
  done.subtract = out.subtract;
  done.categories = out.categories;
  done.text = std::move(rewritten);
  // The printed items may differ in length from the old ones, so the positions are found once more
  // for the caller.
  if (!locate_elements(done)) return std::nullopt;
  return done;
}

}  // namespace ostrak::definition
