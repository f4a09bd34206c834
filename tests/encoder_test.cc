/*
 * Checks how a file becomes netmail messages that a receiver can decode. The tests climb from file
 * and part names through data lines and part texts to the stored header, the kludge lines and
 * whole messages, so when several fail the first is the one to look at. Much of the expected text
 * comes from literals or from the separate encoder and cutter in test_support, so that a mistake
 * in the code under test is not repeated in what it is compared with.
 */
#include "send/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "format/msg_header.h"
#include "platform/strings.h"
#include "test_support.h"

namespace kivra::send {
namespace {

// The fields of an address are zone, net, node and point, so this goes from 2:5020/1 to 2:5020/7.
// Both points are 0 and the zones agree; tests that need points or another zone set them on their
// copy.
Envelope SampleEnvelope() {
  Envelope e;
  e.from = "Sam Sysop";
  e.to = "Ada Point";
  e.orig = {2, 5020, 1, 0};
  e.dest = {2, 5020, 7, 0};
  e.stamp = {2026, 12, 20, 7, 5, 9};
  return e;
}

TEST(EncoderTest, Names) {
  // Twelve characters are allowed in all, however they fall around the dot. Bytes from 0xA0 up are
  // accepted, while 0x80 to 0x9F count as control characters and are refused below.
  for (std::string good : {"POEM.TXT", "a", "x.tar.gz", "123456789012",
                           "my file.txt", "\xff\xa0.bin", "A~B.C", "a."}) {
    EXPECT_EQ(NameProblem(good), "") << good;
  }
  struct Case {
    std::string name, problem;
  } refused[] = {
      {"", "the name is empty"},
      {".profile", "it starts with '.'"},
      {"a:b", "it holds ':', '\\' or '/'"},
      {"a\\b", "it holds ':', '\\' or '/'"},
      {"a/b", "it holds ':', '\\' or '/'"},
      {"a\x01", "it holds a control character"},
      {"tab\tx", "it holds a control character"},
      {"a\x7f", "it holds a control character"},
      {"a\x80z", "it holds a control character"},
      {"\x9f", "it holds a control character"},
      {"1234567890123", "it is longer than 12 characters"},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(NameProblem(c.name), c.problem) << c.name;
  }
}

// A name that is only too long gets one to pass with --as; any other
// fault has no such answer.
TEST(EncoderTest, ShortNames) {
  // The stem is cut to 8 characters and loses its trailing blanks, and the text after the last dot
  // is cut to 3: "archive.tar.gz" gives "archive.gz". If the stem would be nothing but blanks, the
  // first 12 characters are taken instead. An empty result means the name already fits or has
  // another fault.
  struct Case {
    std::string name, shorter;
  } cases[] = {
      {"annual-report.pdf", "annual-r.pdf"},
      {"1234567890123", "12345678"},
      {"archive.tar.gz", "archive.gz"},
      {"my long file.text", "my long.tex"},
      {"abcdefghijklm.", "abcdefgh"},
      {"a.verylongextension", "a.ver"},
      {"x         .txt", "x.txt"},
      {"         x.txt", "         x.t"},
      {"123456789012", ""},
      {".profile-and-more", ""},
      {"tab\tx-and-more-text", ""},
      {"a:b-and-more-text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortName(c.name), c.shorter);
    // An empty answer offers no name, and NameProblem would refuse it; only names really offered
    // must pass.
    if (!c.shorter.empty()) {
      EXPECT_EQ(NameProblem(c.shorter), "");
    }
  }
}

TEST(EncoderTest, PartStems) {
  struct Case {
    std::vector<std::string> names;
    // The code of the first file; each further file takes the next one. It is written as two
    // base-36 digits: 35 is "0Z", 36 is "10", 1295 is "ZZ", and 1296 starts again at "00". Up to
    // six characters from before the first dot come in front of it, in upper case.
    std::uint64_t code;
    std::vector<std::string> stems;
  } cases[] = {
      {{"poem.txt"}, 0, {"POEM00"}},
      {{"README"}, 1, {"README01"}},
      {{"a."}, 35, {"A0Z"}},
      {{"verylongname.doc"}, 36, {"VERYLO10"}},
      {{"archive.tar.gz"}, 1295, {"ARCHIVZZ"}},
      {{"my file.txt"}, 1296, {"MY_FIL00"}},
      {{"a+b,c;d=e.x"}, 7, {"A_B_C_07"}},
      {{"\xe9t\xe9.txt"}, 0, {"_T_00"}},
      {{"x~y{z}.1"}, 0, {"X~Y{Z}00"}},
      // Each file of a call has a code of its own, so equal names do not
      // share part names; the codes wrap around.
      {{"report.txt", "REPORT.doc", "report"},
       1294,
       {"REPORTZY", "REPORTZZ", "REPORT00"}},
      {{"a.txt", "a.txt"}, 10, {"A0A", "A0B"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PartStems(c.names, c.code), c.stems) << c.names[0];
  }
  EXPECT_EQ(PartCode(0), "00");
  EXPECT_EQ(PartCode(37), "11");
  EXPECT_EQ(PartCode(kPartCodes + 37), "11");
  EXPECT_EQ(PartName("POEM", 0), "POEM.UUA");
  EXPECT_EQ(PartName("POEM", 25), "POEM.UUZ");
}

// A receiver decodes the parts of a run in the byte order of their names; a
// set's parts must stay together in that order.
TEST(EncoderTest, SetsStayTogetherInNameOrder) {
  // Names that shorten to nearly the same stem are the ones whose parts could mix. Starting at
  // 1290, the ten codes run from ZU to ZZ and go on from 00 to 03, so the wrap falls inside the
  // call.
  std::vector<std::string> names = {"a",     "a.uua",   "a.b", "ab",
                                    "a_",    "a.uua.x", "A-",  "b.c.d",
                                    "a.UUB", "a.tar.gz"};
  std::vector<std::string> stems = PartStems(names, 1290);
  std::vector<std::pair<std::string, std::size_t>> all;
  for (std::size_t set = 0; set < stems.size(); ++set) {
    for (std::size_t k = 0; k < 26; ++k) {
      all.emplace_back(PartName(stems[set], k), set);
    }
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Each set has exactly 26 entries, so in sorted order each block of 26 must belong to one set.
    // i - i % 26 is the start of the block: entry 30 is compared with entry 26.
    EXPECT_EQ(all[i].second, all[i - i % 26].second) << all[i].first;
  }
}

TEST(EncoderTest, DataLinesAgreeWithAnIndependentEncoder) {
  // '#' is 32 + 3, the number of bytes. The 24 bits of "abc" split into 24, 22, 9 and 35, and
  // adding 32 to each gives "86)C". An empty line is its count alone, 32 + 0, a blank.
  EXPECT_EQ(DataLine("abc"), "#86)C");
  EXPECT_EQ(DataLine(""), " ");
  std::string bytes = testing::RandomBytes(45 * 40, 7);
  for (std::size_t n = 0; n <= 45; ++n) {
    std::string some = bytes.substr(n * 40, n);
    EXPECT_EQ(DataLine(some), testing::EncodeLine(some, '`')) << n;
  }
}

TEST(EncoderTest, SmallFilesAreOnePart) {
  const std::string table = testing::TableLines();
  std::string data = testing::RandomBytes(1000, 3);
  // The sizes lie around one full line of 45 bytes: 46 gives a second line of a single byte. For
  // size 0 "end" follows the header directly, and no size puts an empty data line in front of it.
  for (std::size_t size : {0, 1, 44, 45, 46, 1000}) {
    SCOPED_TRACE(size);
    std::string mine = data.substr(0, size);
    std::string want = table + "begin 644 e.bin\r\n";
    for (std::size_t at = 0; at < size; at += 45) {
      want += testing::EncodeLine(mine.substr(at, 45), '`') + "\r\n";
    }
    want += "end\r\n";
    EXPECT_EQ(PartTexts(mine, "e.bin", "E"), std::vector<std::string>{want});
  }
}

TEST(EncoderTest, PartsOfALargeFile) {
  const std::size_t per_part = LinesPerPart() * 45;
  ASSERT_GT(LinesPerPart(), 400u);
  EXPECT_EQ(LargestFile(), 26 * per_part);
  // An empty file still takes one part. The result 0 is therefore free to mean that the file does
  // not fit into 26 parts, the last of which is named by the letter z.
  struct Case {
    std::uint64_t size;
    std::size_t parts;
  } cases[] = {{0, 1},
               {per_part, 1},
               {per_part + 1, 2},
               {LargestFile(), 26},
               {LargestFile() + 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(PartCount(c.size), c.parts) << c.size;

  // One byte more than a part holds leaves a second part with a single byte, the smallest set that
  // shows both the include line and the header of a later part.
  std::string data = testing::RandomBytes(per_part + 1, 4);
  std::vector<std::string> texts = PartTexts(data, "big.bin", "BIG");
  ASSERT_EQ(texts.size(), 2u);
  const std::string table = testing::TableLines();
  EXPECT_EQ(texts[0].substr(0, table.size() + 19),
            table + "begin 644 big.bin\r\n");
  EXPECT_TRUE(testing::EndsWith(texts[0], "\r\ninclude BIG.UUB\r\n"));
  EXPECT_EQ(texts[1], table + "begin part b\r\n" +
                          testing::EncodeLine(data.substr(per_part), '`') +
                          "\r\nend\r\n");
  std::vector<std::string> last =
      PartTexts(testing::RandomBytes(LargestFile(), 5), "all.bin", "ALL");
  ASSERT_EQ(last.size(), 26u);
  EXPECT_EQ(last[25].substr(table.size(), 14), "begin part z\r\n");
  EXPECT_TRUE(PartTexts(std::string(LargestFile() + 1, 'x'), "x", "X").empty());
}

TEST(EncoderTest, StoredHeaderFields) {
  Envelope e = SampleEnvelope();
  e.orig.POINT = 3;
  e.dest = {1, 100, 200, 9};
  std::string h = StoredHeader(e, "POEM.UUA");
  ASSERT_EQ(h.size(), 190u);
  // The header is read back with the parser from format/msg_header.h, so the field offsets are
  // checked by reading; the words taken with substr are compared as raw little-endian bytes.
  format::MSG m = format::ParseHeader(h.data(), h.size());
  EXPECT_EQ(m.From(), "Sam Sysop");
  EXPECT_EQ(std::string(m.TO.data()), "Ada Point");
  EXPECT_EQ(m.Subject(), "TARVEX v1 POEM.UUA");
  EXPECT_EQ(std::string(m.DATE.data()), "20 Dec 26  07:05:09");
  EXPECT_EQ(m.ORIG, 1);
  EXPECT_EQ(m.ORIG_NET, 5020);
  EXPECT_EQ(m.DEST, 200);
  EXPECT_EQ(m.DEST_NET, 100);
  EXPECT_EQ(m.TIMES, 0);
  EXPECT_EQ(m.COST, 0);
  EXPECT_EQ(m.REPLY, 0);
  EXPECT_EQ(m.UP, 0);
  // Destination zone, origin zone, destination point, origin point.
  EXPECT_EQ(h.substr(176, 8),
            std::string("\x01\x00\x02\x00\x09\x00\x03\x00", 8));
  EXPECT_EQ(h.substr(186, 2), std::string("\x01\x01", 2));  // private, local
  EXPECT_EQ(StoredDate({2009, 1, 2, 3, 4, 5}), "02 Jan 09  03:04:05");
  // Names longer than 35 characters are cut, and keep a NUL behind them.
  e.from = std::string(40, 'F');
  // The string made from h.data() runs up to the first NUL, so a length of exactly 35 proves both
  // the cut and the NUL behind it.
  h = StoredHeader(e, "X.UUA");
  EXPECT_EQ(std::string(h.data()), std::string(35, 'F'));
}

TEST(EncoderTest, Kludges) {
  Envelope e = SampleEnvelope();
  EXPECT_EQ(Kludges(e, 0x5f3a0001),
            "\x01INTL 2:5020/7 2:5020/1\r"
            "\x01MSGID: 2:5020/1 5f3a0001\r"
            "\x01PID: kivra-send 1.0\r");
  e.orig.POINT = 12;
  e.dest = {1, 100, 200, 3};
  // INTL names the destination first and leaves out the points, which go into FMPT and TOPT; MSGID
  // carries the origin's point itself. The literal is split before "FMPT" because F is a hex digit
  // and "\x01F" would be read as one byte. The serial is filled up to eight digits.
  EXPECT_EQ(Kludges(e, 0xABC),
            "\x01INTL 1:100/200 2:5020/1\r"
            "\x01"
            "FMPT 12\r\x01TOPT 3\r"
            "\x01MSGID: 2:5020/1.12 00000abc\r"
            "\x01PID: kivra-send 1.0\r");
  // Each point line depends on its own point, so clearing the origin's removes FMPT and leaves
  // TOPT.
  e.orig.POINT = 0;
  EXPECT_EQ(Kludges(e, 1).find("FMPT"), std::string::npos);
  EXPECT_NE(Kludges(e, 1).find("\x01TOPT 3\r"), std::string::npos);
}

TEST(EncoderTest, WholeMessage) {
  std::string problem;
  std::vector<Message> ms =
      EncodeFile(SampleEnvelope(), "abc", "abc.txt", "ABC", 0x10, &problem,
                 0x0123456789abcdef);
  ASSERT_EQ(ms.size(), 1u) << problem;
  EXPECT_EQ(ms[0].part_name, "ABC.UUA");
  // On the KIVRA-PART line the checksum stands twice, since the only part is also the whole file;
  // 3 is the size of "abc". The closing NUL is built with std::string(1, '\0') because a literal
  // converted to a string would end before it.
  EXPECT_EQ(ms[0].bytes,
            StoredHeader(SampleEnvelope(), "ABC.UUA") +
                "\x01INTL 2:5020/7 2:5020/1\r\x01MSGID: 2:5020/1 00000010\r"
                "\x01PID: kivra-send 1.0\r"
                "\x01KIVRA-PART: 0123456789abcdef 1/1 352441c2 3 352441c2\r"
                "File abc.txt, part 1 of 1\r"
                "*** TARVEX BEGIN\r\n" +
                testing::TableLines() +
                "begin 644 abc.txt\r\n#86)C\r\nend\r\n"
                "*** TARVEX END\r\n" +
                std::string(1, '\0'));
  // Each message of a file has a serial of its own.
  ms = EncodeFile(SampleEnvelope(), testing::RandomBytes(60000, 1), "b", "B",
                  0xFFFFFFFF, &problem);
  ASSERT_EQ(ms.size(), 3u);
  // The serials count up from the one passed in and wrap at 32 bits, so ffffffff is followed by
  // 00000000.
  EXPECT_NE(ms[0].bytes.find(" ffffffff\r"), std::string::npos);
  EXPECT_NE(ms[1].bytes.find(" 00000000\r"), std::string::npos);
  EXPECT_NE(ms[2].bytes.find("File b, part 3 of 3\r"), std::string::npos);
}

// The largest messages: every number of five digits, both points, names of
// 12 characters, 26 parts, the last of 999 volumes of the largest file.
TEST(EncoderTest, EveryMessageFitsTheReceiver) {
  Envelope e = SampleEnvelope();
  e.orig = e.dest = {65535, 65535, 65535, 65535};
  e.from = e.to = std::string(35, 'N');
  std::string data = testing::RandomBytes(LargestFile(), 6);
  std::string problem;
  std::vector<Message> ms =
      EncodeFile(e, data, "ABCDEFGH.XYZ", "ABCDEFGH", 0, &problem);
  ASSERT_EQ(ms.size(), 26u) << problem;
  ms = EncodeFile(e, data + "x", "ABCDEFGH.XYZ", "ABCDEFGH", 0, &problem);
  EXPECT_TRUE(ms.empty());
  EXPECT_EQ(problem, "it is too large: " + std::to_string(LargestFile() + 1) +
                         " bytes; at most " + std::to_string(LargestFile()) +
                         " bytes fit into 26 messages");

  // The set is filled in by hand, with the widest values in its line, to try message sizes that
  // the EncodeFile calls here do not ask for.
  for (std::size_t size : {kMessageMax, std::size_t{20000}, kMessageMin}) {
    SCOPED_TRACE(size);
    const Layout l = LayoutFor(size);
    SetPlan set{"ABCDEFGH.999", "ABCDEFGH", 26, {}};
    set.line.id = ~std::uint64_t{0};
    set.line.parts = 26;
    set.line.size = l.PerSet();
    set.line.crc = 0xffffffff;
    set.line.volume = format::PartLineVolume{999, 999, 999 * l.PerSet(),
                                             0xffffffff, "ABCDEFGH.XYZ"};
    std::string part = data.substr(0, l.PerPart());
    Message m;
    // The first part has the longest header line and terminator.
    ASSERT_TRUE(EncodeMessage(e, l, set, 0, part, 0, 0xffffffff, &m, &problem))
        << problem;
    // 1000 bytes stay free for the Via lines of the systems on the way, and
    // at the receiver's size there is no room for one more data line.
    EXPECT_LE(m.bytes.size(), size - 1000);
    // A full data line is 63 bytes: the count, 60 characters for 45 bytes, and CR LF. With 63
    // bytes or more left over, another line would have fitted.
    if (size == kMessageMax) {
      EXPECT_GT(m.bytes.size(), size - 1000 - 63);
    }
    EXPECT_EQ(testing::CutText(m.bytes).substr(0, 5), "table");
  }
  EXPECT_EQ(LayoutFor(kMessageMax).PerSet(), LargestFile());
  EXPECT_EQ(LayoutFor(kMessageMin).lines_per_part, 37u);
}

// A receiver cuts the part from the first "table" of the text: no name
// in front of the part may hold the word.
TEST(EncoderTest, NoTableInFrontOfThePart) {
  for (std::string name : {"table.txt", "stable", "Table.TXT", "notable.bin",
                           "tabletable", "a table"}) {
    SCOPED_TRACE(name);
    // 30000 bytes need more than one part, as 60000 took three above, so the text in front of a
    // later part is checked too.
    std::string data = testing::RandomBytes(30000, 8);
    std::string problem;
    std::string stem = PartStems({name}, 0)[0];
    std::vector<Message> ms =
        EncodeFile(SampleEnvelope(), data, name, stem, 0, &problem);
    std::vector<std::string> texts = PartTexts(data, name, stem);
    ASSERT_EQ(ms.size(), texts.size()) << problem;
    for (std::size_t k = 0; k < ms.size(); ++k) {
      EXPECT_EQ(testing::CutText(ms[k].bytes), texts[k]);
    }
  }
  // The search for "table" minds the case, so a name that holds the word is put in upper case on
  // this line. The part index counts from 0 and is printed from 1.
  EXPECT_EQ(PlainLine("stable.txt", 0, 2), "File STABLE.TXT, part 1 of 2");
  // The number is the offset at which the part begins, and the first "table" must be found exactly
  // there. In the second text the part begins at 10, but the file name already has the word at 0.
  EXPECT_TRUE(CutStartsAt("x\rtable\r\n", 2));
  EXPECT_FALSE(CutStartsAt("table.txt\rtable\r\n", 10));
}

}  // namespace
}  // namespace kivra::send
