// End to end: /K deletes only a whole file as it was sent, and nothing on
// the station can make it delete or write what it should not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>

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

// A rebuilt file's temporary keeps its lock until it has its name, with and
// without /K: a temporary whose lock can be taken is stale, and another run
// that shares the inbound directory would remove it.
TEST(WholeFileTest, ATemporaryIsLockedUntilItHasItsName) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "/K" : "without /K");
    Station st;
    st.SendParts(EncodeParts(RandomBytes(300, 5), "A.BIN", 5), "A");
    FaultyRig rig(st.work, st.env);
    int tried = 0;
    rig.fs.before_each = [&](FsCall call, const std::vector<std::string>& n) {
      if (call != FsCall::kRename || n.size() < 2 || n[1] != "A.BIN") return;
      // The temporary, wherever in the inbound directory it stands.
      std::vector<std::string> places = {st.files};
      for (const std::string& d : ListDir(st.files)) {
        places.push_back(st.files + "/" + d);
      }
      for (const std::string& dir : places) {
        int fd = ::open((dir + "/" + n[0]).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ++tried;
        EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "its lock was let go";
        ::close(fd);
      }
    };
    EXPECT_EQ(rig.Run(kill ? std::vector<std::string>{"/K"}
                           : std::vector<std::string>{}),
              0);
    EXPECT_EQ(tried, 1);
    EXPECT_EQ(ListDir(st.files).back(), "A.BIN");
  }
}

// What /K deletes is held in .kivra-held for --keep-deleted days, each
// message whole under a name of the run's time; with 0 days, or where the
// holding directory is not this user's alone, it is unlinked at once.
TEST(WholeFileTest, WhatIsDeletedIsHeld) {
  const std::string data = RandomBytes(900, 8);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(Station&)> before;
    bool held;
    std::string err;  // @mail for the netmail directory
  } cases[] = {
      {"a week by default", {"/K"}, nullptr, true, ""},
      {"no days", {"/K", "--keep-deleted=0"}, nullptr, false, ""},
      {"a holding directory others may look into",
       {"/K"},
       [](Station& st) { ::mkdir((st.mail + "/.kivra-held").c_str(), 0755); },
       false,
       "kivra: ignoring @mail/.kivra-held: open to group or others\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts(data, "A.BIN", 5), "A");
    std::vector<std::string> sent;
    for (const std::string& n : ListMail(st.mail)) {
      sent.push_back(ReadFile(st.mail + "/" + n));
    }
    ASSERT_GT(sent.size(), 2u);
    if (c.before) c.before(st);
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.err, WithPaths(c.err, st.Paths()));
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_TRUE(ReadFile(st.files + "/A.BIN") == data);
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
    std::vector<std::string> held = ListDir(st.mail + "/.kivra-held");
    ASSERT_EQ(held.size(), c.held ? sent.size() : 0u);
    for (std::size_t k = 0; k < held.size(); ++k) {
      EXPECT_EQ(held[k].size(), 28u) << held[k];
      EXPECT_NE(std::find(sent.begin(), sent.end(),
                          ReadFile(st.mail + "/.kivra-held/" + held[k])),
                sent.end());
    }
    struct stat dir;
    ASSERT_EQ(::stat((st.mail + "/.kivra-held").c_str(), &dir), 0);
    if (c.err.empty()) {
      EXPECT_EQ(dir.st_mode & 0777, 0700u);
    }
  }
}

// A station of files of four parts, a few more than one list of deletions
// holds; the number of messages.
std::size_t SendManyFiles(Station& st) {
  const std::size_t per_file = 4, files = 1000 / per_file + 1;
  std::size_t n = 0;
  for (std::size_t f = 0; f < files; ++f) {
    std::string stem = "F" + std::to_string(f);
    std::vector<std::string> parts =
        EncodeParts(RandomBytes(130, static_cast<std::uint32_t>(f)),
                    stem + ".BIN", 1, "\r\n", stem);
    EXPECT_EQ(parts.size(), per_file);
    st.SendParts(parts, stem, static_cast<int>(n + 1));
    n += parts.size();
  }
  return n;
}

// More deletions than one list holds go in batches, each under a list of
// its own that is gone before the next is written, and ending only between
// files.
TEST(WholeFileTest, ManyDeletionsGoInBatchesOfWholeFiles) {
  Station st;
  const std::size_t per_file = 4;
  const std::size_t n = SendManyFiles(st);
  ASSERT_EQ(ListMail(st.mail).size(), n);
  FaultyRig rig(st.work, st.env);
  std::vector<std::size_t> batches;
  std::size_t moved = 0;
  rig.fs.before_each = [&](FsCall call, const std::vector<std::string>& names) {
    if (call != FsCall::kRename || names.size() < 2) return;
    if (names[1] == ".kivra-deleting") {
      EXPECT_FALSE(FileExists(st.mail + "/.kivra-deleting"));
      if (!batches.empty()) {
        EXPECT_EQ(batches.back() % per_file, 0u);
      }
      batches.push_back(0);
    } else if (EndsWith(names[0], ".MSG") && !batches.empty()) {
      ++batches.back();
      ++moved;
    }
  };
  EXPECT_EQ(rig.Run({"/K"}), 0) << rig.err;
  EXPECT_EQ(batches, (std::vector<std::size_t>{1000, per_file}));
  EXPECT_EQ(moved, n);
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), n);
}

// A run stopped at a call, as a kill stops it.
struct Killed {};

// Every file of the station's directories with its bytes.
std::string Snapshot(const Station& st) {
  std::string out;
  for (const std::string& dir :
       {st.mail, st.mail + "/.kivra-held", st.files, st.work}) {
    for (const auto& [name, bytes] : DirContents(dir)) {
      out += dir + "/" + name + "\n" + bytes + "\n";
    }
  }
  return out;
}

// A dry run over a list that a killed run left scans as if the list were
// finished, says so under --verbose, and changes nothing.
TEST(WholeFileTest, ADryRunActsAsIfTheListWereFinished) {
  Station st;
  st.SendParts(EncodeParts(RandomBytes(300, 9), "A.BIN", 5), "A");
  const std::size_t sent = ListMail(st.mail).size();
  {
    // Killed as it moves its second message.
    FaultyRig rig(st.work, st.env);
    rig.fs.Before(FsCall::kRename, 1, "2.MSG", [] { throw Killed{}; });
    EXPECT_THROW(rig.Run({"/K"}), Killed);
  }
  ASSERT_TRUE(FileExists(st.mail + "/.kivra-deleting"));
  std::string before = Snapshot(st);
  RunResult d = st.Run({"--dry-run", "--verbose", "/K"});
  EXPECT_EQ(Snapshot(st), before);
  EXPECT_NE(d.err.find("kivra: would finish " + st.mail + "/.kivra-deleting\n"),
            std::string::npos)
      << d.err;
  // The messages listed are out of the scan.
  EXPECT_EQ(d.out, kBanner + "Checking: \n");
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), sent);
}

// A /K run with two lists killed at their seams (in the first batch, as
// the first list goes, as the second is named, in the second batch), then
// a run that is left alone: every message is held once, none is left, and
// every file is whole (a file whose messages the kill left undeleted is
// rebuilt again, under the next free name).
TEST(WholeFileTest, AKillBetweenBatchesLosesNothing) {
  struct Moment {
    const char* what;
    std::function<bool(FsCall, const std::vector<std::string>&)> now;
  };
  int moves = 0, lists = 0;
  auto move = [&](int k) {
    return [&moves, k](FsCall c, const std::vector<std::string>& n) {
      return c == FsCall::kRename && EndsWith(n[0], ".MSG") && ++moves == k;
    };
  };
  Moment moments[] = {
      {"in the first batch", move(500)},
      {"as the first list goes",
       [](FsCall c, const std::vector<std::string>& n) {
         return c == FsCall::kUnlink && n[0] == ".kivra-deleting";
       }},
      {"as the second list is named",
       [&lists](FsCall c, const std::vector<std::string>& n) {
         return c == FsCall::kRename && n.size() > 1 &&
                n[1] == ".kivra-deleting" && ++lists == 2;
       }},
      {"in the second batch", move(1002)},
  };
  Station st;
  const std::size_t n = SendManyFiles(st);
  const std::map<std::string, std::string> sent = DirContents(st.mail);
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    moves = lists = 0;
    Station run;
    for (const auto& [name, bytes] : sent) {
      WriteFile(run.mail + "/" + name, bytes);
    }
    {
      FaultyRig rig(run.work, run.env);
      rig.fs.before_each = [&](FsCall c,
                               const std::vector<std::string>& names) {
        if (m.now(c, names)) throw Killed{};
      };
      EXPECT_THROW(rig.Run({"/K"}), Killed);
    }
    RunResult r = run.Run({"/K"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ListMail(run.mail), std::vector<std::string>{});
    std::vector<std::string> held = ListDir(run.mail + "/.kivra-held");
    ASSERT_EQ(held.size(), n);
    std::set<std::string> bytes;
    for (const std::string& h : held) {
      bytes.insert(ReadFile(run.mail + "/.kivra-held/" + h));
    }
    EXPECT_EQ(bytes.size(), n);  // each message once
    for (const std::string& name : ListDir(run.files)) {
      ASSERT_EQ(name.rfind("F", 0), 0u) << name;
      std::uint32_t f = static_cast<std::uint32_t>(std::stoul(name.substr(1)));
      EXPECT_TRUE(ReadFile(run.files + "/" + name) == RandomBytes(130, f))
          << name;
    }
    for (std::size_t f = 0; f < n / 4; ++f) {
      EXPECT_TRUE(FileExists(run.files + "/F" + std::to_string(f) + ".BIN"));
    }
  }
}

// A list a killed run left is finished whatever became of the holding
// directory since: made again when it is gone, and where it may not be
// used the listed messages are deleted at once; no run stays blocked.
TEST(WholeFileTest, AListIsFinishedWhateverBecameOfTheHoldingDirectory) {
  struct Case {
    const char* what;
    std::function<void(const std::string& held)> change;
    std::string err;  // @mail for the netmail directory
  } cases[] = {
      {"removed",
       [](const std::string& held) {
         std::system(("rm -rf " + ShellQuote(held)).c_str());
       },
       ""},
      {"opened to others",
       [](const std::string& held) { ::chmod(held.c_str(), 0755); },
       "kivra: ignoring @mail/.kivra-held: open to group or others\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts(RandomBytes(900, 12), "A.BIN", 5), "A");
    const std::size_t sent = ListMail(st.mail).size();
    ASSERT_GT(sent, 2u);
    {
      FaultyRig rig(st.work, st.env);
      rig.fs.Before(FsCall::kRename, 1, "2.MSG", [] { throw Killed{}; });
      EXPECT_THROW(rig.Run({"/K"}), Killed);
    }
    c.change(st.mail + "/.kivra-held");
    for (int run = 0; run < 2; ++run) {
      RunResult r = st.Run({"/K"});
      EXPECT_EQ(r.err, run == 0 ? WithPaths(c.err, st.Paths()) : "");
      EXPECT_EQ(r.exit_code, run == 0 && !c.err.empty() ? 1 : 0) << r.err;
    }
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
    EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"A.BIN"});
  }
}

// A file one of whose messages has a name the list has no room for keeps
// every message: none of its parts is left without the others.
TEST(WholeFileTest, AFileWithAnUnlistableNameKeepsAllItsMessages) {
  Station st;
  st.SendParts(EncodeParts(RandomBytes(300, 13), "A.BIN", 5), "A");
  ASSERT_EQ(ListMail(st.mail).size(), 2u);
  const std::string odd = std::string(120, '\x01') + ".MSG";
  ASSERT_EQ(
      ::rename((st.mail + "/2.MSG").c_str(), (st.mail + "/" + odd).c_str()), 0);
  RunResult r = st.Run({"/K", "--verbose"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "kivra: kept " + st.mail +
                "/1.MSG: a message of its file has a name too long to be "
                "listed\n"
                "kivra: kept " +
                st.mail + "/" + std::string(120, '?') +
                ".MSG: a message of its file has a name too long to be "
                "listed\n");
  EXPECT_EQ(ListMail(st.mail), (std::vector<std::string>{odd, "1.MSG"}));
}

}  // namespace
}  // namespace kivra::testing
