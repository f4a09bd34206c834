/*
 * Checks that names added to a PartList come back in byte order, in upper case and cut to 12
 * characters. Repeats stay in the list until RemoveRepeats is called, so a caller that wants each
 * file once must call it after the last ADD_NAME.
 */
#include "extract/part_list.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    for (const std::string& n : c.add) ADD_NAME(list, n);
    RemoveRepeats(list);
    EXPECT_EQ(list.Names(), c.want) << ::testing::PrintToString(c.add);
  }
}

TEST(PartListTest, RepeatsStandTogetherUntilRemoved) {
  PartList list;
  for (const char* n : {"B", "A", "B", "A"}) ADD_NAME(list, n);
  EXPECT_EQ(list.Names(), (std::vector<std::string>{"A", "A", "B", "B"}));
}

// No bound: a bound would stop every later run as well, since /K keeps
// what was not rebuilt.
TEST(PartListTest, AnyNumberOfNamesInThirteenBytesEach) {
  PartList list;
  // Added from the highest down, so the order cannot come from the order of adding.
  for (int i = 999; i >= 0; --i) ADD_NAME(list, "P" + std::to_string(i));
  ADD_NAME(list, "P0");
  ASSERT_EQ(list.NAMES.size(), 1001u);
  RemoveRepeats(list);
  ASSERT_EQ(list.NAMES.size(), 1000u);
  std::vector<std::string> names = list.Names();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Compared as text, not as numbers: "P10" stands before "P2", and "P999" is last.
  EXPECT_EQ(names.front(), "P0");
  EXPECT_EQ(names.back(), "P999");
  // Twelve characters and one byte more, with no pointer or padding.
  EXPECT_EQ(sizeof(list.NAMES[0]), 13u);
  // Adding still works after RemoveRepeats, and the name goes to its sorted place, before "P0".
  ADD_NAME(list, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(list.NAMES.front().view(), "ABCDEFGHIJKL");
}

}  // namespace
}  // namespace kivra::extract
