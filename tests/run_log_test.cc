/*
 * Pins the full text of a run log line, from its mark to its closing newline, by comparing whole
 * strings.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

namespace kivra::run {
namespace {

TEST(RunLogTest, LogLine) {
  struct Case {
    char mark;
    platform::LocalTime t;
    long pid;
    // Day and clock fields are padded to two digits and the year is dropped, so {2027, 1, 5, 0, 0,
    // 9, 0} gives "05 Jan 00:00:09". A newline inside the text becomes "?", which keeps an entry
    // on one line.
    std::string text, line;
  } cases[] = {
      {'+',
       {2026, 12, 20, 14, 18, 35, 0},
       28720,
       "built A.ZIP",
       "+ 20 Dec 14:18:35 [kivra 28720] built A.ZIP\n"},
      {' ',
       {2027, 1, 5, 0, 0, 9, 0},
       1,
       "start /K",
       "  05 Jan 00:00:09 [kivra 1] start /K\n"},
      {'!',
       {2027, 6, 30, 23, 59, 59, 0},
       4194304,
       "cannot write X",
       "! 30 Jun 23:59:59 [kivra 4194304] cannot write X\n"},
      // Text from outside is masked as on the console.
      {' ',
       {2027, 9, 1, 8, 7, 6, 0},
       7,
       "not built \x1b[2J\x9b\n",
       "  01 Sep 08:07:06 [kivra 7] not built ?[2J??\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLine(c.mark, c.t, c.pid, c.text), c.line) << c.text;
  }
}

}  // namespace
}  // namespace kivra::run
