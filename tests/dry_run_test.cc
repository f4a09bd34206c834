#include <gtest/gtest.h>

#include "extract/part_file.h"
#include "platform/host.h"
#include "run/run.h"
#include "test_support.h"

namespace kivra::platform {
namespace {

using extract::PartRefusal;
using testing::ListDir;
using testing::ReadFile;
using testing::WriteFile;

TEST(DryRunTest, WritesStayInMemoryAndAreSeenByLaterCalls) {
  testing::TempDir dir;
  WriteFile(dir.path() + "/old.uua", "table old");
  WriteFile(dir.path() + "/keep.txt", "sysop's");
  WriteFile(dir.path() + "/A.ZIP", "taken");
  std::string console;
  Host real(testing::Captured(dir.path(), &console));
  std::unique_ptr<Host> dry_host = real.DryRun();
  Host& dry = *dry_host;

  PartRefusal why;
  File part = extract::CreatePart(dry, "OLD.UUA", &why, nullptr);
  ASSERT_NE(part, kNoFile);
  EXPECT_TRUE(dry.WriteFile(part, "table new", 9, nullptr));
  EXPECT_TRUE(dry.Sync(part, nullptr));
  EXPECT_TRUE(dry.Close(part, nullptr));
  EXPECT_EQ(extract::CreatePart(dry, "KEEP.TXT", &why, nullptr), kNoFile);
  EXPECT_EQ(why, PartRefusal::kNotPartFile);

  Opened o = dry.Open("old.UUA", Access::kReadOnly);
  ASSERT_TRUE(o.ok());
  char buf[32];
  EXPECT_EQ(std::string(buf, *dry.Read(o.file, buf, sizeof buf, nullptr)),
            "table new");
  dry.Close(o.file, nullptr);

  std::optional<Pending> out = dry.CreateTemporary("A.ZI0", nullptr);
  ASSERT_TRUE(out);
  dry.WriteFile(out->file, "rebuilt", 7, nullptr);
  dry.Close(out->file, nullptr);
  EXPECT_FALSE(dry.Exists("A.ZI0"));
  EXPECT_FALSE(dry.Publish(*out, "A.ZIP", nullptr));
  EXPECT_TRUE(dry.Publish(*out, "A.ZI0", nullptr));
  EXPECT_TRUE(dry.Exists("a.zi0"));
  // A message deleted is no longer found by a later search.
  auto found = dry.Search("", ".ZIP", nullptr);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->files.size(), 1u);
  Opened msg = dry.OpenFound(found->dir, found->files.front(), Access::kShared);
  ASSERT_TRUE(msg.ok());
  dry.Close(msg.file, nullptr);
  EXPECT_TRUE(
      dry.DeleteFound(found->dir, found->files.front(), msg.id, nullptr));
  found = dry.Search("", ".ZIP", nullptr);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->files.empty());

  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"A.ZIP", "keep.txt", "old.uua"}));
  EXPECT_EQ(ReadFile(dir.path() + "/old.uua"), "table old");
}

// A dry run's host and the real one beside it share the run's console and
// its break: wherever the break falls, "^C" is written once, also when the
// log's last line goes through the real host after the dry run broke off.
TEST(DryRunTest, ABreakIsSeenOnceForTheRun) {
  for (int at = 1;; ++at) {
    SCOPED_TRACE("break at look " + std::to_string(at));
    testing::Station st;
    st.WriteSetup();
    st.SendParts(testing::EncodeParts("hello world\n", "A.TXT", 1), "A");
    testing::RunResult r;
    HostOptions o = testing::Captured(st.work, &r.out, &r.err, st.env);
    int looks = 0;
    o.break_source = [&] { return ++looks >= at; };
    {
      Host host(o);
      r.exit_code = run::Run(host, {"kivra", "--dry-run", "--log=run.log"});
    }
    if (looks < at) {  // past the run's last look: every moment was tried
      EXPECT_GT(at, 20);
      break;
    }
    EXPECT_EQ(r.exit_code, run::kExitBreak);
    std::size_t breaks = 0;
    for (std::size_t p = 0; (p = r.out.find("^C", p)) != std::string::npos;
         p += 2) {
      ++breaks;
    }
    EXPECT_EQ(breaks, 1u) << r.out;
  }
}

}  // namespace
}  // namespace kivra::platform
