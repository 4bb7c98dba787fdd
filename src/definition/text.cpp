/*
 * Turns free text from definition files into what a directive line can hold: printable ASCII,
 * clipped text and label names. Titles go through two attempts, first a leading upper-case
 * identifier and then the whole title with separators, and both results are fitted to the name
 * limit. NameSet then makes the names distinct, and it is the one part here that keeps state
 * between calls.
 */
#include "definition/text.h"

#include <vector>

namespace ostrak::definition {

namespace {

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_name_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_';
}

// The stand-in for one non-ASCII character.
std::string_view stand_in(std::uint32_t code) {
  switch (code) {
    case 0xB0:
      return "deg";
    case 0xB5:
    case 0x3BC:
      return "u";
    case 0x96:  // en and em dash, also as Windows code page characters
    case 0x97:
    case 0x2013:
    case 0x2014:
      return "-";
    case 0x91:
    case 0x92:
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x93:
    case 0x94:
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0xB2:
      return "2";
    case 0xB3:
      return "3";
    default:
      return "?";
  }
}

// Decodes one UTF-8 sequence at i; an invalid byte counts as one character.
std::uint32_t next_code(std::string_view text, std::size_t& i) {
  // The caller has to make sure that i is inside the text. i moves past the lead byte at once, so
  // a loop over the text always advances; a byte that does not continue the sequence is left for
  // the next call, so 0xC2 followed by 'A' gives 0xFFFD and then 'A'.
  const auto lead = static_cast<unsigned char>(text[i++]);
  int follow = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    code = lead & 0x07u;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < follow; ++k) {
    if (i >= text.size()) return 0xFFFD;
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0u) != 0x80u) return 0xFFFD;
    code = code << 6 | (byte & 0x3Fu);
    ++i;
  }
  return code;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_name_char(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

bool is_upper_word(std::string_view word) {
  bool letter = false;
  for (char c : word) {
    if (is_lower(c)) return false;
    letter = letter || is_letter(c);
  }
  return letter;
}

// The words before " - ", without parenthesised remarks, when after dropping
// leading words that start with a digit (decorations such as "2x") only
// upper-case words remain.
std::string leading_identifier(std::string_view title) {
  const std::size_t dash = title.find(" - ");
  std::string head;
  int depth = 0;
  for (char c : title.substr(0, dash)) {
    // The depth rises before the character is kept and falls after, so both parentheses are
    // dropped with the remark. One that is not closed drops the rest of the head.
    if (c == '(') ++depth;
    if (depth == 0) head += c;
    if (c == ')' && depth > 0) --depth;
  }
  // The words are views into `head`, which has to stay unchanged while they are used. "2x ABC DEF
  // (old) - Some map" leaves 2x, ABC and DEF here and returns "ABC_DEF".
  std::vector<std::string_view> words = words_of(head);
  std::size_t first = 0;
  while (first < words.size() && is_digit(words[first].front())) ++first;
  if (first == words.size()) return {};
  std::string name;
  for (std::size_t k = first; k < words.size(); ++k) {
    if (!is_upper_word(words[k])) return {};
    if (!name.empty()) name += '_';
    name += words[k];
  }
  return name;
}

std::string name_made_from(std::string_view title) {
  std::string name;
  for (char c : title) {
    if (is_letter(c) || is_digit(c)) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      // A separator is added only after a kept character, so the name has none in front and no
      // doubles; one at the end is left to fit_name. "Idle speed (warm)" gives "Idle_speed_warm_".
      name += '_';
    }
  }
  return name;
}

std::string fit_name(std::string name) {
  // The leading '_' goes in before the cut so that it counts towards the limit; underscores at the
  // end go after it, because the cut can expose one.
  if (!name.empty() && is_digit(name.front())) name.insert(name.begin(), '_');
  if (name.size() > NAME_LIMIT) name.resize(NAME_LIMIT);
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

}  // namespace

std::string plain_text(std::string_view utf8) {
  std::string text;
  // Adds no blank at the start or after another blank, which is how runs shrink to one.
  const auto blank = [&text] {
    if (!text.empty() && text.back() != ' ') text += ' ';
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (c > ' ' && c < 0x7F) {
        text += c;
      } else {
        blank();
      }
      continue;
    }
    const std::uint32_t code = next_code(utf8, i);
    if (code == 0xA0 || (code >= 0x80 && code < 0xA0 && stand_in(code) == "?")) {
      blank();
    } else {
      text += stand_in(code);
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string clip(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  if (limit < 3) {
    text.resize(limit);
    return text;
  }
  // Room for the dots is taken from the limit: "Idle speed" at limit 8 is cut to "Idle ", loses
  // its blank and becomes "Idle...".
  text.resize(limit - 3);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text + "...";
}

std::string name_from_title(std::string_view title) {
  std::string name = leading_identifier(title);
  if (name.empty()) name = name_made_from(title);
  return fit_name(name);
}

std::string NameSet::unique(const std::string& name) {
  std::string candidate = name;
  for (int n = 2; used_.count(candidate) != 0; ++n) {
    const std::string suffix = join({"_", std::to_string(n)});
    // Each try starts again from `name`, so a third "ABC" becomes "ABC_3" and not "ABC_2_3". The
    // shortened result is looked up again, because the cut can make two long names equal.
    std::string base = name.substr(0, NAME_LIMIT - suffix.size());
    while (!base.empty() && base.back() == '_') base.pop_back();
    candidate = base + suffix;
  }
  used_.insert(candidate);
  return candidate;
}

std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

std::string hex5(std::uint32_t address) {
  return address_digits(address);
}

}  // namespace ostrak::definition
