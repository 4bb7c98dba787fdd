#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "directives/directive_line.h"
#include "directives/symbol_table.h"

namespace ostrak::definition {

// Limits of a directive line as the listing program reads it: its length,
// the text after the argument column, and the length of a name.
inline constexpr std::size_t LINE_LIMIT = DIRECTIVE_LINE_MAX;
inline constexpr std::size_t TEXT_LIMIT = LINE_LIMIT - ARGUMENT_COLUMN;
inline constexpr std::size_t NAME_LIMIT = SYMBOL_NAME_MAX;

// Definition text as printable ASCII on one line: line breaks and other
// control characters become blanks, runs of blanks one blank, a few common
// symbols a readable stand-in ("deg" for the degree sign), anything else '?'.
std::string plain_text(std::string_view utf8);

// The text cut to at most `limit` characters, ending in "..." when cut.
std::string clip(std::string text, std::size_t limit);

// A label name from an item's title: the identifier that leads a title like
// "FNPWFE - Performance Weighting Factor" (decorations such as "~", "2x" or
// "(depreciated)" before it are dropped; several upper-case words are joined
// with '_'), else the whole title with every run of other characters made one
// '_'. At most NAME_LIMIT characters; never starts with a digit; empty when
// the title holds no letter or digit.
std::string name_from_title(std::string_view title);

// Hands out names that differ from every name handed out before: a name taken
// already gets "_2", "_3", ... (cut to stay within NAME_LIMIT).
class NameSet {
 public:
  std::string unique(const std::string& name);

 private:
  std::set<std::string> used_;
};

// The parts one after the other. (Chains of operator+ that start with a
// literal make g++ 12 warn falsely about overlapping copies.)
std::string join(std::initializer_list<std::string_view> parts);

// "12ABC": the address as the directive file writes it, for names and messages.
std::string hex5(std::uint32_t address);

}  // namespace ostrak::definition
