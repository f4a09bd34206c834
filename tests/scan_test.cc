#include "extract/scan.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kivra::extract {
namespace {

TEST(ScanTest, PartName) {
  struct Case {
    const char* subject;
    const char* name;
  } cases[] = {
      {"TARVEX v1 X.UUA", "X.UUA"},
      {"TARVEX v1 ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},
      {"TARVEX v1 ", ""},
      {"TARVEX v1 ..\\X.UUA", "X.UUA"},
      {"TARVEX v1 C:X.UUA", "X.UUA"},
      {"TARVEX v1 ../../../etc/passwd", "etc"},
      {"TARVEX v1 dir\\", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PartName(c.subject), c.name) << c.subject;
}

TEST(ScanTest, WriteOutRebuildsLineEnds) {
  std::string l254(254, 'x'), l255(255, 'y'), l300(300, 'z');
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\n\rb\n\r", "a\r\nb\r\n"},
      {"a\r\n\r\n\r\nb", "a\r\nb\r\n"},
      {"\r\n\r\n", ""},
      {"", ""},
      {"end", "end\r\n"},
      {l254 + "\r", l254 + "\r"},
      {l255 + "\r", l255},
      {l300 + "\rq", l300.substr(0, 255) + "q\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WRITEOUT(c.in), c.out)
        << ::testing::PrintToString(c.in.substr(0, 20));
  }
}

TEST(ScanTest, AddressesMatch) {
  run::Setup setup;
  setup.own.NET = 100;
  setup.own.NODE = 1;
  setup.NAME = " Sam Sysop ";
  struct Case {
    std::int16_t net, node;
    std::string from;
    bool own;
  } cases[] = {
      {100, 1, "Sam Sysop", true},  {100, 1, "  Sam Sysop\t", true},
      {100, 1, "sam sysop", false}, {100, 2, "Sam Sysop", false},
      {101, 1, "Sam Sysop", false},
  };
  for (const Case& c : cases) {
    testing::MsgFields f;
    f.orig_net = c.net;
    f.orig_node = c.node;
    f.from = c.from;
    std::string raw = testing::MakeMsg(f);
    EXPECT_EQ(ADDRESSES_MATCH(ParseHeader(raw.data(), raw.size()), setup),
              c.own)
        << c.from << " " << c.net << "/" << c.node;
  }
  // An origin of 0xFFFF reads as -1 and never equals an own net of 65535.
  setup.own.NET = 0xFFFF;
  setup.own.NODE = 0xFFFF;
  testing::MsgFields f;
  f.orig_net = -1;
  f.orig_node = -1;
  f.from = "Sam Sysop";
  std::string raw = testing::MakeMsg(f);
  EXPECT_FALSE(ADDRESSES_MATCH(ParseHeader(raw.data(), raw.size()), setup));
}

}  // namespace
}  // namespace kivra::extract
