#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A definition file as its text stands, so that a written definition hands on
// every element it read unchanged, byte for byte, and adds its own beside
// them: where the header's categories end and where the root's last child
// ends, the places new ones go.
namespace ostrak::definition {

// One child of the root element: [begin, end) of the text, from its '<' to
// the '>' that ends it.
struct SourceElement {
  std::string tag;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string uniqueid;  // as written; empty when it has none
};

// Where text is added: before `at` (the start of the line that closes the
// element, or its closing tag), each new line with `indent` in front. An
// empty element (<X ... />) is opened at `at` (its "/>") and closed after.
struct InsertPoint {
  std::size_t at = 0;
  std::string indent;
  bool empty_element = false;
};

struct SourceDocument {
  std::string name;
  std::string text;  // the file in UTF-8 (converted when it was UTF-16 or UTF-32)
  std::string newline = "\n";
  std::vector<SourceElement> elements;  // the root's children, in order
  // Where new top-level elements go (before the root's closing tag), and new
  // categories (before the header's); no header: `header` is empty and a
  // new one goes right after the root's start tag (`after_root`).
  InsertPoint items;
  std::optional<InsertPoint> header;
  std::size_t after_root = 0;
  // What the header says, for the items the writer adds: their addresses in
  // its convention and their categories by its indices.
  std::int64_t base_offset = 0;
  bool subtract = false;
  std::map<std::int64_t, std::string> categories;  // by index
  std::int64_t largest_id = 0;                     // of the elements' unique ids

  bool has(std::string_view tag) const;
};

// The text in UTF-8: UTF-16 and UTF-32 (with a byte order mark, or UTF-16
// recognised by its zero bytes) converted, an XML declaration's encoding
// named UTF-8 after a conversion; UTF-8 as it is. Empty when a conversion
// meets an invalid sequence.
std::optional<std::string> utf8_text(std::string_view bytes);

// The root's children and the insertion points of well-formed XML text (as
// the XML parser has checked it). False when the text has no root element.
bool locate_elements(SourceDocument& document);

// "0x1A2B" or "6699": a unique id's number, or -1.
std::int64_t id_number(std::string_view text);

}  // namespace ostrak::definition
