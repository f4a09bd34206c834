// End to end: what /K deletes beside the sets (which set_test.cc runs with
// and without /K): the entry and never a path, and one run at a time over a
// netmail directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "faulty_rig.h"
#include "platform/host.h"
#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// A netmail file whose name holds '\' and "..": the deletion goes by the
// entry itself and unlinks nothing else.
TEST(KeepTest, DeletionByTheEntryAndNotByAPath) {
  Station st;
  const std::string odd = "sub\\..\\..\\x.MSG";
  MakeDirs(st.mail + "/sub");
  WriteFile(st.fd + "/x.MSG", "the mailer's own file");
  WriteFile(st.mail + "/x.MSG", "an ordinary letter");
  st.AddMsg(odd, Transfer("A.UUA", EncodeParts("abc", "A.BIN", 10)[0]));
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ListMail(st.mail), (std::vector<std::string>{"sub", "x.MSG"}));
  EXPECT_EQ(ReadFile(st.fd + "/x.MSG"), "the mailer's own file");
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
}

// A second run started while the first reads its first message waits for
// the first to end, then finds nothing left to do: each file is rebuilt
// once.
TEST(KeepTest, ConcurrentRunsRebuildEachFileOnce) {
  Station st;
  const std::string data = RandomBytes(20000, 26);
  st.SendParts(EncodeParts(data, "A.ZIP", 40), "A");
  std::string other = st.root() + "/work2";
  MakeDirs(other);
  const std::string second_err = st.root() + "/second.err";
  const std::string waiting =
      "kivra: waiting for another run that uses " + st.mail + "/\n";
  Child second;
  {
    FaultyRig first(st.work, st.env);
    first.fs.Before(FsCall::kOpen, 1, "1.MSG", [&] {
      SpawnOptions o;
      o.stderr_path = second_err;
      second = Spawn(KivraBinary(), other, {"/K"}, st.env, o);
      // Its first line on standard error says that it waits for this run.
      for (int i = 0; i < 2000 && ReadFile(second_err) != waiting; ++i) {
        ::usleep(5000);
      }
    });
    EXPECT_EQ(first.Run({"/K"}), 0) << first.err;
  }  // the run is over: its lock goes with its host
  RunResult rb = Wait(second);
  EXPECT_EQ(ReadFile(second_err), waiting);
  EXPECT_EQ(rb.exit_code, 0);
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.ZIP"});
  EXPECT_TRUE(ReadFile(st.files + "/A.ZIP") == data);
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(other), std::vector<std::string>{});
}

// Another run holds the netmail directory for longer than the wait: one
// line when the wait begins, one when it is given up, status 75, and
// nothing read or changed.
TEST(KeepTest, LockThatIsNotFreedInTime) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  int dir = ::open(st.mail.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  RunResult r;
  {
    platform::HostOptions o = Captured(st.work, &r.out, &r.err, st.env);
    o.lock_wait = std::chrono::milliseconds(100);
    platform::Host host(std::move(o));
    r.exit_code = run::Run(host, {"kivra", "/K"});
  }
  ::close(dir);
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "kivra: waiting for another run that uses " + st.mail +
                       "/\nkivra: another run still uses " + st.mail +
                       "/; nothing was done\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
}

}  // namespace
}  // namespace kivra::testing
