// A node's texts: short ones kept in place, longer ones in a block; absent
// differs from empty. White-box: the node's own storage.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "object/node_text.h"

namespace ruzivir {
namespace {

// Around the place-in-the-record boundary (14 bytes) and well past it.
const std::string kTexts[] = {"", "A", std::string(14, 'x'), std::string(15, 'y'), std::string(300, 'z')};

TEST(NodeTextTest, KeepsEveryLengthThroughCopiesAndMoves) {
  for (const std::string &text : kTexts) {
    SCOPED_TRACE(text.size());
    NodeText kept(text);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, text);
    EXPECT_EQ(std::string(kept.c_str()), text);  // NUL-terminated
    NodeText copy = kept;
    NodeText moved = std::move(kept);
    EXPECT_FALSE(kept);  // NOLINT(bugprone-use-after-move): a move leaves it absent
    EXPECT_EQ(*copy, text);
    EXPECT_EQ(*moved, text);
    // Replaced by each other length, in and out of place, and taken away.
    for (const std::string &other : kTexts) {
      NodeText changed = copy;
      changed = other;
      EXPECT_EQ(*changed, other);
      changed = NodeText(text);
      EXPECT_EQ(*changed, text);
    }
    copy.reset();
    EXPECT_FALSE(copy);
    EXPECT_EQ(copy.value_or("none"), "none");
  }
}

TEST(NodeTextTest, AbsentDiffersFromEmpty) {
  NodeText absent, empty{std::string_view()};
  EXPECT_FALSE(absent);
  EXPECT_FALSE(absent.Copy().has_value());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty.Copy(), "");
  NodeText assigned = empty;
  assigned = absent;
  EXPECT_FALSE(assigned);
}

// A text set from a part of itself, as a trim of a name in place would.
TEST(NodeTextTest, TakesAPartOfItself) {
  for (const std::string &text : {std::string("  ABC  "), "  " + std::string(40, 'L') + "  "}) {
    NodeText kept(text);
    kept = (*kept).substr(2, text.size() - 4);
    EXPECT_EQ(*kept, text.substr(2, text.size() - 4));
    kept = *kept;
    EXPECT_EQ(*kept, text.substr(2, text.size() - 4));
  }
}

}  // namespace
}  // namespace ruzivir
