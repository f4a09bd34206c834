// End to end: /K deletes only a whole file as it was sent, and nothing on
// the station can make it delete or write what it should not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "faulty_rig.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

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
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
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
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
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
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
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
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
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
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{".kivra-4242-1"});
}

// A netmail directory that opens but cannot be locked is a refusal.
TEST(WholeFileTest, ALockThatCannotBeHad) {
  Station st;
  st.SendParts(EncodeParts("x", "X.BIN", 5), "X");
  FaultyRig rig(st.work, st.env);
  rig.fs.Fail(FsCall::kLockDir, 1, "", {ENOLCK, std::strerror(ENOLCK)});
  EXPECT_EQ(rig.Run({"/K"}), 75);
  EXPECT_EQ(rig.out, kBanner);
  EXPECT_EQ(rig.err,
            "kivra: cannot lock " + st.mail + "/: No locks available\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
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
    FaultyRig rig(st.work, st.env);
    // Just before the deletion moves it aside.
    rig.fs.Before(FsCall::kRename, 1, "1.MSG", [&] { c.change(path); });
    // Left alone, which is no failure of the host.
    EXPECT_EQ(rig.Run({"/K", "--verbose"}), 0);
    EXPECT_EQ(rig.err,
              "kivra: kept " + path + ": it was changed since it was read\n");
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
    EXPECT_NE(
        ReadFile(path).find(c.what[0] == 'r' ? "a later line" : "a new letter"),
        std::string::npos);
  }
}

// The temporaries of a run that died go with the next real run, and their
// directory with them, never with a dry run, which changes nothing.
TEST(WholeFileTest, ADryRunLeavesADeadRunsTemporary) {
  Station st;
  MakeDirs(st.files + "/.kivra-temp");
  WriteFile(st.files + "/.kivra-temp/.kivra-4242-1", "half a file");
  st.Run({"--dry-run", "/K"});
  EXPECT_EQ(ListDir(st.files + "/.kivra-temp"),
            std::vector<std::string>{".kivra-4242-1"});
  st.Run({"/K"});
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivra::testing
