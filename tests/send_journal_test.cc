// The list of a file's staged messages: what is written reads back, and
// anything else (cut short, forged, naming other files) is refused.
#include <gtest/gtest.h>

#include "send/journal.h"

namespace kivra::send {
namespace {

// Checks a list's text form both ways against one sample: FormatJournal must give the exact bytes,
// and ParseJournal must give the fields back, with or without the take-back line. Apart from the
// empty text, the refused texts are made from the same good one by cutting, replacing or adding a
// piece, so the sample's values and order matter to both tests.
Journal Sample() {
  // The second hash is 2^64 - 1, the largest that fits in 64 bits; a refused case uses one more.
  return {"my file.txt",
          {{".kivra-4242-1", "MY_FIL00.UUA", {2049, 131, 30910, 17}, 5},
           {".kivra-4242-2",
            "MY_FIL00.UUB",
            {2049, 132, 420, 1800000000},
            18446744073709551615u}},
          false};
}

TEST(SendJournalTest, WhatIsWrittenReadsBack) {
  const std::string text = FormatJournal(Sample());
  EXPECT_EQ(text,
            "kivra-send staged messages 2\n"
            "name my file.txt\n"
            "msg .kivra-4242-1 MY_FIL00.UUA 2049 131 30910 17 5\n"
            "msg .kivra-4242-2 MY_FIL00.UUB 2049 132 420 1800000000 "
            "18446744073709551615\n"
            "end 2\n");
  // The take-back line is added after a finished list: it sets taking_back and must change neither
  // name nor messages.
  for (bool back : {false, true}) {
    std::string why;
    auto j =
        ParseJournal(back ? text + std::string(kTakeBackLine) : text, &why);
    ASSERT_TRUE(j) << why;
    EXPECT_EQ(j->name, "my file.txt");
    EXPECT_EQ(j->taking_back, back);
    ASSERT_EQ(j->messages.size(), 2u);
    EXPECT_EQ(j->messages[1].temp, ".kivra-4242-2");
    EXPECT_EQ(j->messages[1].part, "MY_FIL00.UUB");
    EXPECT_TRUE(j->messages[1].id ==
                (platform::FileId{2049, 132, 420, 1800000000}));
    EXPECT_EQ(j->messages[1].hash, 18446744073709551615u);
  }
}

// Volumes sent together are one list: each later set's name stands before
// its messages, and its first line says it has later sets (a list of one
// set starts as older versions, which read no later names, wrote it).
TEST(SendJournalTest, LaterSetsReadBack) {
  Journal j = Sample();
  j.name = "F.001";
  j.later = {{"F.002", 1}};
  const std::string text = FormatJournal(j);
  EXPECT_EQ(text,
            "kivra-send staged messages 3\n"
            "name F.001\n"
            "msg .kivra-4242-1 MY_FIL00.UUA 2049 131 30910 17 5\n"
            "name F.002\n"
            "msg .kivra-4242-2 MY_FIL00.UUB 2049 132 420 1800000000 "
            "18446744073709551615\n"
            "end 2\n");
  std::string why;
  auto back = ParseJournal(text, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(SetNames(*back), (std::vector<std::string>{"F.001", "F.002"}));
  ASSERT_EQ(back->messages.size(), 2u);
  EXPECT_EQ(SetOf(*back, 0), "F.001");
  EXPECT_EQ(SetOf(*back, 1), "F.002");
}

// A later set with no messages, or more sets or messages than a call
// lists together, is no list this program wrote. Lists with later sets
// under the first line of one set were written by the version before.
TEST(SendJournalTest, LaterSetsBeyondWhatIsWrittenAreRefused) {
  const std::string msg = "msg .kivra-1-1 A.UUA 1 2 3 4 5\n";
  for (const char* first : {"2", "3"}) {
    auto list = [&](const std::vector<std::size_t>& sets) {
      std::string t = std::string("kivra-send staged messages ") + first + "\n";
      std::size_t n = 0;
      for (std::size_t i = 0; i < sets.size(); ++i) {
        t += "name F.00" + std::to_string(i + 1) + "\n";
        for (std::size_t k = 0; k < sets[i]; ++k) t += msg;
        n += sets[i];
      }
      return t + "end " + std::to_string(n) + "\n";
    };
    struct Case {
      std::vector<std::size_t> sets;  // messages of each
      const char* why;                // empty: taken
    } cases[] = {
        {{26, 1}, ""},
        {{1, 1, 1, 1, 1, 1, 1, 1}, ""},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, "line 18 is no staged message"},
        {{0, 1}, "line 3 is no staged message"},
        {{1, 0, 1}, "line 5 is no staged message"},
        {{1, 0}, "its last line does not count its messages"},
        {{1, 27}, "its last line does not count its messages"},
    };
    for (const Case& c : cases) {
      const std::string text = list(c.sets);
      SCOPED_TRACE(text);
      std::string why;
      EXPECT_EQ(ParseJournal(text, &why).has_value(), *c.why == 0);
      EXPECT_EQ(why, c.why);
    }
  }
}

TEST(SendJournalTest, AnythingElseIsRefused) {
  const std::string good = FormatJournal(Sample());
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text, why;
  } cases[] = {
      {"", "it is not a list of staged messages"},
      {good.substr(0, good.size() - 1), "it is not a list of staged messages"},
      {good.substr(0, good.find("end")), "it is not a list of staged messages"},
      {with("staged messages 2", "staged messages 1"),
       "it is not a list of staged messages"},
      {with("staged messages 2", "staged messages 4"),
       "it is not a list of staged messages"},
      {with(" 5\n", " 18446744073709551616\n"), "line 3 is no staged message"},
      {with("name my file.txt", "name ../x"),
       "it names no file that can be sent"},
      {with(".kivra-4242-1", "../../etc/passwd"),
       "line 3 is no staged message"},
      {with(".kivra-4242-1", "2.msg"), "line 3 is no staged message"},
      {with(".kivra-4242-1", ".kivra-42/x"), "line 3 is no staged message"},
      // A message moved aside while it is deleted is no temporary.
      {with(".kivra-4242-1", ".kivra-gone-A"), "line 3 is no staged message"},
      {with("MY_FIL00.UUA", "A/B"), "line 3 is no staged message"},
      {with(" 30910 ", " -1 "), "line 3 is no staged message"},
      {with(" 5\n", " 5 18\n"), "line 3 is no staged message"},
      {with(" 5\n", "\n"), "line 3 is no staged message"},
      {with("end 2", "end 3"), "its last line does not count its messages"},
      {with("end 2", "back"), "its last line does not count its messages"},
      {good + "back\nback\n", "line 5 is no staged message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string why;
    EXPECT_FALSE(ParseJournal(c.text, &why));
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace kivra::send
