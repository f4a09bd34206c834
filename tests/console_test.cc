/*
 * Checks how text is made fit for a terminal: SafeText turns control bytes into question marks,
 * and Console, writing here into two strings, masks its messages the same way and leaves no line
 * unfinished.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

namespace kivra::platform {
namespace {

TEST(ConsoleTest, SafeTextMasksSevenAndEightBitControls) {
  // Each masked byte gives one question mark, so the length stays; a zero byte is masked too and
  // does not end the text.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"A.UUA", "A.UUA"},
      {"a\x1b[2J\x07", "a?[2J?"},
      {"\x7f\x80\x9b\x9f", "????"},
      {"\xa0\xe9\xff", "\xa0\xe9\xff"},  // from 160 on, as they stand
      {std::string("x\0y", 3), "x?y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SafeText(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(ConsoleTest, EndsAnUnfinishedLineAndMasksStandardError) {
  std::string out, err;
  Console console("kivra", &out, &err);
  console.Write("Checking: ");
  console.EndLine();
  console.EndLine();  // a finished line gets nothing more
  console.Write("Unexpected end of file ");
  console.Diag("cannot write \x1b]0;x\x07");
  std::string reason;
  EXPECT_TRUE(console.Finish(&reason));
  EXPECT_EQ(out, "Checking: \nUnexpected end of file \n");
  EXPECT_EQ(err, "kivra: cannot write ?]0;x?\n");
}

}  // namespace
}  // namespace kivra::platform
