// KIVRA against other people's software: GNU uuencode as the encoder, the
// crashmail tosser as the writer of the netmail area, uudeview as a second
// decoder. A test whose peer is missing is skipped, not passed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"

namespace kivra::testing {
namespace {

#define REQUIRE_PEER(tool)                                         \
  do {                                                             \
    if (!HaveTool(tool)) GTEST_SKIP() << tool " is not installed"; \
  } while (0)

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

// The data lines of a uuencoded file, between its begin and end lines.
std::vector<std::string> UuencodeLines(const std::string& file,
                                       const std::string& name) {
  TempDir tmp;
  std::string out = tmp.path() + "/out.uue";
  EXPECT_EQ(Sh("uuencode " + ShellQuote(file) + " " + ShellQuote(name), out),
            0);
  std::vector<std::string> lines = SplitLines(ReadFile(out));
  EXPECT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "begin 644 " + name);
  EXPECT_EQ(lines.back(), "end");
  return std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
}

TEST(PeersTest, GnuUuencodeAsTheEncoder) {
  REQUIRE_PEER("uuencode");
  for (std::size_t size : {0, 1, 2, 3, 44, 45, 46, 1000, 100000, 500000}) {
    SCOPED_TRACE(size);
    Station st;
    std::string data = RandomBytes(size, static_cast<std::uint32_t>(size) + 11);
    std::string original = st.root() + "/original.bin";
    WriteFile(original, data);
    std::vector<std::string> parts = PartsOfLines(
        UuencodeLines(original, "SENT.BIN"), "SENT.BIN", 480, "\r\n");
    ASSERT_LE(parts.size(), 26u);
    st.SendParts(parts, "SENT");
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string tail = "Checking: \nBuilding: C:\\FD\\FILES\\SENT.BIN\n";
    EXPECT_TRUE(EndsWith(r.out, tail)) << r.out;
    EXPECT_EQ(ReadFile(st.files + "/SENT.BIN"), data);
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  }
}

// A crashmail setup that tosses netmail for the station's own address into
// a *.MSG area: the test's netmail directory.
class Crashmail {
 public:
  explicit Crashmail(const Station& st) : st_(st) {
    for (const char* d : {"/pkt", "/tmp", "/in", "/out", "/bad"}) {
      MakeDirs(dir_.path() + d);
    }
    std::string p = dir_.path();
    WriteFile(p + "/prefs",
              "SYSOP \"Sam Sysop\"\n"
              "LOGFILE \"" +
                  p +
                  "/log\"\nLOGLEVEL 1\n"
                  "STATSFILE \"" +
                  p +
                  "/stats\"\n"
                  "DUPEFILE \"" +
                  p +
                  "/dupes\" 200\nDUPEMODE IGNORE\n"
                  "DEFAULTZONE 1\n"
                  "INBOUND \"" +
                  p + "/in\"\nOUTBOUND \"" + p +
                  "/out\"\n"
                  "TEMPDIR \"" +
                  p + "/tmp\"\nCREATEPKTDIR \"" + p +
                  "/tmp\"\n"
                  "PACKETDIR \"" +
                  p +
                  "/out\"\n"
                  "NOROUTE\nIMPORTEMPTYNETMAIL\n"
                  "AKA 1:100/1\nDOMAIN \"FidoNet\"\n"
                  "NETMAIL \"NETMAIL\" 1:100/1 MSG \"" +
                  st_.mail +
                  "\"\n"
                  "AREA \"BAD\" 1:100/1 MSG \"" +
                  p + "/bad\"\n");
  }

  // Writes one message into a packet with crashwrite. With `raw_body` the
  // text is put into the packet as it stands, past crashwrite's own line-end
  // conversion.
  void Write(const std::string& from, const std::string& from_addr,
             const std::string& subject, const std::string& body,
             bool raw_body = false) {
    std::string text = dir_.path() + "/body";
    const std::string placeholder = "KIVRA-PLACEHOLDER-BODY";
    WriteFile(text, raw_body ? placeholder : body);
    ASSERT_EQ(
        Sh("crashwrite DIR " + ShellQuote(dir_.path() + "/pkt") + " FROMNAME " +
           ShellQuote(from) + " FROMADDR " + ShellQuote(from_addr) +
           " TONAME 'Sam Sysop' TOADDR 1:100/1 SUBJECT " + ShellQuote(subject) +
           " TEXT " + ShellQuote(text)),
        0);
    if (!raw_body) return;
    for (const std::string& name : ListDir(dir_.path() + "/pkt")) {
      std::string path = dir_.path() + "/pkt/" + name;
      std::string pkt = ReadFile(path);
      std::size_t at = pkt.find(placeholder);
      if (at == std::string::npos) continue;
      std::size_t end = pkt.find('\0', at);
      ASSERT_NE(end, std::string::npos);
      pkt.replace(at, end - at, body);
      WriteFile(path, pkt);
      return;
    }
    FAIL() << "placeholder not found in the packet";
  }

  // Tosses every packet written so far into the netmail area.
  void Toss() {
    ASSERT_EQ(
        Sh("crashmail SETTINGS " + ShellQuote(dir_.path() + "/prefs") +
               " TOSSDIR " + ShellQuote(dir_.path() + "/pkt") + " NOSECURITY",
           dir_.path() + "/toss.log"),
        0)
        << ReadFile(dir_.path() + "/toss.log");
  }

 private:
  const Station& st_;
  TempDir dir_;
};

// Sends `data` as a multi-part transfer through crashwrite and crashmail,
// one packet per message so that the tosser writes them in part order.
std::vector<std::string> SendThroughCrashmail(Station& st,
                                              const std::string& data,
                                              const std::string& eol,
                                              bool raw) {
  Crashmail cm(st);
  std::vector<std::string> parts = EncodeParts(data, "TOSSED.BIN", 400, eol);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string body = "Part " + std::to_string(i + 1) + eol +
                       "*** TARVEX BEGIN" + eol + parts[i] + "*** TARVEX END" +
                       eol;
    cm.Write("Ada Point", "1:100/7",
             "TARVEX v1 TOSSED.UU" + std::string(1, char('A' + i)), body, raw);
    cm.Toss();
  }
  return parts;
}

TEST(PeersTest, CrashmailTossedTransferIsRebuilt) {
  REQUIRE_PEER("crashmail");
  REQUIRE_PEER("crashwrite");
  Station st;
  std::string data = RandomBytes(50000, 21);
  std::vector<std::string> parts = SendThroughCrashmail(st, data, "\n", false);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(ListMail(st.mail),
            (std::vector<std::string>{"2.msg", "3.msg", "4.msg"}));
  // crashwrite stored the lines with CR ends: the part files hold them so.
  EXPECT_EQ(st.Run({}).exit_code, 0);
  EXPECT_EQ(ReadFile(st.work + "/TOSSED.UUA").substr(0, 6), "table\r");
  ::unlink((st.files + "/TOSSED.BIN").c_str());
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.out,
            "KIVRA version 1.0\nExtracts TARVEX encoded files from Front Door "
            "netmail\n"
            "Free software under the MIT license\n\n"
            "Checking: 2.msg  contains TOSSED.UUA\n"
            "Checking: 3.msg  contains TOSSED.UUB\n"
            "Checking: 4.msg  contains TOSSED.UUC\n"
            "Checking: \nBuilding: C:\\FD\\FILES\\TOSSED.BIN\n");
  EXPECT_EQ(ReadFile(st.files + "/TOSSED.BIN"), data);
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
}

TEST(PeersTest, LineFeedsStoredAsTheyAreNeedC) {
  REQUIRE_PEER("crashmail");
  REQUIRE_PEER("crashwrite");
  Station st;
  std::string data = RandomBytes(30000, 22);
  std::vector<std::string> parts = SendThroughCrashmail(st, data, "\n", true);
  ASSERT_EQ(parts.size(), 2u);
  RunResult without = st.Run({});
  const std::string scan =
      "Checking: 2.msg  contains TOSSED.UUA\n"
      "Checking: 3.msg  contains TOSSED.UUB\n"
      "Checking: \n";
  EXPECT_NE(without.out.find(scan + "\atable bad, skipping file TOSSED.UUA\n"
                                    "\atable bad, skipping file TOSSED.UUB\n"),
            std::string::npos)
      << without.out;
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
  RunResult with = st.Run({"/C"});
  EXPECT_NE(with.out.find(scan + "Building: C:\\FD\\FILES\\TOSSED.BIN\n"),
            std::string::npos)
      << with.out;
  EXPECT_EQ(ReadFile(st.files + "/TOSSED.BIN"), data);
}

// crashwrite reads its text in lines of at most 99 bytes: a line of 98
// characters before CR LF comes out as CR CR, an empty line for us.
TEST(PeersTest, CrLfDamagedByTheWriterIsMendedWithC) {
  REQUIRE_PEER("crashmail");
  REQUIRE_PEER("crashwrite");
  Station st;
  std::string data = RandomBytes(2000, 23);
  std::string part = EncodeParts(data, "TOSSED.BIN", 100, "\r\n")[0];
  std::size_t header_end = part.find("TOSSED.BIN\r\n") + 12;
  part.insert(header_end, "a" + std::string(97, '-') + "\r\n");  // passed over
  Crashmail cm(st);
  cm.Write("Ada Point", "1:100/7", "TARVEX v1 TOSSED.UUA",
           "*** TARVEX BEGIN\r\n" + part + "*** TARVEX END\r\n");
  cm.Toss();
  RunResult without = st.Run({});
  EXPECT_NE(without.out.find("Building: C:\\FD\\FILES\\TOSSED.BIN\n"
                             "Unexpected end of file \n"),
            std::string::npos)
      << without.out;
  EXPECT_EQ(ReadFile(st.files + "/TOSSED.BIN"), "");
  RunResult with = st.Run({"/C"});
  EXPECT_NE(with.out.find("Building: C:\\FD\\FILES\\TOSSED.BI0\n"),
            std::string::npos)
      << with.out;
  EXPECT_EQ(ReadFile(st.files + "/TOSSED.BI0"), data);
}

TEST(PeersTest, OwnMessagesAndTheHighestOrigin) {
  REQUIRE_PEER("crashmail");
  REQUIRE_PEER("crashwrite");
  Station st;
  std::string part = EncodeParts("abc", "A.TXT", 10, "\n")[0];
  std::string body = "*** TARVEX BEGIN\n" + part + "*** TARVEX END\n";
  Crashmail cm(st);
  cm.Write("Sam Sysop", "1:100/1", "TARVEX v1 OWN.UUA", body);
  cm.Toss();
  cm.Write("Sam Sysop", "65535:65535/65535", "TARVEX v1 FAR.UUA", body);
  cm.Toss();
  RunResult r = st.Run({});
  EXPECT_NE(r.out.find("Checking: 2.msg\nChecking: 3.msg  contains FAR.UUA\n"),
            std::string::npos)
      << r.out;
  // The station whose own address is 65535/65535 still takes the message:
  // an origin stored as 0xFFFF reads as -1. Mail to 1:100/1 is for it by
  // its second address.
  st.setup.net = 0xFFFF;
  st.setup.node = 0xFFFF;
  st.setup.more_akas = {{1, 100, 1, 0}};
  st.WriteSetup();
  RunResult far = st.Run({});
  EXPECT_NE(far.out.find("Checking: 3.msg  contains FAR.UUA\n"),
            std::string::npos)
      << far.out;
  st.setup.net = 100;
  st.setup.node = 1;
  st.WriteSetup();
  RunResult f = st.Run({"/F"});
  EXPECT_NE(f.out.find("Checking: 2.msg  contains OWN.UUA\n"),
            std::string::npos)
      << f.out;
}

// uudeview finds no encoded data in texts of fewer than about seven data
// lines, so the sizes start above that.
TEST(PeersTest, UudeviewDecodesOurPartFilesAlike) {
  REQUIRE_PEER("uudeview");
  for (std::size_t size : {300, 1000, 20000}) {
    SCOPED_TRACE(size);
    Station st;
    std::string data = RandomBytes(size, static_cast<std::uint32_t>(size) + 31);
    st.SendParts(EncodeParts(data, "ONE.BIN", 1000), "ONE");
    RunResult r = st.Run({});
    ASSERT_EQ(ReadFile(st.files + "/ONE.BIN"), data) << r.out;
    TempDir out;
    ASSERT_EQ(Sh("uudeview -i -o -p " + ShellQuote(out.path()) + " " +
                 ShellQuote(st.work + "/ONE.UUA")),
              0);
    EXPECT_EQ(ReadFile(out.path() + "/ONE.BIN"),
              ReadFile(st.files + "/ONE.BIN"));
  }
}

}  // namespace
}  // namespace kivra::testing
