// End to end: /K deletes only a whole file as it was sent, and nothing on
// the station can make it delete or write what it should not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "host_wrapper.h"
#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

const std::string kFiles = "C:\\FD\\FILES\\";

// A message from the far system unless told otherwise.
MsgFields From(const std::string& part_name, const std::string& part,
               std::int16_t node = 7, const std::string& from = "Far Away") {
  MsgFields m = Transfer(part_name, part);
  m.orig_node = node;
  m.from = from;
  return m;
}

// Parts of two files that follow each other in name order make one set in
// the eyes of set rebuilding. Under /K such a set is not built and keeps
// every message; without /K its file gets its name, as it always did.
TEST(WholeFileTest, ASetOfPartsOfTwoFilesKeepsItsMessages) {
  const std::string a_data = RandomBytes(400, 1), b_data = RandomBytes(400, 2);
  const auto a = EncodeParts(a_data, "A.BIN", 5, "\r\n", "A");
  const auto b = EncodeParts(b_data, "B.BIN", 5, "\r\n", "B");
  const auto a2 = EncodeParts(RandomBytes(400, 3), "A.BIN", 5, "\r\n", "A");
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  struct Case {
    std::string what;
    std::vector<std::pair<std::string, MsgFields>> mail;
    bool mixed;  // else the set is one file as sent and is built
  } cases[] = {
      {"two files in flight, A.UUB and B.UUA still to come",
       {{"1.MSG", From("A.UUA", a[0])}, {"2.MSG", From("B.UUB", b[1])}},
       true},
      {"a corrected file sent again under the same part names",
       {{"1.MSG", From("A.UUA", a[0])},
        {"2.MSG", From("A.UUB", a[1])},
        {"3.MSG", From("A.UUA", a2[0])}},
       true},
      {"a stranger's part b under a real set's part name",
       {{"1.MSG", From("A.UUA", a[0])},
        {"2.MSG", From("A.UUB", a[1], 9, "Mallory")}},
       true},
      {"the same sender from another node",
       {{"1.MSG", From("A.UUA", a[0])}, {"2.MSG", From("A.UUB", a[1], 9)}},
       true},
      {"one file as sent",
       {{"1.MSG", From("A.UUA", a[0])}, {"2.MSG", From("A.UUB", a[1])}},
       false},
      {"an include line that names nothing",
       {{"1.MSG", From("A.UUA", EncodeParts(a_data, "A.BIN", 5)[0])},
        {"2.MSG", From("A.UUB", a[1])}},
       false},
      {"an include line that names the next part in another case",
       {{"1.MSG", From("a.uua", a[0])}, {"2.MSG", From("a.uub", a[1])}},
       false},
  };
  for (const Case& c : cases) {
    for (bool kill : {true, false}) {
      SCOPED_TRACE(c.what + (kill ? " /K" : ""));
      Station st;
      std::vector<std::string> all;
      for (const auto& [name, m] : c.mail) {
        st.AddMsg(name, m);
        all.push_back(name);
      }
      RunResult r = st.Run(kill ? std::vector<std::string>{"/K", "--verbose"}
                                : std::vector<std::string>{});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      const std::string building = "Building: " + kFiles + "A.BIN\n";
      if (kill && c.mixed) {
        EXPECT_TRUE(
            EndsWith(r.out, building + "Not built: " + kFiles + "A.BIN\n"))
            << r.out;
        EXPECT_EQ(ListDir(st.mail), all);
        EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
        for (const std::string& name : all) {
          EXPECT_NE(r.err.find("kept " + st.mail + "/" + name +
                               ": its set mixes parts of more than one file"),
                    std::string::npos)
              << r.err;
        }
      } else {
        EXPECT_TRUE(EndsWith(r.out, building)) << r.out;
        EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.BIN"});
        EXPECT_EQ(ListDir(st.mail), kill ? std::vector<std::string>{} : all);
      }
      if (!c.mixed) {
        EXPECT_EQ(ReadFile(st.files + "/A.BIN"), a_data);
      }
    }
  }
}

// Run where the netmail directory is the work directory or the inbound
// directory, a sender's name may not plant a netmail message there.
TEST(WholeFileTest, NoNetmailMessageIsPlanted) {
  const std::string part = EncodeParts("x", "X.BIN", 5)[0];
  for (std::string name : {"9999.msg", "9999.MSG", "a.Msg"}) {
    SCOPED_TRACE(name);
    Station st;
    st.AddMsg("1.MSG", Transfer(name, part));
    RunResult r = RunBinary(KivraBinary(), st.mail, {"/K"}, st.env);
    EXPECT_EQ(r.err, "kivra: cannot write part file " + name +
                         ": it would be a netmail message\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
  }
  // Rebuilt files that go into the netmail directory.
  Station st;
  st.setup.infile_path = "C:\\FD\\MAIL";
  st.WriteSetup();
  st.AddMsg("1.MSG", Transfer("X.UUA", EncodeParts("x", "9999.msg", 5)[0]));
  RunResult r = st.Run({"/K"});
  EXPECT_TRUE(
      EndsWith(r.out, "\aerror reading output filename, skippingX.UUA\n"))
      << r.out;
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
}

// Beside the rebuilt files a part file replaces nothing, not even a file
// that begins with "table" as a part file does.
TEST(WholeFileTest, APartFileNeverReplacesARebuiltFile) {
  Station st;
  const std::string rebuilt = "table of contents\r\n";
  WriteFile(st.files + "/X.UUA", rebuilt);
  st.AddMsg("1.MSG", Transfer("X.UUA", EncodeParts("x", "X.BIN", 5)[0]));
  RunResult r = RunBinary(KivraBinary(), st.files, {"/K"}, st.env);
  EXPECT_EQ(r.err, "kivra: not replacing X.UUA: it is not a part file\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ReadFile(st.files + "/X.UUA"), rebuilt);
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
}

// Beside the rebuilt files, the part file that a kept message left is its
// own: the next run, with the missing part, rebuilds the file.
TEST(WholeFileTest, AKeptSetIsRebuiltWhereTheWorkIsTheInbound) {
  Station st;
  const std::string data = RandomBytes(400, 5);
  const auto parts = EncodeParts(data, "A.BIN", 5, "\r\n", "A");
  ASSERT_EQ(parts.size(), 2u);
  st.AddMsg("1.MSG", Transfer("A.UUA", parts[0]));
  RunResult first = RunBinary(KivraBinary(), st.files, {"/K"}, st.env);
  EXPECT_EQ(first.exit_code, 0) << first.err;
  st.AddMsg("2.MSG", Transfer("A.UUB", parts[1]));
  RunResult second = RunBinary(KivraBinary(), st.files, {"/K"}, st.env);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), data);
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{});
}

// Where the inbound directory is the netmail directory, the temporaries
// there may be kivra-send's staged messages: they are left for it.
TEST(WholeFileTest, TemporariesInTheNetmailDirectoryAreLeft) {
  Station st;
  st.setup.infile_path = "C:\\FD\\MAIL";
  st.WriteSetup();
  WriteFile(st.mail + "/.kivra-4242-1", "a staged message");
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{".kivra-4242-1"});
}

// A set has at most 26 parts: a 27th is a sequence error, and under /K the
// set keeps every message.
TEST(WholeFileTest, ATwentySeventhPartIsRefused) {
  Station st;
  const auto parts = EncodeParts(RandomBytes(26 * 45, 6), "BIG.BIN", 1);
  ASSERT_EQ(parts.size(), 27u);
  st.SendParts(parts, "B");
  RunResult r = st.Run({"/K"});
  EXPECT_TRUE(EndsWith(r.out, "file sequence error in B.UU[\nNot built: " +
                                  kFiles + "BIG.BIN\n"))
      << r.out.substr(r.out.size() - 200);
  EXPECT_EQ(ListDir(st.mail).size(), 27u);
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
}

// A netmail directory that opens but cannot be locked is a refusal.
TEST(WholeFileTest, ALockThatCannotBeHad) {
  Station st;
  st.SendParts(EncodeParts("x", "X.BIN", 5), "X");
  FaultyRig rig(st.work, st.env);
  rig.host->Fail("Lock", 1, "", false, "No locks available");
  EXPECT_EQ(rig.Run({"/K"}), 75);
  EXPECT_EQ(rig.out, kBanner);
  EXPECT_EQ(rig.err,
            "kivra: cannot lock " + st.mail + "/: No locks available\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
}

// A message that is not the one read when its deletion comes (written
// again in place, or a new one under its name) is left alone, and that is
// no failure.
TEST(WholeFileTest, AMessageChangedBeforeItsDeletionStays) {
  const std::vector<std::string> parts = EncodeParts("x", "X.BIN", 5);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"rewritten in place",
       [](const std::string& path) {
         FILE* f = std::fopen(path.c_str(), "r+b");
         std::fseek(f, 0, SEEK_END);
         std::fputs("a later line", f);
         std::fclose(f);
       }},
      {"a new message under the name",
       [](const std::string& path) {
         ::unlink(path.c_str());
         WriteFile(path, "a new letter");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(parts, "X");
    std::string path = st.mail + "/1.MSG";
    std::string out, err;
    platform::SystemHost real(Captured(st.work, &out, &err, st.env));
    HookedHost host(real, "DeleteFound", "1.MSG", [&] { c.change(path); });
    // Left alone, which is no failure of the host.
    EXPECT_EQ(run::Run(host, {"kivra", "/K", "--verbose"}), 0);
    EXPECT_EQ(err,
              "kivra: kept " + path + ": it was changed since it was read\n");
    EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
    EXPECT_NE(
        ReadFile(path).find(c.what[0] == 'r' ? "a later line" : "a new letter"),
        std::string::npos);
  }
}

// The temporaries of a run that died go with the next real run, never with
// a dry run, which changes nothing.
TEST(WholeFileTest, ADryRunLeavesADeadRunsTemporary) {
  Station st;
  WriteFile(st.files + "/.kivra-4242-1", "half a file");
  st.Run({"--dry-run", "/K"});
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{".kivra-4242-1"});
  st.Run({"/K"});
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
}

// The free-name search tries the digits 0 to 9 in the last character.
TEST(WholeFileTest, TheFreeNameSearchReachesNine) {
  for (bool nine_taken : {false, true}) {
    SCOPED_TRACE(nine_taken ? "all taken" : "9 free");
    Station st;
    WriteFile(st.files + "/A.TXT", "old");
    for (char d = '0'; d <= (nine_taken ? '9' : '8'); ++d) {
      WriteFile(st.files + "/A.TX" + d, "old");
    }
    st.AddMsg("1.MSG", Transfer("A.UUA", EncodeParts("new", "A.TXT", 5)[0]));
    RunResult r = st.Run({"/K"});
    if (nine_taken) {
      EXPECT_TRUE(
          EndsWith(r.out, "\aerror reading output filename, skippingA.UUA\n"));
      EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"1.MSG"});
    } else {
      EXPECT_TRUE(EndsWith(r.out, "Building: " + kFiles + "A.TX9\n"));
      EXPECT_EQ(ReadFile(st.files + "/A.TX9"), "new");
    }
  }
}

}  // namespace
}  // namespace kivra::testing
