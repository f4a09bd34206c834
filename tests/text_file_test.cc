#include "decode/text_file.h"

#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "platform/host.h"
#include "test_support.h"

namespace kivra::decode {
namespace {

// Reads every line of `bytes` with `max` until the end test is true, through
// a read buffer of `bsize` bytes; with `view` as NextLine gives them.
std::vector<std::string> Lines(const std::string& bytes, std::size_t max,
                               std::size_t bsize = 45495, bool view = false) {
  testing::TempDir dir;
  testing::WriteFile(dir.path() + "/P", bytes);
  std::string console;
  platform::Host host(testing::Captured(dir.path(), &console));
  std::vector<char> buf(bsize);
  TextFile f(host, buf.data(), buf.size());
  EXPECT_TRUE(f.Open("P"));
  std::vector<std::string> lines;
  std::string line;
  while (!f.AtEnd()) {
    if (view) {
      lines.emplace_back(f.NextLine(max));
      continue;
    }
    EXPECT_TRUE(f.ReadLine(max, &line));
    lines.push_back(line);
  }
  EXPECT_TRUE(f.ReadLine(max, &line));  // a read at the end: an empty line
  EXPECT_EQ(line, "");
  return lines;
}

using V = std::vector<std::string>;

TEST(TextFileTest, LineEnds) {
  std::string l300(300, 'x');
  struct Case {
    std::string bytes;
    std::size_t max;
    V lines;
  } cases[] = {
      {"a\rb\r", 255, {"a", "b"}},
      {"a\r\nb\r\n", 255, {"a", "b"}},
      {"a\nb\n", 255, {"a\nb\n"}},          // LF alone is a character
      {"a\n\rb\n\r", 255, {"a\n", "b\n"}},  // LF CR
      {"a\r\n\nb", 255, {"a", "\nb"}},      // one LF belongs to the CR
      {"a\r\r\nb", 255, {"a", "", "b"}},
      {"a\r\nb\x1a\r\nc\r\n", 255, {"a", "b"}},  // byte 26 ends the text
      {"\x1a"
       "abc",
       255,
       {}},
      {"a\r\n\r\n", 255, {"a", ""}},  // an empty last line
      {"a", 255, {"a"}},
      {"", 255, {}},
      {l300 + "\r\nb\r\n", 255, {l300.substr(0, 255), "b"}},
      {l300 + "\r\nb\r\n", 85, {l300.substr(0, 85), "b"}},
      {"ab\x1a", 1, {"a"}},
      // Either end found wherever it lies in a long line.
      {std::string(37, 'x') + "\x1ay\r\n", 255, {std::string(37, 'x')}},
      {std::string(18, 'x') + "\ry\x1a" + std::string(30, 'z'),
       255,
       {std::string(18, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    for (bool view : {false, true}) {
      EXPECT_EQ(Lines(c.bytes, c.max, 45495, view), c.lines)
          << ::testing::PrintToString(c.bytes.substr(0, 12)) << view;
    }
  }
}

TEST(TextFileTest, LinesAcrossBufferBoundaries) {
  std::string text;
  V want;
  for (int i = 0; i < 200; ++i) {
    std::string l(static_cast<std::size_t>(i % 97), char('a' + i % 26));
    text += l + (i % 3 ? "\r\n" : "\r");
    want.push_back(l.substr(0, 85));
  }
  for (std::size_t bsize : {1, 2, 3, 7, 64, 1024}) {
    for (bool view : {false, true}) {
      EXPECT_EQ(Lines(text, 85, bsize, view), want) << bsize << view;
    }
  }
  // A CR at the end of one block, its LF at the start of the next.
  EXPECT_EQ(Lines("ab\r\ncd", 255, 3), (V{"ab", "cd"}));
  EXPECT_EQ(Lines("ab\r\ncd", 255, 3, true), (V{"ab", "cd"}));
}

TEST(TextFileTest, ReadsAsFewBlocksAsTheFileNeeds) {
  // A part file fits the buffer: one read, and none to find its end.
  struct Case {
    std::size_t size;
    long reads;
  } cases[] = {{0, 0}, {1, 1}, {31000, 1}, {45495, 1}, {45496, 2}, {100000, 3}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::WriteFile(dir.path() + "/P", std::string(c.size, 'x'));
    std::string console;
    testing::FaultyFileSystem fs;  // counts the reads of the file
    platform::HostOptions o = testing::Captured(dir.path(), &console);
    o.file_system = &fs;
    platform::Host host(std::move(o));
    std::vector<char> buf(45495);
    TextFile f(host, buf.data(), buf.size());
    extract::Hasher held;
    f.Record(&held);
    ASSERT_TRUE(f.Open("P"));
    std::string line;
    while (!f.AtEnd()) f.ReadLine(85, &line);
    f.ReadRest();
    EXPECT_EQ(fs.Count(testing::FsCall::kRead, "P"), c.reads) << c.size;
    EXPECT_EQ(held.Value(), extract::DigestOf(std::string(c.size, 'x')));
  }
}

TEST(TextFileTest, UnopenedFileFailsReads) {
  std::string console;
  platform::Host host(testing::Captured("", &console));
  char buf[16];
  TextFile f(host, buf, sizeof buf);
  EXPECT_FALSE(f.Open("/nonexistent/kivra/P"));
  std::string line = "x";
  EXPECT_FALSE(f.ReadLine(255, &line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(f.AtEnd());
}

}  // namespace
}  // namespace kivra::decode
