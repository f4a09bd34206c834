/*
 * Pins the string helpers at their edges: embedded NULs, size bounds, mixed path separators,
 * numbers at the 64-bit limit and searches that just fail. The table cases print their input on
 * failure, so a new edge costs one row. The tests share no state.
 */
#include "platform/strings.h"

#include <gtest/gtest.h>

namespace kivra::platform {
namespace {

TEST(StringsTest, Asc2StrStopsAtNulAndCuts) {
  // The length given is 5, so bytes after the NUL are within reach; "ab" shows that the NUL ends
  // the text.
  EXPECT_EQ(ASC2STR("ab\0cd", 5, 60), "ab");
  std::string full(71, 'x');
  EXPECT_EQ(ASC2STR(full.data(), full.size(), 60), std::string(60, 'x'));
  EXPECT_EQ(ASC2STR("\0", 1, 60), "");
}

TEST(StringsTest, TrimRemovesCodesUpTo32) {
  EXPECT_EQ(Trim("  \t\x01x y\r\n "), "x y");
  EXPECT_EQ(Trim("   "), "");
}

TEST(StringsTest, AddBackslash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {"C:", "C:"}, {"C:\\FD", "C:\\FD\\"}, {"C:\\FD\\", "C:\\FD\\"}};
  for (const Case& c : cases) EXPECT_EQ(AddBackslash(c.in, 79), c.out) << c.in;
  // A text already at the bound gets no backslash, since that would make it 80 long.
  EXPECT_EQ(AddBackslash(std::string(79, 'a'), 79), std::string(79, 'a'));
}

TEST(StringsTest, JustNameAndUnsafeNames) {
  EXPECT_EQ(JustName("..\\..\\X.EXE"), "X.EXE");
  EXPECT_EQ(JustName("C:X"), "X");
  EXPECT_EQ(JustName("a/b\\c:d"), "d");
  EXPECT_EQ(JustName("dir\\"), "");
  // A host path's name may hold what a DOS path would not.
  EXPECT_EQ(LastComponent("/st/mail/a:b\\c"), "a:b\\c");
  EXPECT_EQ(LastComponent("f.bin"), "f.bin");
  EXPECT_EQ(LastComponent("/st/"), "");
  for (const char* bad : {".profile", "..", "a\x1b[2J", "x\x7f"}) {
    EXPECT_TRUE(IsUnsafeName(bad)) << bad;
  }
  for (const char* good : {"X.UUA", "a.b.c", "\xe9t\xe9.zip"}) {
    EXPECT_FALSE(IsUnsafeName(good)) << good;
  }
}

// Every number a command line, a list or a part line reads goes through
// here: the bound is checked before the number can wrap.
TEST(StringsTest, DecimalOfTakesDigitsUpToItsBound) {
  // 18446744073709551616 is 2^64: it would wrap to 0 and pass a bound checked too late.
  struct Case {
    const char* text;
    std::uint64_t most;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 9, 0},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"0065535", 65535, 65535},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"99999999999999999999", UINT64_MAX, std::nullopt},
      {"5", 4, std::nullopt},
      {"", 9, std::nullopt},
      {"1a", 99, std::nullopt},
      {"-1", 99, std::nullopt},
      {" 1", 99, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecimalOf(c.text, c.most), c.value) << c.text;
  }
}

TEST(StringsTest, SearchFindsFirstWholeOccurrence) {
  // The marker is 14 characters long and stands at 2 and at 16; the first one counts.
  EXPECT_EQ(BMSEARCH("xx*** TARVEX END*** TARVEX END", "*** TARVEX END"), 2u);
  EXPECT_EQ(BMSEARCH("*** TARVEX EN", "*** TARVEX END"), kNotFound);
  // The search minds case, so "TABLE" at 0 is passed over.
  EXPECT_EQ(BMSEARCH("TABLE table", "table"), 6u);
}

}  // namespace
}  // namespace kivra::platform
