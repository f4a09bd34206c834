/*
 * Checks how a host layer turns DOS-style paths into real files in a temporary directory, and
 * which files it will find, open or replace. The fixture supplies the directory, the environment
 * and the strings that catch console and diagnostic output. A test first lays out files under the
 * directory, then builds a host and compares its answers with the exact spelling on disk. Names
 * are matched without regard to case, so many layouts differ from the requested name only in case.
 */
#include "platform/posix_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace kivra::platform {
namespace {

using testing::FileExists;
using testing::MakeDirs;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct HostFixture : ::testing::Test {
  TempDir dir;
  std::string console, diag;
  std::map<std::string, std::string> env;

  // The host gets pointers to the fixture's strings, so it must not outlive the fixture; a local
  // in the test body meets that.
  PosixHost Make() {
    return PosixHost(testing::Captured(dir.path(), &console, &diag, env));
  }
  std::string P(const std::string& rel) { return dir.path() + "/" + rel; }
};

TEST_F(HostFixture, DriveVariableWinsOverInference) {
  MakeDirs(P("dos/c/fd/mail"));
  MakeDirs(P("other/FD/MAIL"));
  env["KIVRA_DRIVE_C"] = P("other");
  PosixHost host(testing::Captured("", &console, &diag, env));
  // Taken alone, this pair would map C: to dos/c, where fd/mail exists too. The results below lie
  // under other, so the variable decided.
  host.InferDrive(P("dos/c/fd"), "C:\\FD\\");
  EXPECT_EQ(host.HostPath("C:\\FD\\MAIL\\"), P("other/FD/MAIL/"));
  // A drive letter in lower case with no backslash after the colon still resolves from the drive's
  // root.
  EXPECT_EQ(host.HostPath("c:fd"), P("other/FD"));
}

TEST_F(HostFixture, InferenceFromSystemPathIgnoresCase) {
  MakeDirs(P("dos/c/Fd/Mail"));
  PosixHost host = Make();
  // Fd matches FD without case, and what is left, dos/c, becomes C:. MAIL then finds Mail, while
  // 12.MSG, which does not exist, keeps the spelling asked for.
  host.InferDrive(P("dos/c/Fd"), "C:\\FD\\");
  EXPECT_EQ(host.HostPath("C:\\FD\\MAIL\\12.MSG"), P("dos/c/Fd/Mail/12.MSG"));
  EXPECT_EQ(diag, "");
}

TEST_F(HostFixture, NoInferenceWhenComponentsDiffer) {
  MakeDirs(P("dos/c/mailer"));
  PosixHost host = Make();
  host.InferDrive(P("dos/c/mailer"), "C:\\FD\\");
  host.InferDrive("D:\\FD", "D:\\FD\\");  // FD itself on a drive: nothing
  EXPECT_EQ(host.OpenRead("C:\\FD\\SETUP.FD"), kNoFile);
  // A second failure on C: adds no second line to diag: each unmapped drive is reported once.
  EXPECT_EQ(host.OpenRead("C:\\X"), kNoFile);
  EXPECT_FALSE(host.Exists("D:\\X"));
  EXPECT_EQ(
      diag,
      "kivra: drive C: is not mapped; set KIVRA_DRIVE_C to its directory\n"
      "kivra: drive D: is not mapped; set KIVRA_DRIVE_D to its directory\n");
}

TEST_F(HostFixture, CaseInsensitiveComponentsFirstInByteOrder) {
  MakeDirs(P("Net/Mail"));
  WriteFile(P("Net/Mail/a.msg"), "lower");
  WriteFile(P("Net/Mail/A.MSG"), "upper");
  WriteFile(P("Net/Mail/b.msg"), "b");
  PosixHost host = Make();
  char buf[16] = {};
  File f = host.OpenRead("NET\\MAIL\\B.MSG");
  ASSERT_NE(f, kNoFile);
  EXPECT_EQ(host.Read(f, buf, sizeof buf), 1u);
  host.Close(f);
  // Neither file matches exactly, so the first in byte order wins: 'A' is 0x41 and 'a' is 0x61.
  EXPECT_EQ(host.HostPath("net/mail/a.Msg"), P("Net/Mail/A.MSG"));
  EXPECT_EQ(host.HostPath("Net\\Mail\\a.msg"), P("Net/Mail/a.msg"));  // exact
  EXPECT_EQ(host.HostPath("NET\\NEW.TXT"), P("Net/NEW.TXT"));
}

TEST_F(HostFixture, SearchInMessageNumberOrder) {
  // Numeric names sort by value, with 02 before 2 on a tie, and the others follow. The twenty
  // nines exceed 64 bits, so a parse into an integer that wraps would misplace them.
  for (const char* n : {"10.MSG", "2.msg", "02.MSG", "b.MSG", "A.MSG", "1.MSG",
                        ".5.MSG", "x.txt", "99999999999999999999.MSG"}) {
    WriteFile(P(n), "x");
  }
  // A directory, a symlink and a FIFO carry matching names but must not be listed; only regular
  // files are.
  MakeDirs(P("3.MSG"));
  ::symlink("1.MSG", P("4.MSG").c_str());
  ::mkfifo(P("5.MSG").c_str(), 0644);
  PosixHost host = Make();
  auto found = host.Search("", ".MSG");
  ASSERT_TRUE(found);
  std::vector<std::string> names;
  for (const FoundFile& f : *found) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "1.MSG", "02.MSG", "2.msg", "10.MSG",
                       "99999999999999999999.MSG", "A.MSG", "b.MSG"}));
  // A missing directory gives no result at all, which differs from an empty list.
  EXPECT_FALSE(host.Search("NOWHERE\\", ".MSG"));
}

TEST_F(HostFixture, SharedOpenRefusesReadOnlyFiles) {
  WriteFile(P("1.MSG"), "xy");
  WriteFile(P("2.MSG"), "x");
  ::chmod(P("2.MSG").c_str(), 0444);
  PosixHost host = Make();
  auto found = host.Search("", ".MSG");
  ASSERT_TRUE(found && found->size() == 2);
  File f = host.OpenFound((*found)[0]);
  ASSERT_NE(f, kNoFile);
  EXPECT_EQ(host.SharedSize(f), std::optional<std::uint64_t>(2));
  host.Close(f);
  File ro = host.OpenFound((*found)[1]);  // root may open it; the mode says no
  // Refusal may come at either step: OpenFound fails, or SharedSize gives no size.
  if (ro != kNoFile) {
    EXPECT_EQ(host.SharedSize(ro), std::nullopt);
  }
  EXPECT_NE(host.OpenRead("2.MSG"), kNoFile);
}

TEST_F(HostFixture, CreateReplacingNeverWritesThroughALink) {
  WriteFile(P("target"), "keep");
  ::symlink("target", P("LINK.UUA").c_str());
  MakeDirs(P("DIR.UUA"));
  WriteFile(P("x.uua"), "old");
  ::link(P("x.uua").c_str(), P("hard").c_str());
  PosixHost host = Make();
  EXPECT_EQ(host.CreateReplacing("LINK.UUA"), kNoFile);
  EXPECT_EQ(host.CreateReplacing("DIR.UUA"), kNoFile);
  File f = host.CreateReplacing("X.UUA");  // replaces x.uua, keeping its name
  ASSERT_NE(f, kNoFile);
  EXPECT_TRUE(host.WriteFile(f, "new", 3));
  host.Close(f);
  EXPECT_EQ(ReadFile(P("target")), "keep");
  EXPECT_EQ(ReadFile(P("x.uua")), "new");
  // The other hard link keeps the old bytes, which shows that x.uua became a new file and was not
  // truncated in place.
  EXPECT_EQ(ReadFile(P("hard")), "old");
  EXPECT_FALSE(FileExists(P("X.UUA")));
}

TEST_F(HostFixture, CreateNewAndExistsIgnoreCase) {
  WriteFile(P("a.zip"), "x");
  ::symlink("nowhere", P("L.ZIP").c_str());
  PosixHost host = Make();
  EXPECT_TRUE(host.Exists("A.ZIP"));
  // The link's target does not exist, so Exists must look at the name itself; CreateNew below
  // refuses it for the same reason.
  EXPECT_TRUE(host.Exists("l.zip"));
  EXPECT_FALSE(host.Exists("A.ZI0"));
  EXPECT_EQ(host.CreateNew("A.ZIP"), kNoFile);
  EXPECT_EQ(host.CreateNew("L.ZIP"), kNoFile);
  File f = host.CreateNew("A.ZI0");
  EXPECT_NE(f, kNoFile);
  host.Close(f);
  EXPECT_TRUE(FileExists(P("A.ZI0")));
}

TEST_F(HostFixture, ConsoleMasksControlBytesInNamesAndEndsTheLastLine) {
  {
    PosixHost host = Make();
    host.Write("Checking: ");
    // Escape and DEL turn into question marks while 0xE9 passes. Write leaves the bell alone, so
    // only names are masked.
    host.WriteName("a\x1b[2J\x7f\xe9.MSG");
    host.Write("\a");
    host.Finish();
  }
  EXPECT_EQ(console, "Checking: a?[2J?\xe9.MSG\a\n");
}

}  // namespace
}  // namespace kivra::platform
