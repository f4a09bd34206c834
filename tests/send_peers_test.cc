// kivra-send and kivra on two stations with the crashmail tosser between
// them: crashmail exports the sending station's netmail to a packet for
// the other node, crashmail there tosses the packet into its netmail, and
// kivra rebuilds the files. Skipped where crashmail is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "test_support.h"

namespace kivra::testing {
namespace {

// crashmail for one station: its netmail area is the station's netmail
// directory, and netmail for `link` is routed straight to it in packets
// that are sent as they are (no archiver).
class Tosser {
 public:
  Tosser(const Station& st, const std::string& aka, const std::string& link) {
    for (const char* d : {"/in", "/out", "/tmp", "/bad"}) {
      MakeDirs(dir_.path() + d);
    }
    std::string p = dir_.path();
    WriteFile(p + "/prefs",
              "SYSOP \"" + st.setup.name + "\"\nLOGFILE \"" + p +
                  "/log\"\nLOGLEVEL 3\nSTATSFILE \"" + p +
                  "/stats\"\nDUPEFILE \"" + p +
                  "/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 30000\n"
                  "INBOUND \"" +
                  p + "/in\"\nOUTBOUND \"" + p + "/out\"\nTEMPDIR \"" + p +
                  "/tmp\"\nCREATEPKTDIR \"" + p + "/tmp\"\nPACKETDIR \"" + p +
                  "/out\"\n"
                  "AKA " +
                  aka +
                  "\nDOMAIN \"FidoNet\"\n"
                  "NODE " +
                  link +
                  " \"\" \"\" PACKNETMAIL\n"
                  "ROUTE \"" +
                  link + "\" \"" + link + "\" " + aka +
                  "\n"
                  "NETMAIL \"NETMAIL\" " +
                  aka + " MSG \"" + st.mail +
                  "\"\n"
                  "AREA \"BAD\" " +
                  aka + " MSG \"" + p + "/bad\"\n");
  }

  // Exports the netmail area; returns the packets written for the link,
  // by name.
  std::map<std::string, std::string> Scan() {
    Run("SCAN");
    std::map<std::string, std::string> packets;
    for (const std::string& name : ListDir(dir_.path() + "/out")) {
      if (EndsWith(name, ".pkt")) {
        packets[name] = ReadFile(dir_.path() + "/out/" + name);
        ::unlink((dir_.path() + "/out/" + name).c_str());
      }
    }
    return packets;
  }

  // Tosses packets that came in from the link into the netmail area.
  void Toss(const std::map<std::string, std::string>& packets) {
    for (const auto& [name, bytes] : packets) {
      WriteFile(dir_.path() + "/in/" + name, bytes);
    }
    Run("TOSS NOSECURITY");
    EXPECT_EQ(ListDir(dir_.path() + "/in"), std::vector<std::string>{});
    EXPECT_EQ(ListDir(dir_.path() + "/bad"), std::vector<std::string>{});
  }

 private:
  void Run(const std::string& what) {
    std::string log = dir_.path() + "/run.log";
    ASSERT_EQ(Sh("crashmail SETTINGS " + ShellQuote(dir_.path() + "/prefs") +
                     " " + what,
                 log),
              0)
        << ReadFile(log);
  }

  TempDir dir_;
};

// Station A is 30000:30000/30001, station B 30000:30000/30007: addresses
// of five digits make the longest kludges and Via lines.
struct Link {
  Station a, b;
  std::unique_ptr<Tosser> ta, tb;
  Link() {
    a.setup.zone = a.setup.net = 30000;
    a.setup.node = 30001;
    a.WriteSetup();
    b.setup = a.setup;
    b.setup.node = 30007;
    b.setup.name = "Ada Point";
    b.WriteSetup();
    ta = std::make_unique<Tosser>(a, kA, kB);
    tb = std::make_unique<Tosser>(b, kB, kA);
  }
  static constexpr const char* kA = "30000:30000/30001";
  static constexpr const char* kB = "30000:30000/30007";
  RunResult Send(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"--to", kB, "--to-name", "Ada Point"};
    args.insert(args.end(), files.begin(), files.end());
    SetCodeCounter(a);
    RunResult r = RunBinary(KIVRA_SEND_BINARY, a.work, args, a.env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  }
  // A's crashmail exports, B's tosses; returns the messages tossed.
  std::vector<std::string> Carry() {
    std::map<std::string, std::string> packets = ta->Scan();
    EXPECT_EQ(packets.size(), 1u);
    tb->Toss(packets);
    return ListMail(b.mail);
  }
};

#define REQUIRE_CRASHMAIL()                                                   \
  do {                                                                        \
    if (!HaveTool("crashmail")) GTEST_SKIP() << "crashmail is not installed"; \
  } while (0)

// The largest file, in 26 messages of the largest size.
TEST(SendPeersTest, AFileThroughCrashmailComesBackWhole) {
  REQUIRE_CRASHMAIL();
  Link l;
  std::string data = RandomBytes(563940, 41);
  WriteFile(l.a.work + "/sent.bin", data);
  l.Send({"sent.bin"});
  std::vector<std::string> tossed = l.Carry();
  ASSERT_EQ(tossed.size(), 26u);
  std::string scan;
  for (int k = 0; k < 26; ++k) {
    std::string m = std::to_string(k + 2) + ".msg";
    scan += "Checking: " + m + "  contains SENT00.UU" +
            std::string(1, static_cast<char>('A' + k)) + "\n";
    // crashmail added its Via line; the receiver still takes the message.
    std::string msg = ReadFile(l.b.mail + "/" + m);
    EXPECT_NE(msg.find("\x01Via 30000:30000/30001 @"), std::string::npos) << m;
    EXPECT_LE(msg.size(), 32000u) << m;
  }
  RunResult r = l.b.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      EndsWith(r.out, scan + "Checking: \nBuilding: C:\\FD\\FILES\\sent.bin\n"))
      << r.out;
  EXPECT_TRUE(ReadFile(l.b.files + "/sent.bin") == data);
  EXPECT_EQ(ListMail(l.b.mail), std::vector<std::string>{});
}

TEST(SendPeersTest, SeveralFilesInOneCall) {
  REQUIRE_CRASHMAIL();
  Link l;
  std::vector<std::pair<std::string, std::string>> files = {
      {"empty", ""},
      {"line.txt", RandomBytes(45, 42)},
      {"table.dat", RandomBytes(30000, 43)},
      {"Notes 2.txt", RandomBytes(100000, 44)},
  };
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    WriteFile(l.a.work + "/" + name, data);
    names.push_back(name);
  }
  l.Send(names);
  EXPECT_EQ(l.Carry().size(), 9u);  // 1 + 1 + 2 + 5 parts
  RunResult r = l.b.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const auto& [name, data] : files) {
    EXPECT_TRUE(ReadFile(l.b.files + "/" + name) == data) << name;
  }
  EXPECT_EQ(ListMail(l.b.mail), std::vector<std::string>{});
}

// The same file sent twice before the receiver runs: each call gives it
// part names of its own, so the two sends are two sets that cannot mix (a
// corrected file sent again, one message late, would otherwise take parts
// of both), and each is built whole.
TEST(SendPeersTest, AFileSentTwice) {
  REQUIRE_CRASHMAIL();
  Link l;
  std::string data = RandomBytes(40000, 45);
  WriteFile(l.a.work + "/twice.bin", data);
  l.Send({"twice.bin"});
  RunResult again = l.Send({"twice.bin"});
  EXPECT_EQ(again.out.substr(0, 31), "C:\\FD\\MAIL\\4.msg  TWICE01.UUA  ");
  EXPECT_EQ(l.Carry().size(), 4u);
  RunResult r = l.b.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(EndsWith(r.out,
                       "Checking: \nBuilding: C:\\FD\\FILES\\twice.bin\n"
                       "Building: C:\\FD\\FILES\\twice.bi0\n"))
      << r.out;
  EXPECT_EQ(ListDir(l.b.files),
            (std::vector<std::string>{"twice.bi0", "twice.bin"}));
  EXPECT_TRUE(ReadFile(l.b.files + "/twice.bin") == data);
  EXPECT_TRUE(ReadFile(l.b.files + "/twice.bi0") == data);
  EXPECT_EQ(ListMail(l.b.mail), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivra::testing
