/*
 * Checks the steps that turn netmail messages into files, from single functions up to a whole run.
 * Three table tests call the functions directly: one takes a file name from a subject, one
 * rebuilds line ends in text, and one compares a parsed header with the station's own address and
 * name. The last test writes 600 messages to a station's mail directory, runs the program in
 * process, and compares its console text, standard error, rebuilt file and remaining messages with
 * what was expected.
 */
#include "extract/scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace kivra::extract {
namespace {

// The name is cut to 12 characters before its path is dropped, and the order shows:
// "../../../etc/passwd" is first cut to "../../../etc", and what follows the last separator is
// "etc", not "passwd". Slash, backslash and drive colon all count as separators, and a name that
// ends in one comes out empty.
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

// CR, LF and either pair of them end a line, empty lines vanish, and a last line without an end
// gets one. A line holds at most 255 characters including its CR LF: 254 characters keep the CR
// but lose the LF, 255 lose both, and of 300 the last 45 are dropped, so the "q" after them
// follows directly.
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

// Net, node and name must all agree. Blanks and tabs around the name are ignored on both sides,
// but case counts.
TEST(ScanTest, AddressesMatch) {
  common::Setup setup;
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
    EXPECT_EQ(
        ADDRESSES_MATCH(format::ParseHeader(raw.data(), raw.size()), setup),
        c.own)
        << c.from << " " << c.net << "/" << c.node;
  }
  // An origin of 0xFFFF reads as -1 and never equals an own net of 65535.
  setup.own.NET = 0xFFFF;
  setup.own.NODE = 0xFFFF;
  testing::MsgFields f;
  f.orig_net = -1;
  f.orig_node = -1;
  // The name matches here, so the refusal can come from the numbers alone.
  f.from = "Sam Sysop";
  std::string raw = testing::MakeMsg(f);
  EXPECT_FALSE(
      ADDRESSES_MATCH(format::ParseHeader(raw.data(), raw.size()), setup));
}

// A netmail directory of hundreds of messages, whose headers are read a
// few hundred at a time and side by side: the console, the lines on
// standard error and the files are those of messages taken one by one, in
// their order; a read-only transfer message is passed over, a read-only
// letter is a letter.
TEST(ScanTest, ManyMessagesInTheirOrder) {
  using testing::Station;
  Station st;
  const std::string data = testing::RandomBytes(3000, 7);
  const std::vector<std::string> parts =
      testing::EncodeParts(data, "A.BIN", 25);
  // The last letter of a transfer name picks its part below, A to C giving 0 to 2, so fewer parts
  // would be read out of range.
  ASSERT_EQ(parts.size(), 3u);
  const int n = 600;
  const std::map<int, std::string> transfers = {
      {5, "A.UUA"}, {300, "A.UUB"}, {590, "A.UUC"}, {260, "RO.UUA"}};
  std::string lines;
  for (int i = 1; i <= n; ++i) {
    std::string name = std::to_string(i) + ".MSG";
    auto t = transfers.find(i);
    testing::MsgFields m;
    if (t == transfers.end()) {
      m.subject = "Letter " + std::to_string(i);
      // Body lengths run from 0 to 399 characters before the CR, so neighbouring messages differ
      // in size.
      m.body = std::string(static_cast<std::size_t>(i % 400), 'b') + "\r";
      lines += "Checking: " + name + "\n";
    } else {
      std::size_t part = static_cast<std::size_t>(t->second.back() - 'A');
      m = testing::Transfer(t->second, parts[part]);
      lines += "Checking: " + name +
               (i == 260 ? "" : "  contains " + t->second) + "\n";
    }
    st.AddMsg(name, m);
  }
  ::chmod((st.mail + "/260.MSG").c_str(), 0444);
  ::chmod((st.mail + "/261.MSG").c_str(), 0444);
  testing::RunResult r = st.RunInProcess({"/K", "--verbose"});
  EXPECT_EQ(r.exit_code, 0);
  // The expected lines follow the message numbers, not text order, which would put 10.MSG before
  // 2.MSG. A "Checking: " without a name closes the scan.
  EXPECT_EQ(r.out, testing::kBanner + lines + "Checking: \n" +
                       "Building: C:\\FD\\FILES\\A.BIN\n");
  const std::string mail = st.mail + "/";
  // The skip is reported during the scan. The fate of the transfers follows in message order, so
  // 260 stands between 5 and 300, and the part files go last.
  EXPECT_EQ(r.err, "kivra: passed over " + mail +
                       "260.MSG: marked read-only\n"
                       "kivra: deleted " +
                       mail +
                       "5.MSG\n"
                       "kivra: kept " +
                       mail +
                       "260.MSG: marked read-only\n"
                       "kivra: deleted " +
                       mail +
                       "300.MSG\n"
                       "kivra: deleted " +
                       mail +
                       "590.MSG\n"
                       "kivra: removed part file A.UUA\n"
                       "kivra: removed part file A.UUB\n"
                       "kivra: removed part file A.UUC\n");
  EXPECT_EQ(testing::ReadFile(st.files + "/A.BIN"), data);
  std::vector<std::string> left = testing::ListMail(st.mail);
  // Three of the 600 go, leaving 597; the read-only 260 and 261 are among them.
  EXPECT_EQ(left.size(), std::size_t(n - 3));
  for (const char* gone : {"5.MSG", "300.MSG", "590.MSG"}) {
    EXPECT_EQ(std::count(left.begin(), left.end(), gone), 0) << gone;
  }
}

}  // namespace
}  // namespace kivra::extract
