/*
 * Checks that a raw message header parses into its fields, and that a header cut short yields
 * empty or zero for what is missing.
 */
#include "format/msg_header.h"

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
  format::MSG m = format::ParseHeader(raw.data(), raw.size());
  EXPECT_EQ(m.From(), "Joe");
  EXPECT_EQ(m.Subject(), "TARVEX v1 X.UUA");
  EXPECT_EQ(m.ORIG_NET, -1);  // stored as 0xFFFF
  EXPECT_EQ(m.ORIG, 300);
}

TEST(MsgHeaderTest, ShortFilesAndFullFields) {
  std::string raw(190, '\0');
  // The subject starts at offset 72, so a size of 78 leaves "TARVEX"; the full field comes back as
  // 60 bytes, 6 + 54.
  raw.replace(72, 72, "TARVEX" + std::string(66, 'S'));  // 72 bytes, no NUL
  // Low byte of the origin net: size 173 ends right after it, and the absent high byte counts as
  // zero.
  raw[172] = 5;
  struct Case {
    std::size_t size;
    std::string subject;
    std::int16_t net;
  } cases[] = {
      {0, "", 0},
      {50, "", 0},
      {78, "TARVEX", 0},
      {173, "TARVEX" + std::string(54, 'S'), 5},
      {190, "TARVEX" + std::string(54, 'S'), 5},
  };
  for (const Case& c : cases) {
    format::MSG m = format::ParseHeader(raw.data(), c.size);
    EXPECT_EQ(m.Subject(), c.subject) << c.size;
    EXPECT_EQ(m.ORIG_NET, c.net) << c.size;
  }
}

}  // namespace
}  // namespace kivra::extract
