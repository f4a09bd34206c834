#include "platform/message_order.h"

#include <gtest/gtest.h>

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
