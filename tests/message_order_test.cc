#include "platform/message_order.h"

#include <gtest/gtest.h>

#include <random>

namespace kivra::platform {
namespace {

TEST(MessageOrderTest, NumbersFirstThenBytes) {
  std::vector<std::string> names = {
      "10.MSG", "2.msg",  "02.MSG", "b.MSG",
      "A.MSG",  "1.MSG",  "0.MSG",  "99999999999999999999.MSG",
      "1a.MSG", "007.MSG"};
  SortMessageNames(&names, 4);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "0.MSG", "1.MSG", "02.MSG", "2.msg", "007.MSG", "10.MSG",
                "99999999999999999999.MSG", "1a.MSG", "A.MSG", "b.MSG"}));
}

// The compact list gives the names back whole, in the same order as the
// names sorted as text: numbers kept as numbers, every other name as text,
// and the two kinds merged where both are numbers.
TEST(MessageOrderTest, CompactNamesInTheSameOrder) {
  auto same = [](std::vector<std::string> names) {
    MessageNames compact(4);
    for (const std::string& n : names) compact.Add(n);
    std::vector<std::string> got;
    for (FoundFile& f : compact.TakeInOrder()) got.push_back(f.name);
    SortMessageNames(&names, 4);
    EXPECT_EQ(got, names);
  };
  same({});
  same({"10.MSG", "2.msg", "02.MSG", "b.MSG", "A.MSG", "1.MSG", "0.MSG",
        "00.MSG", "99999999999999999999.MSG", "1a.MSG", "007.MSG", "7.MSG",
        "7.msg", "7.Msg", "4294967295.MSG", "4294967296.MSG", "04294967295.MSG",
        "\xff.MSG", "9.\xffSG"});
  // Random names of digits and a letter or two, the suffix in any case.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
      std::string stem;
      int len = 1 + static_cast<int>(random() % 12);
      for (int k = 0; k < len; ++k) {
        stem += "0123456789ab"[random() % (round % 2 ? 10 : 12)];
      }
      names.push_back(stem + (random() % 2 ? ".MSG" : ".msg"));
    }
    same(names);
  }
}

TEST(MessageOrderTest, SearchedNames) {
  struct Case {
    const char* name;
    bool searched;
  } cases[] = {{"1.MSG", true}, {"1.msg", true},   {"x.Msg", true},
               {".MSG", false}, {".1.MSG", false}, {"1.MSGX", false},
               {"MSG", false},  {"1.TXT", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsSearchedName(c.name, ".MSG"), c.searched) << c.name;
  }
}

}  // namespace
}  // namespace kivra::platform
