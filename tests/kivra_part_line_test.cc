// The line that carries a sending's checks: its exact text, and that
// anything but that text counts as no line at all.
#include "format/kivra_part_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivra::run {
namespace {

// The id begins with a 0 and the crc is 0xa, so the expected texts also prove the padding: hex
// values are written in lower case at full width, 0123456789abcdef and 0000000a.
format::PartLine Set(unsigned k, unsigned n, std::uint64_t size) {
  format::PartLine p;
  p.id = 0x0123456789abcdefu;
  p.part = k;
  p.parts = n;
  p.part_crc = 0xdeadbeef;
  p.size = size;
  p.crc = 0x0000000a;
  return p;
}

// Starts from the last part of 26 and adds the volume, whose fields follow those of Set in the
// text: Volume(1, 2, "BIG.ZIP") ends in "1/2 10485760 ffffffff BIG.ZIP".
format::PartLine Volume(unsigned v, unsigned w, std::string name) {
  format::PartLine p = Set(26, 26, 566280);
  p.volume =
      format::PartLineVolume{v, w, 10485760, 0xffffffff, std::move(name)};
  return p;
}

// Each case goes both ways: the line must give exactly this text, and the text must give back an
// equal line, with or without a volume.
TEST(KivraPartLineTest, FormatsAndReadsBack) {
  struct Case {
    format::PartLine line;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Set(1, 1, 0),
       "\x01KIVRA-PART: 0123456789abcdef 1/1 deadbeef 0 0000000a"},
      {Set(3, 26, 566280),
       "\x01KIVRA-PART: 0123456789abcdef 3/26 deadbeef 566280 0000000a"},
      {Volume(1, 2, "BIG.ZIP"),
       "\x01KIVRA-PART: 0123456789abcdef 26/26 deadbeef 566280 0000000a "
       "1/2 10485760 ffffffff BIG.ZIP"},
      // A name ends the line and may hold blanks, at its end too.
      {Volume(999, 999, "my file.tx "),
       "\x01KIVRA-PART: 0123456789abcdef 26/26 deadbeef 566280 0000000a "
       "999/999 10485760 ffffffff my file.tx "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format::FormatPartLine(c.line), c.text);
    std::optional<format::PartLine> back = format::ParsePartLine(c.text);
    ASSERT_TRUE(back.has_value()) << c.text;
    EXPECT_TRUE(*back == c.line) << c.text;
  }
  // The largest size and id must survive too. An empty optional never equals a value, so a refused
  // line fails here without a check of its own.
  format::PartLine top = Set(1, 1, UINT64_MAX);
  top.id = UINT64_MAX;
  EXPECT_TRUE(format::ParsePartLine(format::FormatPartLine(top)) == top);
}

// A reader must refuse whatever FormatPartLine would not write. Hex fields have a fixed width and
// small letters; decimal fields have no sign and no leading zero and must fit 64 bits, so
// 18446744073709551616, one above the maximum, is no size. Part counts end at 26 and volume counts
// at 999. A name has 1 to 12 characters, none of them a control character.
TEST(KivraPartLineTest, AnythingElseIsNoLine) {
  const std::string id = "0123456789abcdef";
  // A valid line without a volume; many cases below only append to it, so that the appended text
  // alone is at fault.
  const std::string set = "\x01KIVRA-PART: " + id + " 1/2 deadbeef 45 0000000a";
  const std::vector<std::string> bad = {
      "",
      "\x01KIVRA-PART:",
      set.substr(1),                         // no kludge byte
      "\x01KIVRA-PART:  " + set.substr(14),  // two blanks
      "\x01kivra-part: " + set.substr(14),   // the word's case
      "\x01KIVRA-PART: 0123456789ABCDEF 1/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: 0123456789abcde 1/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: 0123456789abcdef0 1/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbee 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeeg 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeef 45 0000000A",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeef 045 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeef -45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeef 18446744073709551616 0000000a",
      "\x01KIVRA-PART: " + id + " 0/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 3/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 01/2 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/27 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2/3 deadbeef 45 0000000a",
      "\x01KIVRA-PART: " + id + " 1/2 deadbeef 0000000a",
      set + " ",
      set + "\r",
      set + " 1/2",
      set + " 1/2 45 ffffffff",
      set + " 1/2 45 ffffffff ",
      set + " 0/2 45 ffffffff A.001",
      set + " 3/2 45 ffffffff A.001",
      set + " 1/1000 45 ffffffff A.001",
      set + " 1/2 045 ffffffff A.001",
      set + " 1/2 45 FFFFFFFF A.001",
      set + " 1/2 45 ffffffff ABCDEFGH.IJKL",  // 13 characters
      set + " 1/2 45 ffffffff A\tB",
      set + " 1/2 45 ffffffff A\x7f",
      set + " 1/2  45 ffffffff A.001",
  };
  for (const std::string& line : bad) {
    EXPECT_FALSE(format::ParsePartLine(line).has_value()) << line;
  }
  // Both base forms must parse. Without this, a slip in them would let the cases built on them
  // pass for the wrong reason.
  EXPECT_TRUE(format::ParsePartLine(set).has_value());
  EXPECT_TRUE(
      format::ParsePartLine(set + " 1/2 45 ffffffff A.001").has_value());
}

// 0xcbf43926 is the published check value of CRC-32 for "123456789". It must come out whether the
// text is summed at once, in two chained calls, or as two separate sums that are joined.
TEST(KivraPartLineTest, CrcIsThatOfZipFiles) {
  EXPECT_EQ(format::Crc32(0, ""), 0u);
  EXPECT_EQ(format::Crc32(0, "123456789"), 0xcbf43926u);
  EXPECT_EQ(format::Crc32(format::Crc32(0, "1234"), "56789"), 0xcbf43926u);
  // The 5 is the length of the second text, "56789"; joining needs it because the sums alone do
  // not tell how many bytes they cover.
  EXPECT_EQ(format::Crc32Combine(format::Crc32(0, "1234"),
                                 format::Crc32(0, "56789"), 5),
            0xcbf43926u);
  EXPECT_EQ(format::Crc32Combine(format::Crc32(0, "123456789"), 0, 0),
            0xcbf43926u);
}

}  // namespace
}  // namespace kivra::run
