#include "extract/msg_header.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kivra::extract {
namespace {

TEST(MsgHeaderTest, Fields) {
  testing::MsgFields f;
  f.from = "Joe";
  f.subject = "TARVEX v1 X.UUA";
  f.orig_net = -1;
  f.orig_node = 300;
  std::string raw = testing::MakeMsg(f);
  MSG m = ParseHeader(raw.data(), raw.size());
  EXPECT_EQ(m.From(), "Joe");
  EXPECT_EQ(m.Subject(), "TARVEX v1 X.UUA");
  EXPECT_EQ(m.ORIG_NET, -1);  // stored as 0xFFFF
  EXPECT_EQ(m.ORIG, 300);
}

TEST(MsgHeaderTest, ShortFilesAndFullFields) {
  struct Case {
    std::size_t size;
    std::string subject;
  } cases[] = {
      {0, ""}, {50, ""}, {80, "TARVEX"}, {190, std::string(60, 'S')}};
  std::string raw(190, '\0');
  std::string subj = "TARVEX v1 " + std::string(62, 'S');
  subj.replace(0, 72, std::string(72, 'S'));
  subj.replace(0, 6, "TARVEX");
  raw.replace(72, 72, subj);  // 72 bytes, no NUL
  raw[172] = 5;
  for (const Case& c : cases) {
    MSG m = ParseHeader(raw.data(), c.size);
    std::string want = c.size == 190 ? "TARVEX" + std::string(54, 'S') : c.subject;
    EXPECT_EQ(m.Subject(), want) << c.size;
    EXPECT_EQ(m.ORIG_NET, c.size == 190 ? 5 : 0) << c.size;
  }
}

}  // namespace
}  // namespace kivra::extract
