// Matching DOS names to host entries ignoring case, and keeping what is
// known of a directory up to date as its files come and go.
#include "platform/case_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"

namespace kivra::platform {
namespace {

TEST(CaseLookupTest, MatchesTheExactNameThenTheLeastInByteOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    std::string name;
    std::string want;
  } cases[] = {
      {"the exact name", {"a.zip", "A.ZIP", "A.zip"}, "A.zip", "A.zip"},
      {"the least of several", {"a.zip", "A.zip", "A.ZIP"}, "a.Zip", "A.ZIP"},
      {"another case", {"report.txt"}, "REPORT.TXT", "report.txt"},
      {"none", {"report.txt"}, "REPORT.TX", ""},
      {"a longer name", {"A.ZIPX"}, "A.ZIP", ""},
      {"letters only fold", {"\xe9.ZIP"}, "\xc9.ZIP", ""},
      {"beside others", {"B", "a", "C", "aa", "A", "b"}, "B", "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    fs.AddDir("/d");
    for (const std::string& e : c.entries) fs.AddFile("/d/" + e, "");
    CaseLookup lookup(fs);
    EXPECT_EQ(lookup.Match("/d", c.name), c.want);
  }
}

TEST(CaseLookupTest, LearnsWhatComesAndGoes) {
  MemoryFileSystem fs;
  fs.AddDir("/d");
  fs.AddFile("/d/a.zip", "");
  fs.AddFile("/d/A.ZIP", "");
  CaseLookup lookup(fs);
  EXPECT_EQ(lookup.Match("/d", "A.Zip"), "A.ZIP");  // the listing is read
  lookup.Learn("/d/A.ZIP", false);
  EXPECT_EQ(lookup.Match("/d", "A.Zip"), "a.zip");
  lookup.Learn("/d/a.zip", false);
  EXPECT_EQ(lookup.Match("/d", "A.Zip"), "");
  lookup.Learn("/d/A.zip", true);
  EXPECT_EQ(lookup.Match("/d", "a.ZIP"), "A.zip");
  lookup.Learn("/d/B.ZIP", false);  // never there
  EXPECT_EQ(lookup.Match("/d", "B.ZIP"), "");
}

}  // namespace
}  // namespace kivra::platform

namespace kivra::platform {
namespace {

// The names of a directory of thousands of files, added in any order,
// removed and added again, across the merges of the latest names into the
// rest: each answer is the one a plain list of the live names gives.
TEST(NameSetTest, AnswersAsAListOfTheLiveNamesWould) {
  std::vector<std::string> all;
  for (int i = 0; i < 1500; ++i) {
    std::string n = "F" + std::to_string((i * 7919) % 1500) + ".UUA";
    all.push_back(n);
    if (i % 3 == 0) all.push_back("f" + n.substr(1));  // a twin in case
    if (i % 5 == 0) all.push_back(n.substr(0, n.size() - 1) + "a");
  }
  NameSet set;
  std::vector<std::string> live;
  auto answers = [&](const std::string& name) {
    std::string least;
    bool exact = false;
    for (const std::string& n : live) {
      exact = exact || n == name;
      if (CompareFolded(n, name) == 0 && (least.empty() || n < least))
        least = n;
    }
    return std::make_pair(set.Contains(name) == exact,
                          set.FirstFolded(name) == least);
  };
  // Names whose twin, less in byte order, comes last of all.
  std::vector<std::string> early, late;
  for (int k = 0; k < 20; ++k) {
    early.push_back("e" + std::to_string(k) + ".uua");
    late.push_back("E" + std::to_string(k) + ".UUA");
  }
  for (int i = 0; i < 200; ++i) set.AddUnsorted(all[i]);
  for (const std::string& n : early) set.AddUnsorted(n);
  set.Sorted();
  live.assign(all.begin(), all.begin() + 200);
  live.insert(live.end(), early.begin(), early.end());
  for (std::size_t i = 200; i < all.size(); ++i) {
    set.Insert(all[i]);
    live.push_back(all[i]);
    if (i % 4 == 0) {  // one gone, and later one back
      const std::string gone = all[i / 2];
      set.Erase(gone);
      live.erase(std::remove(live.begin(), live.end(), gone), live.end());
    }
    if (i % 9 == 0) {
      set.Insert(all[i / 3]);
      if (std::find(live.begin(), live.end(), all[i / 3]) == live.end())
        live.push_back(all[i / 3]);
    }
  }
  for (const std::string& n : late) {
    set.Insert(n);
    live.push_back(n);
  }
  all.insert(all.end(), early.begin(), early.end());
  for (const std::string& n : all) {
    for (const std::string& q : {n, "X" + n, n.substr(0, n.size() - 1) + "A"}) {
      SCOPED_TRACE(q);
      auto [contains, first] = answers(q);
      EXPECT_TRUE(contains);
      EXPECT_TRUE(first);
    }
  }
}

}  // namespace
}  // namespace kivra::platform
