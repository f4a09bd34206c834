/*
 * Checks the uudecoder at two levels. Single lines go through CODE in each way of decoding that
 * this processor offers, against known bytes and against results worked out from the decoding
 * table. Whole part texts go through DODECODE, from a file in a temporary directory to an output
 * file, to show which lines end a part, which close the set and where reading stops.
 */
#include "decode/line_decoder.h"

#include <gtest/gtest.h>

#include "platform/host.h"
#include "test_support.h"

namespace kivra::decode {
namespace {

// The length comes from the table entry of the first character, as CODE expects. CODE has filled
// the buffer before the string constructor reads it, since arguments are evaluated first.
std::string Code(const std::string& line, FullLines way) {
  std::size_t len = DecodingTables().LENS[static_cast<unsigned char>(line[0])];
  unsigned char out[90];
  return std::string(reinterpret_cast<char*>(out), CODE(line, len, out, way));
}

// Each way this processor has of decoding a full line.
std::vector<FullLines> Ways() {
  // Decoding by groups is there on every processor; a faster way is added only if it differs, so
  // no way is tested twice.
  std::vector<FullLines> ways{FullLines::kByGroups};
  if (FastestFullLines() != FullLines::kByGroups) {
    ways.push_back(FastestFullLines());
  }
  return ways;
}

TEST(LineDecoderTest, Code) {
  std::string all(45, '\0');
  for (int i = 0; i < 45; ++i)
    all[static_cast<std::size_t>(i)] = char(i * 37 + 11);
  std::string full = testing::EncodeLine(all, ' ');
  std::string stripped = full;
  while (stripped.back() == ' ') stripped.pop_back();
  std::string hundred = full + std::string(39, '!');
  // The largest length character, 'Z', carries 58 bytes in 78 characters.
  std::string most(58, '\0');
  for (int i = 0; i < 58; ++i)
    most[static_cast<std::size_t>(i)] = char(i * 53 + 5);
  std::string z = testing::EncodeLine(most, '`');
  // In "#86)C", '#' stands for 3 bytes and the rest for 24, 22, 9 and 35, whose 24 bits are "abc".
  // A missing character counts as 0, which turns the last byte into 0x40, and '~' reads as 62 just
  // like '^'. Text beyond the announced length is ignored. The 'Z' line cut to 41 characters keeps
  // 10 groups, so 30 bytes are real and 28 are zero.
  struct Case {
    std::string line, bytes;
  } cases[] = {
      {"#86)C", "abc"},
      {"#86)", std::string("ab\x40")},
      {"#86)C   garbage", "abc"},
      {"#86)~", "ab~"},
      {"#86)^", "ab~"},
      {"#``"
       "``",
       std::string(3, '\0')},
      {"#  "
       "  ",
       std::string(3, '\0')},
      {" ", ""},
      {full, all},
      {stripped, all},
      {testing::EncodeLine(all, '`'), all},
      {hundred.substr(0, 85), all},
      {"!\xff\xff", std::string(1, '\0')},  // bytes from 127 on read as 0
      {z, most},
      {z.substr(0, 41), most.substr(0, 30) + std::string(28, '\0')},
  };
  for (FullLines way : Ways()) {
    for (const Case& c : cases) {
      EXPECT_EQ(Code(c.line, way), c.bytes)
          << ::testing::PrintToString(c.line.substr(0, 12));
    }
  }
}

// Every byte at every place of a full line: each way of decoding it gives
// the bytes the table gives character by character.
TEST(LineDecoderTest, FullLineWaysAgree) {
  const auto& values = DecodingTables().TRTBL;
  std::string noise = testing::RandomBytes(61 * 512, 7);
  for (std::size_t n = 0; n < 512 + 256; ++n) {
    // First lines of noise, then lines of one byte each, all 256 of them.
    std::string line = n < 512 ? noise.substr(n * 61, 61)
                               : std::string(61, static_cast<char>(n - 512));
    std::string want;
    // Fifteen groups of four 6-bit values make 24 bits each, written high byte first: 45 bytes,
    // the length that 'M' announces.
    for (std::size_t g = 0; g < 15; ++g) {
      unsigned bits = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        bits =
            bits << 6 | values[static_cast<unsigned char>(line[1 + 4 * g + k])];
      }
      for (int shift : {16, 8, 0}) want += static_cast<char>(bits >> shift);
    }
    for (FullLines way : Ways()) {
      ASSERT_EQ(Code("M" + line.substr(1), way), want)
          << "line " << n << " way " << static_cast<int>(way);
    }
  }
  if (Ways().size() == 1) {
    GTEST_SKIP() << "this processor decodes by groups only; that way passed";
  }
}

// Runs DODECODE over `text` and returns what reached the output file.
struct Decoded {
  // `rest` is the line read next after DODECODE returned, and so shows where it stopped.
  std::string bytes, console, rest;
  bool done = false;
};
Decoded Decode(const std::string& text) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() + "/P", text);
  Decoded d;
  std::string console;
  platform::Host host(testing::Captured(dir.path(), &console));
  std::vector<char> buf(45495);
  TextFile part(host, buf.data(), buf.size());
  EXPECT_TRUE(part.Open("P"));
  OutputFile out(host);
  EXPECT_TRUE(out.Create("OUT"));
  DecodeResult r = DODECODE(host, part, out, FastestFullLines());
  EXPECT_NE(r, DecodeResult::kWriteFailed);
  // "end" and an empty line close the set; the rest leave it open.
  d.done = r == DecodeResult::kEndLine || r == DecodeResult::kEmptyLine;
  // The output must be completed before its file is read back below.
  EXPECT_TRUE(out.Complete(false, false));
  part.ReadLine(255, &d.rest);
  d.bytes = testing::ReadFile(dir.path() + "/OUT");
  d.console = console;
  return d;
}

// Only exactly "end" or an empty line closes the set: "end " and "endless" are passed over. A line
// that begins with "include" stops the part but leaves the set open. Lines of length 0, and those
// starting with characters above 'Z', add nothing, and 0x1A ends the text as the end of the file
// does.
TEST(LineDecoderTest, Terminators) {
  struct Case {
    std::string text, bytes;
    bool done;
    std::string console, rest;
  } cases[] = {
      {"#86)C\r\nend\r\nafter\r\n", "abc", true, "", "after"},
      {"#86)C\r\nend \r\n#86)C\r\n", "abcabc", false, "", ""},
      {"#86)C\r\ninclude X.UUB\r\nafter\r\n", "abc", false, "", "after"},
      {"#86)C\r\n\r\n#86)C\r\n", "abc", true, "Unexpected end of file ",
       "#86)C"},
      {"#86)C\r\nbegin part c\r\n \r\n`\r\n[abc\r\nxyz\r\n", "abc", false, "",
       ""},
      {"#86)C", "abc", false, "", ""},
      {"#86)C\r\n\x1a\r\n", "abc", false, "", ""},
      {"#86)C\r\nend", "abc", true, "", ""},
      {"endless\r\nincluded\r\n#86)C\r\n", "", false, "", "#86)C"},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.text);
    std::string what = ::testing::PrintToString(c.text);
    EXPECT_EQ(d.bytes, c.bytes) << what;
    EXPECT_EQ(d.done, c.done) << what;
    EXPECT_EQ(d.console, c.console) << what;
    EXPECT_EQ(d.rest, c.rest) << what;
  }
}

}  // namespace
}  // namespace kivra::decode
