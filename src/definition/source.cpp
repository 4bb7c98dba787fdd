/*
 * Turns the bytes of a definition file into UTF-8 text and records where its elements lie, so that
 * text can later be inserted or cut without rewriting the rest. utf8_text settles the encoding by
 * a byte order mark or by the pattern of zero bytes, and converts when needed. locate_elements
 * then scans the text for tags, without building a tree, and notes the root's direct children, the
 * places for new items and header entries, and the largest id. Its positions are offsets into the
 * document's text, so they hold only while that text stays unchanged.
 */
#include "definition/source.h"

#include <algorithm>

namespace ostrak::definition {

namespace {

constexpr std::size_t NONE = std::string::npos;
constexpr std::size_t SNIFF_BYTES = 4096;  // how far UTF-16 without a mark is looked for
constexpr char32_t LARGEST_CODE_POINT = 0x10FFFF;

enum class Encoding { UTF8, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

bool starts(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// In the first characters, every second byte (the high one) is zero and the
// other is not: 0 for the low byte first, 1 for the high byte first, -1 for neither.
int utf16_order(std::string_view bytes) {
  // Fewer than two pairs are too little to judge by.
  const std::size_t pairs = std::min<std::size_t>(bytes.size(), SNIFF_BYTES) / 2;
  if (pairs < 2) return -1;
  for (const int high_first : {0, 1}) {
    std::size_t fitting = 0;
    for (std::size_t k = 0; k < pairs; ++k) {
      // For the low byte first, the zero is expected at the odd position and the character at the
      // even one; for the high byte first it is the other way round.
      const char zero = bytes[2 * k + static_cast<std::size_t>(1 - high_first)];
      const char other = bytes[2 * k + static_cast<std::size_t>(high_first)];
      if (zero == '\0' && other != '\0') ++fitting;
    }
    // Nine pairs in ten are enough, so a few characters beyond Latin-1 do not spoil the match.
    if (fitting * 10 >= pairs * 9) return high_first;
  }
  return -1;
}

Encoding encoding_of(std::string_view bytes, std::size_t& mark) {
  using namespace std::string_view_literals;
  mark = 0;
  // The four-byte marks are tested before the two-byte ones, because the UTF-32 mark FF FE 00 00
  // begins with the UTF-16 mark FF FE.
  if (starts(bytes, "\x00\x00\xFE\xFF"sv)) return mark = 4, Encoding::UTF32BE;
  if (starts(bytes, "\xFF\xFE\x00\x00"sv)) return mark = 4, Encoding::UTF32LE;
  if (starts(bytes, "\xFE\xFF"sv)) return mark = 2, Encoding::UTF16BE;
  if (starts(bytes, "\xFF\xFE"sv)) return mark = 2, Encoding::UTF16LE;
  const int order = utf16_order(bytes);
  if (order == 0) return Encoding::UTF16LE;
  if (order == 1) return Encoding::UTF16BE;
  return Encoding::UTF8;
}

// The first byte tells the length and each further byte carries six bits: U+00E9 becomes C3 A9.
// The caller has already ruled out surrogates and values above the largest code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes 12 34 give 0x1234 with the high byte first and 0x3412 otherwise. The caller makes sure
// that `size` bytes are left from `at`.
std::uint32_t unit_at(std::string_view bytes, std::size_t at, int size, bool high_first) {
  std::uint32_t value = 0;
  for (int k = 0; k < size; ++k) {
    const auto byte = static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    const int shift = high_first ? 8 * (size - 1 - k) : 8 * k;
    value |= static_cast<std::uint32_t>(byte) << shift;
  }
  return value;
}

std::optional<std::string> convert(std::string_view bytes, Encoding encoding) {
  const bool wide = encoding == Encoding::UTF32LE || encoding == Encoding::UTF32BE;
  const bool high_first = encoding == Encoding::UTF16BE || encoding == Encoding::UTF32BE;
  const int size = wide ? 4 : 2;
  std::string out;
  out.reserve(bytes.size() / static_cast<std::size_t>(size) + 16);
  std::size_t at = 0;
  while (at + static_cast<std::size_t>(size) <= bytes.size()) {
    char32_t c = unit_at(bytes, at, size, high_first);
    at += static_cast<std::size_t>(size);
    // A high surrogate must be followed by a low one, and together they make one character: D83D
    // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (!wide && c >= 0xD800 && c <= 0xDBFF) {
      if (at + 2 > bytes.size()) return std::nullopt;
      const char32_t low = unit_at(bytes, at, 2, high_first);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      at += 2;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Reached by a low surrogate on its own in UTF-16 and by any surrogate in UTF-32, neither of
      // which is a character.
      return std::nullopt;
    }
    if (c > LARGEST_CODE_POINT) return std::nullopt;
    append_utf8(out, c);
  }
  // Bytes left over mean that the last unit is cut short, so the whole conversion fails.
  if (at != bytes.size()) return std::nullopt;
  return out;
}

// After a conversion the declaration must not name the old encoding.
void declare_utf8(std::string& text) {
  if (!starts(text, "<?xml")) return;
  const std::size_t end = text.find("?>");
  const std::size_t name = text.find("encoding", 0);
  // An "encoding" found after the declaration's end belongs to the document itself and must stay.
  if (end == NONE || name == NONE || name > end) return;
  const std::size_t open = text.find_first_of("\"'", name);
  if (open == NONE || open > end) return;
  // Looks for the same kind of quote that opened the value.
  const std::size_t close = text.find(text[open], open + 1);
  if (close == NONE || close > end) return;
  text.replace(open + 1, close - open - 1, "UTF-8");
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The start of the line that holds `at` when only blanks precede it there.
std::size_t line_start(const std::string& text, std::size_t at) {
  std::size_t k = at;
  while (k > 0 && is_blank(text[k - 1])) --k;
  // When something other than blanks comes before it on the line, `at` itself is returned, so an
  // insertion goes directly in front of the tag.
  return k == 0 || text[k - 1] == '\n' ? k : at;
}

std::string indent_before(const std::string& text, std::size_t at) {
  // Empty when the tag shares its line with earlier text.
  const std::size_t start = line_start(text, at);
  return text.substr(start, at - start);
}

// The '>' that ends the tag from `at`, past quoted attribute values.
std::size_t tag_end(const std::string& text, std::size_t at) {
  // A '>' within quotes is legal in XML, as in title="a > b", and does not end the tag.
  char quote = 0;
  for (std::size_t k = at; k < text.size(); ++k) {
    const char c = text[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  return NONE;
}

// A DOCTYPE may hold an internal subset in brackets.
std::size_t declaration_end(const std::string& text, std::size_t at) {
  // Declarations inside the subset have their own '>', as in <!DOCTYPE a [<!ELEMENT b ANY>]>, so
  // only one outside the brackets counts.
  int brackets = 0;
  char quote = 0;
  for (std::size_t k = at; k < text.size(); ++k) {
    const char c = text[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return k + 1;
    }
  }
  return NONE;
}

std::string attribute_of(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  while ((at = tag.find(name, at)) != NONE) {
    // Requires white space before the name, so that a longer name ending in the same letters is
    // not taken for it.
    const bool starts_name = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' ||
                                        tag[at - 1] == '\n' || tag[at - 1] == '\r');
    std::size_t k = at + name.size();
    while (k < tag.size() && (is_blank(tag[k]) || tag[k] == '\r' || tag[k] == '\n')) ++k;
    if (starts_name && k < tag.size() && tag[k] == '=') {
      k = tag.find_first_of("\"'", k);
      if (k == NONE) return {};
      const std::size_t close = tag.find(tag[k], k + 1);
      if (close == NONE) return {};
      return std::string(tag.substr(k + 1, close - k - 1));
    }
    // This match was part of a value or of another name; the search goes on behind it.
    at += name.size();
  }
  return {};
}

std::string name_at(const std::string& text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] != '>' && text[end] != '/' && !is_blank(text[end]) &&
         text[end] != '\r' && text[end] != '\n')
    ++end;
  return text.substr(at, end - at);
}

}  // namespace

// Sees only direct children of the root, since locate_elements records no deeper ones.
bool SourceDocument::has(std::string_view tag) const {
  return std::any_of(elements.begin(), elements.end(),
                     [tag](const SourceElement& element) { return element.tag == tag; });
}

std::optional<std::string> utf8_text(std::string_view bytes) {
  std::size_t mark = 0;
  const Encoding encoding = encoding_of(bytes, mark);
  // Text taken for UTF-8 is passed on as it is; only a conversion can fail.
  if (encoding == Encoding::UTF8) return std::string(bytes);
  std::optional<std::string> text = convert(bytes.substr(mark), encoding);
  if (text) declare_utf8(*text);
  return text;
}

// Reads decimal or 0x-prefixed hexadecimal, so "0x1F" gives 31. Anything else, an empty text
// included, gives -1, which no valid id can be.
std::int64_t id_number(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Twelve digits stay below 2^48 even in hexadecimal, so the sum below cannot overflow.
  if (text.empty() || text.size() > 12) return -1;
  std::int64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return -1;
    value = value * base + digit;
  }
  return value;
}

// Follows the depth of open tags: 0 outside the root, 1 directly in it, 2 in one of its children.
// It succeeds once the root closes and fails when the text ends before that or a tag has no end;
// closing names are not compared with opening ones.
bool locate_elements(SourceDocument& document) {
  const std::string& text = document.text;
  const std::size_t first_break = text.find('\n');
  // The first line break decides for the whole file; without one it is a plain "\n".
  document.newline =
      first_break != NONE && first_break > 0 && text[first_break - 1] == '\r' ? "\r\n" : "\n";
  int depth = 0;
  bool in_header = false;
  std::string child_indent;   // of the root's first child
  std::string header_indent;  // of the header's last child
  SourceElement current;
  std::size_t at = 0;
  bool root_seen = false;
  while ((at = text.find('<', at)) != NONE) {
    // Comments, CDATA and processing instructions are jumped over whole, so tags written inside
    // them do not count. One that never ends sets `at` to NONE, which ends the loop.
    const std::string_view rest = std::string_view(text).substr(at);
    std::size_t end = NONE;
    if (starts(rest, "<?")) {
      end = text.find("?>", at);
      at = end == NONE ? NONE : end + 2;
    } else if (starts(rest, "<!--")) {
      // Searching starts behind the opening, so its own dashes cannot serve as the closing ones.
      end = text.find("-->", at + 4);
      at = end == NONE ? NONE : end + 3;
    } else if (starts(rest, "<![CDATA[")) {
      end = text.find("]]>", at);
      at = end == NONE ? NONE : end + 3;
    } else if (starts(rest, "<!")) {
      at = declaration_end(text, at);
    } else if (starts(rest, "</")) {
      end = tag_end(text, at);
      if (end == NONE) return false;
      --depth;
      // Back at depth 1, a child of the root has just closed.
      if (depth == 1) {
        if (in_header) {
          // New header entries go on a line before the closing tag, indented like the header's
          // last child, or by twice the indent of a root child when that gave none.
          document.header = InsertPoint{line_start(text, at), header_indent, false};
          if (header_indent.empty()) document.header->indent = child_indent + child_indent;
          in_header = false;
        }
        // Until now the element ended at its start tag; this extends it over its content and
        // closing tag.
        current.end = end;
        document.elements.push_back(current);
      } else if (depth == 0) {
        // New items go in front of the root's closing tag.
        document.items.at = line_start(text, at);
        document.items.indent = child_indent.empty() ? "  " : child_indent;
        return true;
      }
      at = end;
    } else {
      end = tag_end(text, at);
      if (end == NONE) return false;
      const bool empty = end >= 2 && text[end - 2] == '/';
      const std::string name = name_at(text, at + 1);
      if (depth == 0) {
        if (root_seen) return false;
        root_seen = true;
        document.after_root = end;
        if (empty) {
          // An empty root has no closing tag, so the place is the slash of "/>", and the flag
          // marks that the tag has to be opened first.
          document.items = InsertPoint{end - 2, "  ", true};
          return true;
        }
      } else if (depth == 1) {
        // Taken from the first child only.
        if (document.elements.empty() && child_indent.empty())
          child_indent = indent_before(text, at);
        current = SourceElement{name, at, end, attribute_of(text.substr(at, end - at), "uniqueid")};
        const std::int64_t id = id_number(current.uniqueid);
        // An id that is missing or unreadable counts as -1, so it does not raise the maximum.
        document.largest_id = std::max(document.largest_id, id);
        // Only the first header gives an insertion point; a later one is recorded as an ordinary
        // element.
        const bool first_header = name == "XDFHEADER" && !document.header;
        if (empty) {
          document.elements.push_back(current);
          if (first_header)
            document.header = InsertPoint{end - 2, child_indent + child_indent, true};
        } else {
          in_header = first_header;
        }
      } else if (depth == 2 && in_header) {
        // Overwritten by each child, so the last one's indent remains when the header closes.
        header_indent = indent_before(text, at);
      }
      // An empty element has no closing tag to bring the depth back down.
      if (!empty) ++depth;
      at = end;
    }
  }
  return false;
}

}  // namespace ostrak::definition
