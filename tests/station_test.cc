// End to end: a station that runs unattended for years. It takes only the
// mail addressed to it, however many transfer messages come at once, and
// keeps only the part files of what is still waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "test_support.h"

namespace kivra::testing {
namespace {

bool Has(const std::vector<std::string>& args, const std::string& arg) {
  return std::find(args.begin(), args.end(), arg) != args.end();
}

const std::string kOneSet =
    "Checking: 1.MSG  contains A.UUA\nChecking: \n"
    "Building: C:\\FD\\FILES\\A.BIN\n";

// Mail in transit is another system's: never cut, never deleted, /F or not.
// The station is 1:100/1, with 2:5020/7 as its AKA entry 3.
TEST(StationTest, OnlyMailAddressedHereIsTaken) {
  struct Case {
    std::string what;
    std::int16_t net, node;
    std::vector<std::string> args;
    bool taken;
  } cases[] = {
      {"a header that does not say", 0, 0, {"/K"}, true},
      {"AKA entry 0", 100, 1, {"/K"}, true},
      {"AKA entry 3", 5020, 7, {"/K"}, true},
      {"AKA entry 3 with /F", 5020, 7, {"/K", "/F"}, true},
      {"another node", 234, 5, {"/K"}, false},
      {"another node with /F", 234, 5, {"/K", "/F"}, false},
      {"another node without /K", 234, 5, {}, false},
      {"another node of the own net", 100, 2, {"/K"}, false},
      {"the own node number in another net", 101, 1, {"/K"}, false},
      {"net 0, node of AKA 0", 0, 1, {"/K"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool verbose : {false, true}) {
      Station st;
      st.setup.more_akas = {{0, 0, 0, 0}, {0, 0, 0, 0}, {2, 5020, 7, 0}};
      st.WriteSetup();
      MsgFields m = Transfer("A.UUA", EncodeParts("abc", "A.BIN", 10)[0]);
      m.dest_net = c.net;
      m.dest_node = c.node;
      st.AddMsg("1.MSG", m);
      const std::string before = ReadFile(st.mail + "/1.MSG");
      std::vector<std::string> args = c.args;
      if (verbose) args.push_back("--verbose");
      RunResult r = st.Run(args);
      EXPECT_EQ(r.exit_code, 0);
      bool k = Has(c.args, "/K");
      if (c.taken) {
        EXPECT_EQ(r.out, kBanner + kOneSet);
        EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
        EXPECT_EQ(FileExists(st.mail + "/1.MSG"), !k);
        continue;
      }
      const std::string why = ": addressed to " + std::to_string(c.net) + "/" +
                              std::to_string(c.node) + "\n";
      EXPECT_EQ(r.out, kBanner + "Checking: 1.MSG\nChecking: \n");
      EXPECT_EQ(r.err, !verbose ? ""
                       : k ? WithPaths("kivra: passed over @mail/1.MSG" + why +
                                           "kivra: kept @mail/1.MSG" + why,
                                       st.Paths())
                           : WithPaths("kivra: passed over @mail/1.MSG" + why,
                                       st.Paths()));
      EXPECT_EQ(ReadFile(st.mail + "/1.MSG"), before);
      EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
      EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
    }
  }
}

// Without a setup this system has no address: only 0/0 is taken.
TEST(StationTest, WithoutSetupOnlyMailWithoutDestinationIsTaken) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  st.env.erase("FD");
  MsgFields m = Transfer("A.UUA", EncodeParts("abc", "A.BIN", 10)[0]);
  WriteFile(st.work + "/1.MSG", MakeMsg(m));
  m = Transfer("B.UUA", EncodeParts("abc", "B.BIN", 10)[0]);
  m.dest_net = 100;
  m.dest_node = 1;
  WriteFile(st.work + "/2.MSG", MakeMsg(m));
  RunResult r = st.Run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner +
                       "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
                       "Checking: \nBuilding: A.BIN\n");
  EXPECT_EQ(ListDir(st.work),
            (std::vector<std::string>{"1.MSG", "2.MSG", "A.BIN", "A.UUA"}));
}

// Under /K the part files of a set go with its messages; those of what is
// kept stay for the next run.
TEST(StationTest, PartFilesGoWithTheirMessages) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    bool waiting;  // a second set that still lacks its last part
    std::vector<std::string> work;
  } cases[] = {
      {"one set built", {"/K"}, false, {}},
      {"one set built, verbose", {"/K", "--verbose"}, false, {}},
      {"beside a set still waiting", {"/K"}, true, {"B.UUA"}},
      {"without /K", {}, false, {"A.UUA", "A.UUB", "A.UUC"}},
      {"a dry run", {"--dry-run", "/K"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts(RandomBytes(300, 3), "A.BIN", 3), "A");
    if (c.waiting) {
      st.SendParts({EncodeParts(RandomBytes(300, 4), "B.BIN", 3)[0]}, "B", 10);
    }
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    bool verbose = Has(c.args, "--verbose");
    EXPECT_EQ(EndsWith(r.err,
                       "kivra: removed part file A.UUA\n"
                       "kivra: removed part file A.UUB\n"
                       "kivra: removed part file A.UUC\n"),
              verbose);
    if (Has(c.args, "--dry-run")) {
      EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
      EXPECT_EQ(ListMail(st.mail).size(), 3u);
      continue;
    }
    EXPECT_EQ(ListDir(st.work), c.work);
  }
}

// A set whose messages could not all be deleted keeps its part files.
TEST(StationTest, PartFilesStayWhileTheirMessagesDo) {
  if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
  Station st;
  st.SendParts(EncodeParts(RandomBytes(300, 3), "A.BIN", 3), "A");
  OpenUp(st.root());
  ::chmod(st.mail.c_str(), 0555);
  RunResult r = st.RunAsUser({"/K"});
  OpenUp(st.root());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ListMail(st.mail).size(), 3u);
  std::vector<std::string> work = ListDir(st.work);
  work.erase(std::remove(work.begin(), work.end(), JournalName(st.mail)),
             work.end());
  EXPECT_EQ(work, (std::vector<std::string>{"A.UUA", "A.UUB", "A.UUC"}));
}

// The data of each file sent, by name, and the messages that carry them.
struct Sent {
  std::map<std::string, std::string> files;
  int messages = 0;
};

// Sends `data` as file `name` in parts of `lines` data lines each, from
// message number `first` on, subject stem `stem`.
void SendFile(Station& st, Sent& sent, const std::string& name,
              const std::string& stem, std::size_t size, std::size_t lines) {
  std::string data = RandomBytes(size, static_cast<std::uint32_t>(size));
  std::vector<std::string> parts = EncodeParts(data, name, lines);
  st.SendParts(parts, stem, sent.messages + 1);
  sent.messages += static_cast<int>(parts.size());
  sent.files[name] = data;
}

// No number of transfer messages stops a station: every part name is
// listed and every set rebuilt, in one run.
TEST(StationTest, AnyNumberOfPartFilesInOneRun) {
  struct Case {
    std::string what;
    std::function<void(Station&, Sent&)> send;
    std::size_t kept;  // messages that stay
  } cases[] = {
      {"30 one-part files",
       [](Station& st, Sent& sent) {
         for (int i = 1; i <= 30; ++i) {
           SendFile(st, sent, "F" + std::to_string(i) + ".BIN",
                    "F" + std::to_string(i), 100, 10);
         }
       },
       0},
      {"60 part names: three files of 20 parts",
       [](Station& st, Sent& sent) {
         for (const char* f : {"A", "B", "C"}) {
           SendFile(st, sent, std::string(f) + ".ZIP", f, 20 * 45 - 1, 1);
         }
       },
       0},
      {"two files of 14 parts",
       [](Station& st, Sent& sent) {
         SendFile(st, sent, "ONE.ZIP", "ONE", 14 * 90 - 1, 2);
         SendFile(st, sent, "TWO.ZIP", "TWO", 14 * 90 - 1, 2);
       },
       0},
      {"two orphan parts beside a file of 25 parts",
       [](Station& st, Sent& sent) {
         std::vector<std::string> lost =
             EncodeParts(RandomBytes(200, 1), "LOST.ZIP", 2);
         ASSERT_GE(lost.size(), 3u);
         st.SendParts({lost[1], lost[2]}, "LOST", 1);  // as .UUA and .UUB
         sent.messages = 2;
         SendFile(st, sent, "BIG.ZIP", "BIG", 25 * 45 - 1, 1);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    Sent sent;
    c.send(st, sent);
    std::size_t parts = ListMail(st.mail).size();
    ASSERT_GT(parts, 26u);
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Too many files"), std::string::npos);
    std::vector<std::string> built;
    for (const auto& [name, data] : sent.files) {
      EXPECT_TRUE(ReadFile(st.files + "/" + name) == data) << name;
      built.push_back(name);
    }
    EXPECT_EQ(ListDir(st.files), built);
    EXPECT_EQ(ListMail(st.mail).size(), c.kept);
    EXPECT_EQ(ListDir(st.work).size(), c.kept);  // the part files of those
  }
}

// Two files of 300 KB sent in one call of kivra-send make 28 messages; the
// receiving station rebuilds both in one /K run.
TEST(StationTest, TwoLargeFilesFromKivraSendInOneRun) {
  Station from, to;
  to.MakeReceiver();
  MakeDirs(from.root() + "/out");
  std::vector<std::string> args = {"--to", "1:100/7"};
  for (const char* name : {"ONE.ZIP", "TWO.ZIP"}) {
    std::string path = from.root() + "/out/" + name;
    WriteFile(path, RandomBytes(300000, name[0]));
    args.push_back(path);
  }
  RunResult s = RunBinary(KIVRA_SEND_BINARY, from.work, args, from.env);
  ASSERT_EQ(s.exit_code, 0) << s.err;
  ASSERT_EQ(ListMail(from.mail).size(), 28u);
  CarryMail(from, to);
  RunResult r = to.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* name : {"ONE.ZIP", "TWO.ZIP"}) {
    EXPECT_TRUE(ReadFile(to.files + "/" + name) ==
                ReadFile(from.root() + "/out/" + name))
        << name;
  }
  EXPECT_EQ(ListMail(to.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(to.work), std::vector<std::string>{});
}

// However many part files a run lists, a set still has at most 26 parts:
// a 27th, "begin part {", is out of sequence.
TEST(StationTest, ASetHasAtMostTwentySixParts) {
  Station st;
  std::vector<std::string> parts =
      EncodeParts(RandomBytes(26 * 45, 5), "LONG.BIN", 1);
  ASSERT_EQ(parts.size(), 27u);
  ASSERT_NE(parts[26].find("begin part {"), std::string::npos);
  st.SendParts(parts, "LONG");
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(EndsWith(r.out,
                       "Building: C:\\FD\\FILES\\LONG.BIN\n"
                       "file sequence error in LONG.UU[\n"
                       "Not built: C:\\FD\\FILES\\LONG.BIN\n"))
      << r.out;
  EXPECT_EQ(ListMail(st.mail).size(), 27u);
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivra::testing
