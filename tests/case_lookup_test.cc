// Matching DOS names to host entries ignoring case, and keeping what is
// known of a directory up to date as its files come and go.
#include "platform/case_lookup.h"

#include <gtest/gtest.h>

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
