/*
 * Checks how the path of SETUP.FD is derived from the FD variable and how its record becomes a
 * common::Setup. The reading tests write a record into a temporary directory, run ReadSetup
 * through the Reader helper and compare the fields, with limits, missing data and file modes as
 * the edge cases. ReadSetup prints nothing in these tests: whether the file opened, its size and
 * the error come back in the result for the caller to judge.
 */
#include "common/setup_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/host.h"
#include "test_support.h"

namespace kivra::run {
namespace {

using testing::MakeSetup;
using testing::SetupFields;
using testing::TempDir;
using testing::WriteFile;

// Files and env must be in place before Read(), which builds a new host from them at each call and
// replaces result.
struct Reader {
  TempDir dir;
  std::string console, diag;
  std::map<std::string, std::string> env;
  common::SetupRead result;

  common::Setup Read() {
    platform::Host host(testing::Captured(dir.path(), &console, &diag, env));
    common::Setup s;
    result = common::ReadSetup(host, &s);
    return s;
  }
};

// Blanks around FD are dropped, and a backslash is added unless the value ends in one or in a
// colon. The directory part is limited to 79 characters, separator included: 85 letters are cut to
// 79 and SETUP.FD follows directly.
TEST(SetupReaderTest, SetupFileName) {
  struct Case {
    std::optional<std::string> fd;
    std::string file;
  } cases[] = {
      {std::nullopt, "SETUP.FD"},
      {"", "SETUP.FD"},
      {"   ", "SETUP.FD"},
      {"  C:\\FD  ", "C:\\FD\\SETUP.FD"},
      {"C:", "C:SETUP.FD"},
      {"C:\\FD\\", "C:\\FD\\SETUP.FD"},
      {"/srv/fd", "/srv/fd\\SETUP.FD"},
      {std::string(79, 'd') + "\\", std::string(79, 'd') + "SETUP.FD"},
      {std::string(85, 'd'), std::string(79, 'd') + "SETUP.FD"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.fd) env["FD"] = *c.fd;
    std::string sink;
    platform::Host host(testing::Captured("", &sink, nullptr, env));
    EXPECT_EQ(common::SetupFileName(host), c.file) << c.fd.value_or("(unset)");
  }
}

TEST(SetupReaderTest, ReadsTheFourFields) {
  Reader r;
  SetupFields f;
  f.mail_path = "C:\\FD\\MAIL";
  f.infile_path = std::string(71, 'I');  // no NUL within the first 60
  f.zone = 2;
  // The highest 16-bit value must come back as 65535, not as -1.
  f.net = 0xFFFF;
  f.node = 300;
  f.point = 4;
  f.name = std::string(36, 'N');
  f.system_path = "C:\\FD\\";
  f.more_akas.assign(10, {0, 0, 0, 0});
  // Index 2 here is AKA[3] in the result, because AKA[0] is the main address.
  f.more_akas[2] = {2, 5020, 7, 1};    // entry 3
  f.more_akas[9] = {3, 0xFFFF, 1, 0};  // entry 10, the last
  WriteFile(r.dir.path() + "/SETUP.FD", MakeSetup(f));
  common::Setup s = r.Read();
  EXPECT_EQ(s.AKA[0].NET, 0xFFFF);
  EXPECT_EQ(s.AKA[0].NODE, 300);
  EXPECT_EQ(s.AKA[1].NET, 0);
  EXPECT_EQ(s.AKA[3].ZONE, 2);
  EXPECT_EQ(s.AKA[3].NET, 5020);
  EXPECT_EQ(s.AKA[3].NODE, 7);
  EXPECT_EQ(s.AKA[3].POINT, 1);
  EXPECT_EQ(s.AKA[10].NET, 0xFFFF);
  EXPECT_EQ(s.AKA[10].NODE, 1);
  EXPECT_EQ(s.NET_MAIL, "C:\\FD\\MAIL\\");
  // The field holds 71 letters; 60 are taken and the backslash is added after them.
  EXPECT_EQ(s.FILES_DIR, std::string(60, 'I') + "\\");
  EXPECT_EQ(s.own.ZONE, 2);
  EXPECT_EQ(s.own.NET, 0xFFFF);
  EXPECT_EQ(s.own.NODE, 300);
  EXPECT_EQ(s.own.POINT, 4);
  EXPECT_EQ(s.NAME, std::string(35, 'N'));
  EXPECT_EQ(s.SYSTEMPATH, "C:\\FD\\");
  EXPECT_TRUE(r.result.opened);
  EXPECT_EQ(r.result.size, 14699u);
  EXPECT_EQ(r.diag, "");
  EXPECT_EQ(r.console, "");
}

TEST(SetupReaderTest, EmptyPathStaysEmptyAndShortFileReadsAsZero) {
  Reader r;
  SetupFields f;
  f.mail_path = "";
  f.infile_path = "C:\\IN\\";
  f.net = 5;
  f.name = "Sam";
  f.size = 10000;  // ends before the operator's name
  WriteFile(r.dir.path() + "/SETUP.FD", MakeSetup(f));
  common::Setup s = r.Read();
  // An empty path gets no backslash, which would turn "not set" into the root directory.
  EXPECT_EQ(s.NET_MAIL, "");
  EXPECT_EQ(s.FILES_DIR, "C:\\IN\\");
  EXPECT_EQ(s.own.NET, 5);
  EXPECT_EQ(s.NAME, "");
  EXPECT_EQ(r.result.size, 10000u);
  // This comparison is how a caller tells a short file from a whole one, as the missing fields
  // merely read as empty or zero.
  EXPECT_LT(r.result.size, common::SetupBytesRead());
}

TEST(SetupReaderTest, MissingFileLeavesEverythingEmptyWithItsReason) {
  Reader r;
  r.env["FD"] = r.dir.path() + "/nowhere";
  common::Setup s = r.Read();
  EXPECT_EQ(s.NET_MAIL, "");
  EXPECT_EQ(s.FILES_DIR, "");
  EXPECT_EQ(s.own.NET, 0);
  EXPECT_EQ(s.NAME, "");
  EXPECT_FALSE(r.result.opened);
  // The reason is kept both as text and as errno, with opened false.
  EXPECT_EQ(r.result.error.text, "No such file or directory");
  EXPECT_EQ(r.result.error.code, ENOENT);
  EXPECT_EQ(r.diag, "");
}

// Also as root: a setup opened in the messages' shared mode would count as
// marked read-only here and not be read.
TEST(SetupReaderTest, ReadOnlySetupIsRead) {
  Reader r;
  SetupFields f;
  f.mail_path = "M";
  std::string path = r.dir.path() + "/setup.fd";  // found ignoring case
  WriteFile(path, MakeSetup(f));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // FD is not set, so SETUP.FD is looked for in the host's directory.
  EXPECT_EQ(r.Read().NET_MAIL, "M\\");
}

}  // namespace
}  // namespace kivra::run
