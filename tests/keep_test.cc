// End to end: what /K deletes. A message goes only when its file was
// rebuilt whole; every other one stays for the next run, which rebuilds
// the file whole under its own name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "host_wrapper.h"
#include "platform/system_host.h"
#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

std::vector<std::string> Names(int from, int to) {
  std::vector<std::string> n;
  for (int i = from; i <= to; ++i) n.push_back(std::to_string(i) + ".MSG");
  return n;
}

// Every kind of set that does not complete keeps all its messages under /K
// and leaves no file under its name; a built set's messages are gone.
TEST(KeepTest, UnfinishedSetsKeepTheirMessages) {
  const std::string data = RandomBytes(600, 21);
  const std::vector<std::string> parts = EncodeParts(data, "A.ZIP", 5);
  ASSERT_EQ(parts.size(), 3u);
  const std::string good = EncodeParts("fine", "B.TXT", 5)[0];
  struct Case {
    std::string what;
    std::vector<std::string> a_parts;  // sent as A.UUA, A.UUB, ...
    std::string console;               // after the scan's lines
  } cases[] = {
      {"the last part still to come",
       {parts[0], parts[1]},
       "Building: C:\\FD\\FILES\\A.ZIP\n"
       "\aincomplete file C:\\FD\\FILES\\A.ZIP\n"
       "Not built: C:\\FD\\FILES\\A.ZIP\n"},
      {"a sequence error",
       {parts[0], parts[2]},
       "Building: C:\\FD\\FILES\\A.ZIP\nfile sequence error in A.UUB\n"
       "Not built: C:\\FD\\FILES\\A.ZIP\n"},
      {"a lost first part",
       {parts[1], parts[2]},
       "\aerror reading output filename, skippingA.UUA\n"
       "\aerror reading output filename, skippingA.UUB\n"},
      {"a bad table",
       {"table\r\nlost a line\r\n" + parts[0].substr(40), parts[1], parts[2]},
       "\atable bad, skipping file A.UUA\n"
       "\aerror reading output filename, skippingA.UUB\n"
       "\aerror reading output filename, skippingA.UUC\n"},
      {"an empty line in the last part",
       {parts[0], parts[1], parts[2].substr(0, parts[2].size() - 5) + "\r\n"},
       "Building: C:\\FD\\FILES\\A.ZIP\nUnexpected end of file \n"
       "Not built: C:\\FD\\FILES\\A.ZIP\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    std::string scan;
    for (std::size_t i = 0; i < c.a_parts.size(); ++i) {
      std::string name = "A.UU" + std::string(1, char('A' + i));
      st.AddMsg(std::to_string(i + 1) + ".MSG", Transfer(name, c.a_parts[i]));
      scan += "Checking: " + std::to_string(i + 1) + ".MSG  contains " + name +
              "\n";
    }
    st.AddMsg("9.MSG", Transfer("0.UUA", good));  // a set that is whole
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.out, kBanner + scan + "Checking: 9.MSG  contains 0.UUA\n" +
                         "Checking: \nBuilding: C:\\FD\\FILES\\B.TXT\n" +
                         c.console);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> left = Names(1, int(c.a_parts.size()));
    EXPECT_EQ(ListDir(st.mail), left);
    EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"B.TXT"});
  }
}

// The last part arrives with the next mail session: the second run
// rebuilds the file whole under its own name.
TEST(KeepTest, SplitSetIsRebuiltWholeInItsSecondRun) {
  Station st;
  const std::string data = RandomBytes(600, 22);
  std::vector<std::string> parts = EncodeParts(data, "A.ZIP", 5);
  st.SendParts({parts[0], parts[1]}, "A");
  RunResult first = st.Run({"/K"});
  EXPECT_EQ(ListDir(st.mail), Names(1, 2));
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{});
  st.AddMsg("3.MSG", Transfer("A.UUC", parts[2]));
  RunResult second = st.Run({"/K"});
  EXPECT_TRUE(
      EndsWith(second.out, "Checking: \nBuilding: C:\\FD\\FILES\\A.ZIP\n"))
      << second.out;
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.ZIP"});
  EXPECT_TRUE(ReadFile(st.files + "/A.ZIP") == data);
}

// LF-only line ends from a tosser: without /C the table is bad and the
// message stays; with /C the next run rebuilds it and deletes it.
TEST(KeepTest, LineFeedTextIsKeptUntilRunWithC) {
  Station st;
  const std::string data = RandomBytes(200, 23);
  st.SendParts(EncodeParts(data, "LF.BIN", 10, "\n"), "LF");
  RunResult without = st.Run({"/K"});
  EXPECT_EQ(without.out, kBanner +
                             "Checking: 1.MSG  contains LF.UUA\n"
                             "Checking: \n"
                             "\atable bad, skipping file LF.UUA\n");
  EXPECT_EQ(ListDir(st.mail), Names(1, 1));
  RunResult with = st.Run({"/K", "/C"});
  EXPECT_EQ(with.out, kBanner +
                          "Checking: 1.MSG  contains LF.UUA\n"
                          "Checking: \nBuilding: C:\\FD\\FILES\\LF.BIN\n");
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{});
  EXPECT_TRUE(ReadFile(st.files + "/LF.BIN") == data);
}

// An inbound directory the run cannot write: nothing is deleted. A
// sender's junk in front of a real set costs the real set nothing, however
// many messages it takes.
TEST(KeepTest, NothingIsDeletedWhenNothingCouldBeBuilt) {
  {
    Station st;
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    ::rmdir(st.files.c_str());
    WriteFile(st.files, "not a directory");
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ListDir(st.mail), Names(1, 1));
  }
  {
    Station st;
    for (int i = 1; i <= 24; ++i) {
      st.AddMsg(
          std::to_string(i) + ".MSG",
          Transfer("J" + std::to_string(i) + ".UUA", "table\r\njunk\r\n"));
    }
    st.SendParts(EncodeParts(RandomBytes(600, 24), "REAL.ZIP", 5), "R", 25);
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.out.find("Too many files"), std::string::npos);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(ListDir(st.mail).size(), 24u);
    EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"REAL.ZIP"});
  }
}

// Repeats of a part name: a resend costs nothing; two texts under one name
// are two files whose parts cannot be told apart, so both messages stay,
// run after run, until the sysop takes them.
TEST(KeepTest, SamePartNameOverTwoRuns) {
  Station st;
  std::string first = EncodeParts("first", "ONE.TXT", 10)[0];
  std::string second = EncodeParts("second", "TWO.TXT", 10)[0];
  st.AddMsg("1.MSG", Transfer("X.UUA", first));
  st.AddMsg("2.MSG", Transfer("X.UUA", second));
  st.AddMsg("3.MSG", Transfer("Y.UUA", first));
  st.AddMsg("4.MSG", Transfer("Y.UUA", first));  // a resend
  for (int run = 0; run < 2; ++run) {
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(ListDir(st.mail), Names(1, 2));
    EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"ONE.TXT"});
    EXPECT_TRUE(EndsWith(r.out, "Not built: C:\\FD\\FILES\\TWO.TXT\n"));
  }
  EXPECT_EQ(ReadFile(st.files + "/ONE.TXT"), "first");
}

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
  EXPECT_EQ(ListDir(st.mail), (std::vector<std::string>{"sub", "x.MSG"}));
  EXPECT_EQ(ReadFile(st.fd + "/x.MSG"), "the mailer's own file");
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
}

// Without /K the Part's results stay: an unfinished set's file gets its
// name as far as it was written, and no temporary is left.
TEST(KeepTest, WithoutKUnfinishedFilesArePublishedAsWritten) {
  Station st;
  const std::string data = RandomBytes(600, 25);
  std::vector<std::string> parts = EncodeParts(data, "A.ZIP", 5);
  st.SendParts({parts[0], parts[1]}, "A");
  RunResult r = st.Run({});
  EXPECT_TRUE(EndsWith(r.out, "\aincomplete file C:\\FD\\FILES\\A.ZIP\n"));
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.ZIP"});
  EXPECT_TRUE(ReadFile(st.files + "/A.ZIP") == data.substr(0, 450));
}

// Two runs at once over one netmail directory: the second waits for the
// first, and each file is rebuilt once.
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
    std::string out, err;
    platform::SystemHost real(Captured(st.work, &out, &err, st.env));
    HookedHost first(real, "OpenFound", "1.MSG", [&] {
      SpawnOptions o;
      o.stderr_path = second_err;
      second = Spawn(KivraBinary(), other, {"/K"}, st.env, o);
      // Its first line on standard error says that it waits for this run.
      for (int i = 0; i < 2000 && ReadFile(second_err) != waiting; ++i) {
        ::usleep(5000);
      }
    });
    EXPECT_EQ(run::Run(first, {"kivra", "/K"}), 0) << err;
  }  // the run is over: its lock goes with its host
  RunResult rb = Wait(second);
  EXPECT_EQ(ReadFile(second_err), waiting);
  EXPECT_EQ(rb.exit_code, 0);
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.ZIP"});
  EXPECT_TRUE(ReadFile(st.files + "/A.ZIP") == data);
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{});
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
    platform::SystemHostOptions o = Captured(st.work, &r.out, &r.err, st.env);
    o.lock_wait = std::chrono::milliseconds(100);
    platform::SystemHost host(std::move(o));
    r.exit_code = run::Run(host, {"kivra", "/K"});
  }
  ::close(dir);
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "kivra: waiting for another run that uses " + st.mail +
                       "/\nkivra: another run still uses " + st.mail +
                       "/; nothing was done\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.mail), Names(1, 1));
}

}  // namespace
}  // namespace kivra::testing
