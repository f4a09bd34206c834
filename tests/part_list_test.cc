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

// How many messages a part file came from: the last cut under its name
// and the run of the same bytes just before it, whatever else came
// between, across the merges of the latest names.
TEST(PartListTest, CopiesCountTheRunOfTheLastBytes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> cuts;
    std::vector<std::pair<std::string, std::uint32_t>> want;
  } cases[] = {
      {"once", {{"A.UUA", "a"}}, {{"A.UUA", 1}, {"B.UUA", 0}}},
      {"the same bytes twice",
       {{"A.UUA", "a"}, {"B.UUA", "b"}, {"A.UUA", "a"}},
       {{"A.UUA", 2}, {"B.UUA", 1}}},
      {"other bytes end the run",
       {{"A.UUA", "a"}, {"A.UUA", "a"}, {"A.UUA", "x"}},
       {{"A.UUA", 1}}},
      {"a run begun again",
       {{"A.UUA", "a"}, {"A.UUA", "x"}, {"A.UUA", "a"}, {"A.UUA", "a"}},
       {{"A.UUA", 2}}},
      {"the same size is not the same bytes",
       {{"A.UUA", "a"}, {"A.UUA", "b"}},
       {{"A.UUA", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopiesByName copies;
    for (const auto& [name, text] : c.cuts) copies.Note(name, DigestOf(text));
    for (const auto& [name, count] : c.want)
      EXPECT_EQ(copies.Count(name), count) << name;
  }
  // Thousands of names, descending, each cut twice far apart.
  CopiesByName many;
  for (int round = 0; round < 2; ++round) {
    for (int i = 3000; i > 0; --i)
      many.Note("N" + std::to_string(i), DigestOf(std::to_string(i)));
  }
  many.Note("N7", DigestOf("other"));
  for (int i = 1; i <= 3000; ++i)
    EXPECT_EQ(many.Count("N" + std::to_string(i)), i == 7 ? 1u : 2u) << i;
  EXPECT_EQ(many.Count("N0"), 0u);
}

}  // namespace
}  // namespace kivra::extract
