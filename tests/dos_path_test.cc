/*
 * Feeds DOS paths, drive tables and directories to three path functions as plain strings and
 * compares the strings they give back. MapDosPath puts a directory in place of a drive letter,
 * InferDriveRoot works out such a directory from two spellings of one place, and AbsolutePath
 * resolves a path against a base. No directories are created for the cases.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

namespace kivra::platform {
namespace {

TEST(DosPathTest, MapDosPath) {
  const std::map<char, std::string> drives = {{'C', "/srv/c"}, {'D', "/d/"}};
  struct Case {
    std::string dos, cwd, path;
    bool mapped;
  } cases[] = {
      {"C:\\FD\\MAIL\\", "", "/srv/c/FD/MAIL/", true},
      {"c:fd\\setup.fd", "", "/srv/c/fd/setup.fd", true},  // from the root
      {"C:", "", "/srv/c", true},
      {"D:\\X", "", "/d/X", true},
      {"E:\\X", "", "", false},
      {"X.UUA", "/work", "/work/X.UUA", true},
      {"", "/work", "/work/", true},
      {"..\\up/down", "", "../up/down", true},
      {"/abs\\path", "/work", "/abs/path", true},
  };
  for (const Case& c : cases) {
    MappedPath m = MapDosPath(c.dos, drives, c.cwd);
    EXPECT_EQ(m.mapped, c.mapped) << c.dos;
    if (c.mapped) {
      EXPECT_EQ(m.path, c.path) << c.dos;
    }
  }
}

// The root is what stays of the first path once the directories of the DOS path are taken off its
// end, whatever their case: /srv/Fido/Fd less \fido\fd leaves /srv.
TEST(DosPathTest, InferDriveRoot) {
  struct Case {
    std::string fd, system_path;
    std::optional<std::string> root;
  } cases[] = {
      {"/home/sysop/dos/c/fd", "C:\\FD\\", "/home/sysop/dos/c"},
      {"/srv/Fido/Fd", "c:\\fido\\fd", "/srv"},
      {"/fd", "C:\\FD", "/"},
      {"/srv/c/mailer", "C:\\FD\\", std::nullopt},
      {"/srv/c/fd", "C:FD\\", std::nullopt},
      {"/srv/c/fd", "", std::nullopt},
      {"/fd", "C:\\A\\FD\\", std::nullopt},
      {"relative/fd", "C:\\FD\\", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InferDriveRoot(c.fd, c.system_path), c.root)
        << c.fd << " " << c.system_path;
  }
}

TEST(DosPathTest, AbsolutePath) {
  EXPECT_EQ(AbsolutePath("c/./fd/../fd", "/home"), "/home/c/fd");
  EXPECT_EQ(AbsolutePath("/a/b/", "/x"), "/a/b");
  EXPECT_EQ(AbsolutePath("../../..", "/a"), "/");
}

}  // namespace
}  // namespace kivra::platform
