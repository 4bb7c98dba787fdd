#include "directives/comment_store.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "text/console.h"

namespace ostrak {
namespace {

TEST(CommentStore, TextAlwaysBeginsWithASemicolon) {
  CommentStore store;
  std::ostringstream err;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {";wait", ";wait"}, {"wait", ";wait"}, {" wait", "; wait"}, {";", ";"}, {"", ";"},
  };
  for (const auto& [text, stored] : cases)
    store.store_comment(0x82000, COMMENT_TRAILING, text, err);
  ASSERT_EQ(store.rows().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(store.rows()[i].text, cases[i].second) << cases[i].first;
    EXPECT_EQ(store.rows()[i].sequence, i + 1);
  }
  EXPECT_EQ(err.str(), "");
}

TEST(CommentStore, SortsByAddressThenLineCommentsFirstThenFileOrder) {
  CommentStore store;
  std::ostringstream err;
  struct Input {
    std::uint32_t address;
    CommentPlacement placement;
    const char* text;
  };
  const std::vector<Input> inputs = {
      {0x82003, COMMENT_TRAILING, "t1 at 82003"}, {0x82000, COMMENT_TRAILING, "t1 at 82000"},
      {0x82003, COMMENT_LINE, "l1 at 82003"},     {0xF0000, COMMENT_LINE, "l1 at F0000"},
      {0x82003, COMMENT_LINE, "l2 at 82003"},     {0x00000, COMMENT_TRAILING, "t1 at 00000"},
      {0x82003, COMMENT_TRAILING, "t2 at 82003"}, {0x82003, COMMENT_LINE, "l3 at 82003"},
  };
  for (const Input& input : inputs)
    store.store_comment(input.address, input.placement, input.text, err);
  store.sort_comments();

  std::vector<std::string> order;
  for (const CommentEntry& row : store.rows()) order.emplace_back(row.text);
  EXPECT_EQ(order, (std::vector<std::string>{";t1 at 00000", ";t1 at 82000", ";l1 at 82003",
                                             ";l2 at 82003", ";l3 at 82003", ";t1 at 82003",
                                             ";t2 at 82003", ";l1 at F0000"}));
}

TEST(CommentStore, CompareIsATotalOrder) {
  CommentEntry low{0x00001, 9, COMMENT_TRAILING, ";"};
  CommentEntry high{0xFFFFF, 1, COMMENT_LINE, ";"};
  CommentEntry line{0x00001, 10, COMMENT_LINE, ";"};
  CommentEntry later{0x00001, 11, COMMENT_TRAILING, ";"};
  EXPECT_LT(compare_comments(low, high), 0);
  EXPECT_GT(compare_comments(high, low), 0);
  EXPECT_LT(compare_comments(line, low), 0);
  EXPECT_GT(compare_comments(low, line), 0);
  EXPECT_LT(compare_comments(low, later), 0);
  EXPECT_GT(compare_comments(later, low), 0);
  EXPECT_EQ(compare_comments(low, low), 0);
}

TEST(CommentStore, HoldsTwentyThousandComments) {
  CommentStore store;
  std::ostringstream err;
  for (std::uint32_t i = 0; i < COMMENT_CAPACITY; ++i) {
    store.store_comment(i % 7, i % 2 ? COMMENT_LINE : COMMENT_TRAILING, "x", err);
  }
  EXPECT_EQ(store.rows().size(), COMMENT_CAPACITY);
  EXPECT_EQ(err.str(), "");
  EXPECT_THROW(store.store_comment(0, COMMENT_LINE, "one more", err), FatalError);
  EXPECT_EQ(err.str(), "****ERROR, too many comments\n");
  EXPECT_EQ(store.rows().size(), COMMENT_CAPACITY);

  // Line comments of one address keep their file order among many others.
  store.sort_comments();
  std::uint32_t previous = 0;
  for (const CommentEntry& row : store.rows()) {
    if (row.address == 3 && row.placement == COMMENT_LINE) {
      EXPECT_GT(row.sequence, previous);
      previous = row.sequence;
    }
  }
  EXPECT_GT(previous, 0u);
}

}  // namespace
}  // namespace ostrak
