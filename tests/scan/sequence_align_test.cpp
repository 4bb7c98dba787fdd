// The alignment of two token sequences: which positions hold the tokens a
// shortest edit script keeps.

#include "scan/port/sequence_align.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostrak::scan {
namespace {

std::vector<std::uint64_t> tokens(const std::string& letters) {
  return {letters.begin(), letters.end()};
}

// The kept pairs as "a.b" positions, joined by blanks.
std::string kept(const std::string& a, const std::string& b, std::uint32_t max_edits) {
  const std::vector<std::uint64_t> x = tokens(a);
  const std::vector<std::uint64_t> y = tokens(b);
  const auto pairs = align_tokens(x, y, max_edits);
  if (!pairs) return "too far apart";
  std::string text;
  for (const AlignedPair& pair : *pairs) {
    if (!text.empty()) text += ' ';
    text += std::to_string(pair.a);
    text += '.';
    text += std::to_string(pair.b);
  }
  return text;
}

TEST(SequenceAlign, KeepsTheTokensAShortestEditScriptKeeps) {
  struct Case {
    const char* a;
    const char* b;
    std::uint32_t max_edits;
    const char* kept;
  };
  const Case cases[] = {
      {"abcd", "abcd", 0, "0.0 1.1 2.2 3.3"},
      {"abcd", "abxcd", 1, "0.0 1.1 2.3 3.4"},   // an insertion
      {"abxcd", "abcd", 1, "0.0 1.1 3.2 4.3"},   // a deletion
      {"abcde", "abzde", 2, "0.0 1.1 3.3 4.4"},  // a replacement: two edits
      {"xabcdy", "abcd", 2, "1.0 2.1 3.2 4.3"},  // head and tail gone
      {"abcde", "abzde", 1, "too far apart"},    // more edits than allowed
      {"", "abc", 3, ""},
      {"abc", "", 3, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kept(c.a, c.b, c.max_edits), c.kept) << c.a << " " << c.b;
}

}  // namespace
}  // namespace ostrak::scan
