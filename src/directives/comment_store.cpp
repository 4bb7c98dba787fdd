/*
 * Keeps comments as small rows whose text is copied into blocks the store owns, so the caller's
 * buffer may go once store_comment returns. Each row also takes its place in the reading order,
 * which sort_comments uses through compare_comments to settle ties. Until that sort runs, rows()
 * gives the order of storing.
 */
#include "directives/comment_store.h"

#include <algorithm>

#include "text/console.h"

namespace ostrak {

int compare_comments(const CommentEntry& a, const CommentEntry& b) {
  if (a.address != b.address) return a.address < b.address ? -1 : 1;
  // The operands are turned round here: COMMENT_LINE (2) has to come before COMMENT_TRAILING (1).
  if (a.placement != b.placement) return a.placement > b.placement ? -1 : 1;
  if (a.sequence != b.sequence) return a.sequence < b.sequence ? -1 : 1;
  return 0;
}

void CommentStore::store_comment(std::uint32_t address, CommentPlacement placement,
                                 std::string_view text, std::ostream& err) {
  if (rows_.size() >= COMMENT_CAPACITY) fatal(err, "****ERROR, too many comments\n");
  // Grown in large steps: every regrowth moves all rows and touches fresh pages.
  if (rows_.size() == rows_.capacity())
    rows_.reserve(std::max<std::size_t>(1024, 4 * rows_.size()));
  // ';' in front unless the text has one, with no blank between: the text's
  // own leading blanks stay.
  const bool has_semicolon = !text.empty() && text.front() == ';';
  const std::size_t length = text.size() + (has_semicolon ? 0 : 1);
  char* copy = text_space(length);
  if (!has_semicolon) copy[0] = ';';
  text.copy(copy + (length - text.size()), text.size());
  CommentEntry& row = rows_.emplace_back();
  row.text = std::string_view(copy, length);
  row.address = address;
  // The row is already counted, so sequences start at 1. std::sort is not stable; only this number
  // keeps equal places in reading order.
  row.sequence = static_cast<std::uint32_t>(rows_.size());
  row.placement = placement;
}

char* CommentStore::text_space(std::size_t length) {
  constexpr std::size_t BLOCK_SIZE = 1 << 16;
  // The rest of the old block stays unused. A text longer than BLOCK_SIZE gets a block of exactly
  // its length.
  if (length > block_free_) {
    const std::size_t size = std::max(BLOCK_SIZE, length);
    blocks_.push_back(std::make_unique<char[]>(size));
    block_next_ = blocks_.back().get();
    block_free_ = size;
  }
  char* space = block_next_;
  block_next_ += length;
  block_free_ -= length;
  return space;
}

void CommentStore::sort_comments() {
  std::sort(rows_.begin(), rows_.end(), [](const CommentEntry& a, const CommentEntry& b) {
    return compare_comments(a, b) < 0;
  });
}

}  // namespace ostrak
