// The test file system fails and stops just the calls a test names.
#include "faulty_file_system.h"

#include <gtest/gtest.h>

#include "platform/posix_file_system.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

using platform::Dir;

// `fs` is declared last, so it is destroyed first, before `dir` goes. Each case builds its own
// fixture, so a rule's count starts from that case's first call.
struct Fixture {
  TempDir dir;
  FaultyFileSystem fs;
  // Creates and writes the file `name`; whether both calls went through.
  bool Make(const std::string& name) {
    auto file = fs.Create(Dir::Cwd(), dir.path() + "/" + name, 0644, nullptr);
    if (!file) return false;
    // A failed write still goes on to the close and the file stays behind, which is why the rows
    // that fail writes expect `b` to exist.
    bool wrote = fs.Write(*file, "x", 1, nullptr);
    fs.Close(*file, nullptr);
    return wrote;
  }
};

TEST(FaultyFileSystemTest, FailsTheCallsARuleNames) {
  struct Case {
    std::string what;
    FsCall call;
    long nth;
    std::string name;
    std::vector<bool> made;  // of a, b, a2, b2 in turn
  } cases[] = {
      {"the second create", FsCall::kCreate, 2, "", {true, false, true, true}},
      {"every write", FsCall::kWrite, 0, "", {false, false, false, false}},
      {"the writes of b", FsCall::kWrite, 0, "b", {true, false, true, true}},
      {"the second on a*", FsCall::kCreate, 2, "a*", {true, true, false, true}},
      {"no such call", FsCall::kRename, 0, "", {true, true, true, true}},
  };
  // The names are made in the order a, b, a2, b2. For `a*` with `nth` 2, `a` is the first match,
  // `b` does not count and `a2` is the second, so `a2` alone fails. An `nth` of 0 fails every
  // match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.fs.Fail(c.call, c.nth, c.name);
    std::vector<bool> made;
    for (const char* name : {"a", "b", "a2", "b2"})
      made.push_back(f.Make(name));
    EXPECT_EQ(made, c.made);
    // A failed create leaves nothing.
    EXPECT_EQ(FileExists(f.dir.path() + "/b"),
              c.made[1] || c.call != FsCall::kCreate);
  }
}

TEST(FaultyFileSystemTest, RunsTheTestsCodeBeforeACallThatThenGoesOn) {
  Fixture f;
  std::vector<std::string> seen;
  f.fs.before_each = [&](FsCall c, const std::vector<std::string>& names) {
    if (c == FsCall::kLink) seen = names;
  };
  // This code makes `c` just before the link runs, so the link itself meets a taken name and gives
  // EEXIST.
  f.fs.Before(FsCall::kLink, 1, "",
              [&] { WriteFile(f.dir.path() + "/c", "theirs"); });
  ASSERT_TRUE(f.Make("a"));
  platform::HostError e;
  EXPECT_FALSE(f.fs.Link(Dir::Cwd(), f.dir.path() + "/a", Dir::Cwd(),
                         f.dir.path() + "/c", &e));
  EXPECT_EQ(e.code, EEXIST);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(f.fs.Count(FsCall::kLink), 1);
  EXPECT_EQ(f.fs.Count(FsCall::kWrite, "a"), 1);
  // The test wrote `c` without going through `fs`, so that write was not counted.
  EXPECT_EQ(f.fs.Count(FsCall::kWrite, "c"), 0);
}

// What a run stopped by a throw left open goes with the file system, its
// locks too.
TEST(FaultyFileSystemTest, LetsGoOfWhatIsOpenWhenItGoes) {
  TempDir dir;
  const std::string path = dir.path() + "/held";
  platform::PosixFileSystem real;
  {
    FaultyFileSystem fs;
    auto file = fs.Create(Dir::Cwd(), path, 0644, nullptr);
    ASSERT_TRUE(file);
    ASSERT_EQ(fs.LockFile(*file, false, false, nullptr),
              platform::Locked::kTaken);
    auto other = real.Open(Dir::Cwd(), path, {}, nullptr);
    ASSERT_TRUE(other);
    // The lock belongs to the open file, so a second open of the same path finds it busy even
    // within one process.
    EXPECT_EQ(real.LockFile(*other, false, false, nullptr),
              platform::Locked::kBusy);
    real.Close(*other, nullptr);
  }
  auto other = real.Open(Dir::Cwd(), path, {}, nullptr);
  ASSERT_TRUE(other);
  // `file` was not closed by the test; the lock can be had now because `fs` let go of it at the
  // end of the block.
  EXPECT_EQ(real.LockFile(*other, false, false, nullptr),
            platform::Locked::kTaken);
  real.Close(*other, nullptr);
}

}  // namespace
}  // namespace kivra::testing
