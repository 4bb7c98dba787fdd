#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ostrak {

inline constexpr std::size_t COMMENT_CAPACITY = 20000;

enum CommentPlacement : std::uint8_t {
  COMMENT_TRAILING = 1,  // "comment": at the end of the line of its address
  COMMENT_LINE = 2,      // "commentl": on a line of its own before it
};

struct CommentEntry {
  std::uint32_t address = 0;
  std::uint32_t sequence = 0;
  CommentPlacement placement = COMMENT_TRAILING;
  std::string text;  // always begins with ';'
};

// Negative, zero or positive: address ascending, then COMMENT_LINE before
// COMMENT_TRAILING, then the order the comments were read in.
int compare_comments(const CommentEntry& a, const CommentEntry& b);

class CommentStore {
 public:
  // Stores one comment, with ';' put in front unless the text has one.
  // A full store ends the run (FatalError) after "****ERROR, too many comments".
  void store_comment(std::uint32_t address, CommentPlacement placement, std::string_view text,
                     std::ostream& err);
  void sort_comments();

  const std::vector<CommentEntry>& rows() const { return rows_; }
  std::size_t comment_count() const { return rows_.size(); }

 private:
  std::vector<CommentEntry> rows_;
};

}  // namespace ostrak
