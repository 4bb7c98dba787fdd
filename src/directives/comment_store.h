#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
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
  std::string_view text;  // always begins with ';'; owned by the store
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

 private:
  // The texts live in large blocks that never move, so rows stay small and
  // cheap to sort, and a file of 20000 comments makes a few allocations.
  char* text_space(std::size_t length);  // room for one text in the current block

  std::vector<CommentEntry> rows_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_free_ = 0;
  char* block_next_ = nullptr;
};

}  // namespace ostrak
