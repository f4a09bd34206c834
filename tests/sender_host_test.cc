// The files the sending host keeps for itself, over a file system in
// memory: the counter it takes numbers from, the held lists it writes, and
// which lists that dead calls left it takes.
#include "platform/sender_host.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/memory_file_system.h"
#include "send/counter.h"
#include "send/staged_list.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

using platform::MemoryFileSystem;

// The code under test is given this DOS path while the assertions use /st/mail. The two meet
// because the hosts here are built with KIVRA_DRIVE_C set to /st.
const std::string kMail = "C:\\MAIL\\";  // /st/mail

// The host is built from pointers to `fs`, `out` and `err`, so it is declared last and destroyed
// before them. A `mail_mode` of 0555 lets a test see what happens when nothing can be created in
// the mail directory.
struct Rig {
  explicit Rig(unsigned mail_mode = 0755) {
    fs.AddDir("/st", 0755);
    fs.AddDir("/st/mail", mail_mode);
    fs.SetCwd("/st");
    platform::HostOptions o =
        Captured("/st", &out, &err, {{"KIVRA_DRIVE_C", "/st"}});
    o.file_system = &fs;
    // The directories and the working directory are set up before the host exists, so it is a
    // pointer filled here and not a member built ahead of this body.
    host = std::make_unique<platform::SenderHost>(std::move(o));
  }
  MemoryFileSystem fs;
  std::string out, err;
  std::unique_ptr<platform::SenderHost> host;
};

// Numbers run modulo 100, with 40 as the start where no counter can be read. The call returns the
// first number taken and leaves the next free one in the file: three from 98 are 98, 99 and 0, and
// 101 mod 100 is stored as "01", two digits because the largest number is 99. Over "12abc" the
// three bytes "13\n" cover "12a", so "bc" stays behind.
TEST(SenderHostTest, TakeNumbers) {
  struct Counter {
    std::string bytes;
    unsigned mode = 0644;
    // A counter of another account is still used while its mode lets it be read: 0644 gives 5, and
    // two taken leave "07". With 0600 its digits are out of reach, so the count starts at 40 and
    // leaves "42".
    bool owned = true;
  };
  struct Case {
    std::string what;
    std::optional<Counter> counter;  // in /st/mail, named "codes"
    // 0 asks for the current number without taking it: an existing counter keeps its bytes and a
    // missing one is not created.
    std::uint64_t count;
    std::optional<std::uint64_t> first;  // nullopt: fails with `why`
    std::optional<std::string> after;    // the counter then
    std::string why;
    unsigned dir_mode = 0755;
  } cases[] = {
      // A station without a counter starts where it is told (at random).
      {"none, only read", std::nullopt, 0, 40, std::nullopt, ""},
      {"none, three taken", std::nullopt, 3, 40, "43\n", ""},
      // Written in place at the width of the largest number, which covers
      // whatever an earlier write left.
      {"five", Counter{"5\n"}, 3, 5, "08\n", ""},
      {"five, only read", Counter{"5\n"}, 0, 5, "5\n", ""},
      {"wrapping", Counter{"98\n"}, 3, 98, "01\n", ""},
      {"its leading digits", Counter{"12abc"}, 1, 12, "13\nbc", ""},
      {"empty", Counter{""}, 1, 40, "41\n", ""},
      {"another account's", Counter{"5\n", 0644, false}, 2, 5, "07\n", ""},
      {"another account's, unreadable", Counter{"5\n", 0600, false}, 2, 40,
       "42\n", ""},
      {"another account's, only read", Counter{"5\n", 0644, false}, 0, 5, "5\n",
       ""},
      {"none, in a directory this user may not write", std::nullopt, 1,
       std::nullopt, std::nullopt, "Permission denied", 0555},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(c.dir_mode);
    if (c.counter) {
      ASSERT_TRUE(rig.fs.AddFile("/st/mail/codes", c.counter->bytes,
                                 c.counter->mode, c.counter->owned));
    }
    platform::HostError e;
    EXPECT_EQ(
        send::TakeNumbers(*rig.host, kMail, "codes", c.count, 100, 40, &e),
        c.first);
    // `why` is empty in the rows that succeed, so a missing or unreadable counter that was got
    // round must leave no error text behind.
    EXPECT_EQ(e.text, c.why);
    EXPECT_EQ(rig.fs.Bytes("/st/mail/codes"), c.after);
    // No temporary is left.
    EXPECT_EQ(rig.fs.Names("/st/mail").size(), c.after ? 1u : 0u);
  }
}

TEST(SenderHostTest, AHeldFileIsTheOwnersAloneWhateverTheUmask) {
  Rig rig;
  // This mask would cut a file created as 0600 down to 0400, since 0600 & ~0277 is 0400. The mode
  // expected below is exactly 0600, so the umask must not decide it.
  rig.fs.SetUmask(0277);
  platform::HostError e;
  auto held = send::WriteHeld(*rig.host, kMail, "list-", "one\n", &e);
  ASSERT_TRUE(held) << e.text;
  ASSERT_TRUE(send::AppendHeld(*rig.host, *held, "two\n", &e)) << e.text;
  const std::string path = "/st/mail/" + held->name;
  EXPECT_EQ(rig.fs.Bytes(path), "one\ntwo\n");
  auto st = rig.fs.StatAt(platform::Dir::Cwd(), path, false, nullptr);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->mode, 0600u);
  EXPECT_EQ(rig.fs.Names("/st/mail"), std::vector<std::string>{held->name});
  ASSERT_TRUE(send::RemoveHeld(*rig.host, kMail, *held, &e)) << e.text;
  EXPECT_EQ(rig.fs.Names("/st/mail"), std::vector<std::string>{});
}

TEST(SenderHostTest, AHeldFilesNameThatIsTakenGetsACount) {
  Rig rig;
  platform::HostError e;
  auto first = send::WriteHeld(*rig.host, kMail, "list-", "one\n", &e);
  ASSERT_TRUE(first);
  // The next one's name, made by another.
  const std::string next =
      "list-" + std::to_string(rig.host->ProcessId()) + "-1000002";
  // This has to be the very name the second WriteHeld tries first. If the naming changes, the file
  // lands beside the real name, no clash occurs and the check for the "-1" ending fails.
  ASSERT_TRUE(rig.fs.AddFile("/st/mail/" + next, "theirs"));
  auto second = send::WriteHeld(*rig.host, kMail, "list-", "two\n", &e);
  ASSERT_TRUE(second) << e.text;
  EXPECT_EQ(second->name, next + "-1");
  EXPECT_EQ(rig.fs.Bytes("/st/mail/" + next), "theirs");
  EXPECT_EQ(rig.fs.Bytes("/st/mail/" + second->name), "two\n");
}

// Which lists of dead calls are taken, and why the others are not.
TEST(SenderHostTest, LeftHeld) {
  const std::string list = "/st/mail/list-1";
  struct Case {
    std::string what;
    std::function<void(MemoryFileSystem&)> make;
    bool taken;
    // Empty for a list that is taken, and also for "lis-1", which lacks the prefix and is passed
    // over without a word. The list of another user has mode 0606, which others may write too, so
    // that row also fixes that ownership is reported first.
    std::string refused;  // why, when it is
    bool busy = false;
  } cases[] = {
      {"a list of a dead call",
       [&](MemoryFileSystem& fs) { fs.AddFile(list, "x", 0600); }, true, ""},
      {"64 KB",
       [&](MemoryFileSystem& fs) {
         fs.AddFile(list, std::string(65536, 'x'), 0600);
       },
       true, ""},
      {"larger than 64 KB",
       [&](MemoryFileSystem& fs) {
         // One byte over the limit: 65536 bytes are still taken, 65537 are refused.
         fs.AddFile(list, std::string(65537, 'x'), 0600);
       },
       false, "it is larger than 64 KB"},
      {"another user's",
       [&](MemoryFileSystem& fs) { fs.AddFile(list, "x", 0606, false); }, false,
       "not owned by this user"},
      {"others may write it",
       [&](MemoryFileSystem& fs) { fs.AddFile(list, "x", 0620); }, false,
       "writable by group or others"},
      {"two links",
       [&](MemoryFileSystem& fs) {
         fs.AddFile(list, "x", 0600);
         fs.Link(platform::Dir::Cwd(), list, platform::Dir::Cwd(),
                 "/st/mail/other", nullptr);
       },
       false, "it has more than one link"},
      {"not a regular file", [&](MemoryFileSystem& fs) { fs.AddOther(list); },
       false, "not a regular file"},
      {"a symbolic link",
       [&](MemoryFileSystem& fs) {
         // The target would pass as a list by itself, so the refusal comes from the link and shows
         // that it is not followed.
         fs.AddFile("/st/real", "x", 0600);
         fs.AddLink(list, "/st/real");
       },
       false, "Too many levels of symbolic links"},
      {"another name",
       [&](MemoryFileSystem& fs) { fs.AddFile("/st/mail/lis-1", "x", 0600); },
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.make(rig.fs);
    std::vector<std::string> refused;
    // Starts as true so that the check below proves the call sets it to false when no list is held
    // by a live call.
    bool busy = true;
    std::vector<send::LeftFile> left =
        send::LeftHeld(*rig.host, kMail, "list-", &refused, &busy);
    EXPECT_EQ(busy, c.busy);
    ASSERT_EQ(left.size(), c.taken ? 1u : 0u);
    if (c.taken) {
      EXPECT_EQ(left[0].held.name, "list-1");
      EXPECT_EQ(left[0].bytes, *rig.fs.Bytes(list));
    }
    EXPECT_EQ(refused, c.refused.empty()
                           ? std::vector<std::string>{}
                           : std::vector<std::string>{"list-1: " + c.refused});
  }
}

// A list that a live call holds is neither taken nor refused.
TEST(SenderHostTest, AListHeldByALiveCallIsBusy) {
  // Two hosts share one file system here, standing for two calls at work in the same mail
  // directory.
  Rig rig;
  platform::HostError e;
  auto held = send::WriteHeld(*rig.host, kMail, "list-", "x", &e);
  ASSERT_TRUE(held);
  std::string out, err;
  platform::HostOptions o =
      Captured("/st", &out, &err, {{"KIVRA_DRIVE_C", "/st"}});
  o.file_system = &rig.fs;
  platform::SenderHost other(std::move(o));
  std::vector<std::string> refused;
  bool busy = false;
  EXPECT_TRUE(send::LeftHeld(other, kMail, "list-", &refused, &busy).empty());
  EXPECT_TRUE(busy);
  EXPECT_EQ(refused, std::vector<std::string>{});
  // Once it is let go, it is another call's to take.
  send::Release(*rig.host, *held);
  // The same file is now found by the other host, so what kept it back was the hold and not its
  // name, mode or content.
  EXPECT_EQ(send::LeftHeld(other, kMail, "list-", &refused, &busy).size(), 1u);
  EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace kivra::testing
