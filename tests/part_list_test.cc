#include "extract/part_list.h"

#include <gtest/gtest.h>

namespace kivra::extract {
namespace {

TEST(PartListTest, OrderAndRepeats) {
  struct Case {
    std::vector<std::string> add;
    std::vector<std::string> want;
  } cases[] = {
      {{"B", "A", "C"}, {"A", "B", "C"}},
      {{"ABC", "AB", "ABD"}, {"AB", "ABC", "ABD"}},
      {{"a.uua", "A.UUA"}, {"A.UUA"}},  // one file: decoded once
      {{"x.uua", "Y.UUA", "X.UUA"}, {"X.UUA", "Y.UUA"}},
      {{"X.UUA", "X.UUB", "X.UUA"}, {"X.UUA", "X.UUB"}},
      {{"ABCDEFGHIJKLMNOP"}, {"ABCDEFGHIJKL"}},
      {{"\xe9", "z"}, {"z", "\xe9"}},  // byte order, bytes above 127 last
  };
  for (const Case& c : cases) {
    PartList list;
    for (const std::string& n : c.add) ASSERT_TRUE(ADD_NAME(list, n));
    RemoveRepeats(list);
    EXPECT_EQ(list.NAMES, c.want) << ::testing::PrintToString(c.add);
  }
}

TEST(PartListTest, RepeatsStandTogetherUntilRemoved) {
  PartList list;
  for (const char* n : {"B", "A", "B", "A"}) ADD_NAME(list, n);
  EXPECT_EQ(list.NAMES, (std::vector<std::string>{"A", "A", "B", "B"}));
}

TEST(PartListTest, TwentySixNamesAtMost) {
  PartList list;
  for (int i = 25; i >= 0; --i) {
    ASSERT_TRUE(ADD_NAME(list, std::string(1, char('A' + i))));
  }
  EXPECT_EQ(list.NAMES.front(), "A");
  EXPECT_EQ(list.NAMES.back(), "Z");
  EXPECT_FALSE(ADD_NAME(list, "A"));  // repeats count too
  EXPECT_EQ(list.NAMES.size(), 26u);
}

}  // namespace
}  // namespace kivra::extract
