#include "directives/comment_store.h"

#include <algorithm>

#include "driver/console.h"

namespace ostrak {

int compare_comments(const CommentEntry& a, const CommentEntry& b) {
  if (a.address != b.address) return a.address < b.address ? -1 : 1;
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
  CommentEntry& row = rows_.emplace_back();
  row.text.reserve(text.size() + 2);
  if (text.empty() || text.front() != ';') row.text.push_back(';');
  row.text.append(text);
  row.address = address;
  row.sequence = static_cast<std::uint32_t>(rows_.size());
  row.placement = placement;
}

void CommentStore::sort_comments() {
  std::sort(rows_.begin(), rows_.end(), [](const CommentEntry& a, const CommentEntry& b) {
    return compare_comments(a, b) < 0;
  });
}

}  // namespace ostrak
