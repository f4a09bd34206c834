// Runs of the program's code over the real host on a file system that fails
// the calls a test names, for the failures a real disk will not produce on
// demand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "faulty_rig.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

const std::string kScan3 =
    "Checking: 1.MSG  contains A.UUA\n"
    "Checking: 2.MSG  contains A.UUB\n"
    "Checking: 3.MSG  contains A.UUC\n"
    "Checking: \n";

// The `nth` call of the kind on `name` fails (0: every one), with an
// input/output error. A message is opened and read twice: its head in the
// scan, then the whole of it.
struct Fault {
  FsCall call;
  std::string name;
  long nth = 1;
};

struct Case {
  std::string what;
  std::vector<Fault> faults;
  std::vector<std::string> args;
  std::string out, err;
  int code;
  std::vector<std::string> mail_left;
  std::vector<std::string> files_left;
};

// A three-part set A.BIN in 1.MSG to 3.MSG, run over a faulty disk.
TEST(FaultyDiskTest, HostFailuresOfEveryKind) {
  const std::string data = RandomBytes(500, 4);
  const std::vector<std::string> all = {"1.MSG", "2.MSG", "3.MSG"};
  const std::string building = "Building: C:\\FD\\FILES\\A.BIN\n";
  const Case cases[] = {
      {"a setup that cannot be read: nothing deleted",
       {{FsCall::kRead, "SETUP.FD"}},
       {"/K"},
       kBanner + "Checking: \n",
       "kivra: cannot read setup file @fd/SETUP.FD: Input/output error\n"
       "kivra: no message was deleted: the setup was not read\n",
       1,
       all,
       {}},
      {"a message that cannot be read is kept, and its set is not built",
       {{FsCall::kRead, "2.MSG", 2}},
       {"/K"},
       kBanner +
           "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
           "Checking: 3.MSG  contains A.UUC\nChecking: \n" +
           building + "file sequence error in A.UUC\n" +
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot read message @mail/2.MSG: Input/output error\n",
       1,
       all,
       {}},
      {"a part file that cannot be read is no faulty mail; the console "
       "shows its table check failed",
       {{FsCall::kRead, "A.UUA"}},
       {"/K"},
       kBanner + kScan3 + "\atable bad, skipping file A.UUA\n" +
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n",
       "kivra: cannot read part file @work/A.UUA: Input/output error\n",
       1,
       all,
       {}},
      {"a failed deletion is reported, the rest go on, the list stays",
       {{FsCall::kRename, "2.MSG"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot delete @mail/2.MSG: Input/output error\n",
       1,
       {".kivra-deleting", "2.MSG"},
       {"A.BIN"}},
      {"a message that does not open is passed over; its set is not built",
       {{FsCall::kOpen, "2.MSG", 2}},
       {"/K"},
       kBanner +
           "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
           "Checking: 3.MSG  contains A.UUC\nChecking: \n" +
           building + "file sequence error in A.UUC\n" +
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "",
       0,
       all,
       {}},
      {"a part file that does not open fails its table check, and is no "
       "faulty mail",
       {{FsCall::kOpen, "A.UUC"}},
       {},
       kBanner + kScan3 + building + "\atable bad, skipping file A.UUC\n",
       "kivra: cannot read part file @work/A.UUC: Input/output error\n",
       1,
       all,
       {"A.BIN"}},
      {"no part file can be created: nothing listed, every message kept",
       {{FsCall::kCreate, "A.UU*", 0}},
       {"/K"},
       kBanner + kScan3,
       "kivra: cannot write part file @work/A.UUA: Input/output error\n"
       "kivra: cannot write 2 more part files: Input/output error\n",
       1,
       all,
       {}},
      {"an output that cannot be created",
       {{FsCall::kCreate, OwnTemporaries()}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror creating output file, skippingA.UUA\n"
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed write of the output",
       {{FsCall::kWrite, OwnTemporaries()}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUA\n"
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed flush of the output at the end line is a failed write",
       {{FsCall::kFlush, OwnTemporaries()}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed close at the end line is a failed write",
       {{FsCall::kClose, OwnTemporaries()}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"without /K a failed close at the end line keeps what was written",
       {{FsCall::kClose, OwnTemporaries()}},
       {},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {"A.BIN"}},
      {"a failed publishing, without /K too",
       {{FsCall::kRename, "A.BIN"}},
       {},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed publishing of an unfinished set: its temporary goes",
       {{FsCall::kRead, "2.MSG", 2}, {FsCall::kRename, "A.BIN"}},
       {},
       kBanner +
           "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
           "Checking: 3.MSG  contains A.UUC\nChecking: \n" +
           building + "file sequence error in A.UUC\n",
       "kivra: cannot read message @mail/2.MSG: Input/output error\n"
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"the inbound directory cannot be flushed: nothing deleted",
       {{FsCall::kFlushDir, "files"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @files/: Input/output error\n"
       "kivra: no message was deleted\n",
       1,
       all,
       {"A.BIN"}},
      {"the list of deletions cannot be written: nothing deleted",
       {{FsCall::kCreate, ".kivra-deleting*"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @mail/.kivra-deleting.new: Input/output error\n"
       "kivra: no message was deleted\n",
       1,
       all,
       {"A.BIN"}},
      {"the netmail directory cannot be flushed: nothing deleted",
       {{FsCall::kFlushDir, "mail"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @mail/: Input/output error\n"
       "kivra: no message was deleted\n",
       1,
       all,
       {"A.BIN"}},
      {"the holding directory cannot be flushed: the list stays",
       {{FsCall::kFlushDir, ".kivra-held"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @mail/.kivra-held: Input/output error\n",
       1,
       {".kivra-deleting"},
       {"A.BIN"}},
      {"the netmail directory cannot be read",
       {{FsCall::kList, "mail"}},
       {"/K"},
       kBanner + "Checking: \n",
       "kivra: cannot read netmail directory @mail/: Input/output error\n",
       1,
       all,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts(data, "A.BIN", 5), "A");
    FaultyRig rig(st.work, st.env);
    for (const Fault& f : c.faults) {
      rig.fs.Fail(f.call, f.nth, f.name, IoError());
    }
    int code = rig.Run(c.args);
    EXPECT_EQ(rig.out, c.out);
    EXPECT_EQ(rig.err, WithPaths(c.err, st.Paths()));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ListMail(st.mail), c.mail_left);
    EXPECT_EQ(ListDir(st.files), c.files_left);
  }
}

// What /K puts on stable storage, and when: the rebuilt file, the inbound
// directory, and the list of deletions with the netmail directory that
// names it (and the holding directory made for the run) before the first
// move; the holding directory and then the netmail directory after the
// last, before the list goes. Part files are not flushed; they go last. A
// failed flush after the moves is reported and leaves the list for the
// next run, which finds its messages held and removes it.
TEST(FaultyDiskTest, WhatKFlushesAndWhen) {
  for (bool netmail_flushed : {true, false}) {
    SCOPED_TRACE(netmail_flushed ? "flushed" : "flush fails");
    Station st;
    st.SendParts(EncodeParts(RandomBytes(500, 4), "A.BIN", 5), "A");
    {
      FaultyRig rig(st.work, st.env);
      if (!netmail_flushed)
        rig.fs.Fail(FsCall::kFlushDir, 2, "mail", IoError());
      const std::string temporaries = OwnTemporaries();
      auto ours = [&](const std::string& name) {
        if (name.rfind(temporaries.substr(0, temporaries.size() - 1), 0) == 0)
          return std::string("temporary");
        // A held name: the run's time and a number drawn for it.
        if (name.size() == 28 && name[8] == '-' && EndsWith(name, ".MSG"))
          return std::string("held");
        return name;
      };
      std::vector<std::string> order;
      rig.fs.before_each = [&](FsCall call,
                               const std::vector<std::string>& names) {
        const char* what = call == FsCall::kFlush      ? "Flush "
                           : call == FsCall::kFlushDir ? "FlushDir "
                           : call == FsCall::kCreate   ? "Create "
                           : call == FsCall::kRename   ? "Rename "
                           : call == FsCall::kUnlink   ? "Unlink "
                           : call == FsCall::kMakeDir  ? "MakeDir "
                                                       : nullptr;
        // The part files, made in the work directory, are no moment here.
        if (!what ||
            (call == FsCall::kCreate && names[0].rfind("A.UU", 0) == 0))
          return;
        std::string line = what + ours(names[0]);
        if (names.size() > 1) line += " " + ours(names[1]);
        order.push_back(line);
      };
      ASSERT_EQ(rig.Run({"/K"}), netmail_flushed ? 0 : 1);
      std::vector<std::string> want = {
          "MakeDir .kivra-temp",  // the directory of temporaries, which goes
          "Create temporary",
          "Flush temporary",
          "Rename temporary A.BIN",
          "FlushDir files",
          "MakeDir .kivra-held",
          "Create .kivra-deleting.new",
          "Flush .kivra-deleting.new",
          "Rename .kivra-deleting.new .kivra-deleting",
          "FlushDir mail"};
      for (const char* msg : {"1.MSG", "2.MSG", "3.MSG"}) {
        want.push_back(std::string("Rename ") + msg + " held");
      }
      want.push_back("FlushDir .kivra-held");
      want.push_back("FlushDir mail");
      if (netmail_flushed) want.push_back("Unlink .kivra-deleting");
      for (const char* part : {"A.UUA", "A.UUB", "A.UUC"}) {
        want.push_back(std::string("Unlink ") + part);
      }
      EXPECT_EQ(order, want);
      EXPECT_EQ(FileExists(st.mail + "/.kivra-deleting"), !netmail_flushed);
      EXPECT_EQ(ListMail(st.mail),
                netmail_flushed ? std::vector<std::string>{}
                                : std::vector<std::string>{".kivra-deleting"});
      EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), 3u);
    }  // the run is over, and its lock let go
    if (!netmail_flushed) {
      // The next run finishes the list: its messages are held already.
      FaultyRig next(st.work, st.env);
      EXPECT_EQ(next.Run({"/K"}), 0) << next.err;
      EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
      EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), 3u);
    }
  }
}

// A later message of the same part name whose part file cannot be made:
// it stays; the earlier one goes only because set rebuilding read its text.
TEST(FaultyDiskTest, FailedReplacementKeepsTheLaterMessage) {
  Station st;
  MsgFields m = Transfer("X.UUA", EncodeParts("abc", "A.BIN", 10)[0]);
  st.AddMsg("1.MSG", m);
  st.AddMsg("2.MSG", m);
  FaultyRig rig(st.work, st.env);
  // The earlier part file cannot be removed to make way for the later.
  rig.fs.Fail(FsCall::kUnlink, 1, "X.UUA", IoError());
  rig.Run({"/K"});
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"2.MSG"});
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
}

// A list of deletions that another process locks the moment it is made
// cannot be written: the line says why, and nothing is deleted.
TEST(FaultyDiskTest, AListLockedByAnotherProcessSaysWhy) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  FaultyRig rig(st.work, st.env);
  int held = -1;
  rig.fs.Before(FsCall::kLockFile, 1, ".kivra-deleting.new", [&] {
    held = ::open((st.mail + "/.kivra-deleting.new").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  });
  EXPECT_EQ(rig.Run({"/K"}), 1);
  if (held >= 0) ::close(held);
  EXPECT_EQ(rig.err, WithPaths("kivra: cannot write @mail/.kivra-deleting.new: "
                               "Resource temporarily unavailable\n"
                               "kivra: no message was deleted\n",
                               st.Paths()));
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
}

// A message removed by someone else between its last check and its move
// out of the netmail directory is gone as /K wanted: no failure, no line.
TEST(FaultyDiskTest, AMessageRemovedJustBeforeItsDeletionIsNoFailure) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  FaultyRig rig(st.work, st.env);
  rig.fs.Before(FsCall::kRename, 1, "1.MSG",
                [&] { ::unlink((st.mail + "/1.MSG").c_str()); });
  EXPECT_EQ(rig.Run({"/K"}), 0);
  EXPECT_EQ(rig.err, "");
  EXPECT_EQ(rig.out, kBanner +
                         "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                         "Building: C:\\FD\\FILES\\A.BIN\n");
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
}

// A file put in the inbound directory under the set's name in another case
// just before the set is given its name (the sysop's, or another
// program's) is never replaced, nor joined by a second file that differs
// only in case: the set is not published, and /K deletes nothing of it.
TEST(FaultyDiskTest, ANameTakenInAnotherCaseJustBeforePublishingStays) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  FaultyRig rig(st.work, st.env);
  // As the temporary is flushed, just before it is given its name.
  rig.fs.Before(FsCall::kFlush, 1, ".kivra-*",
                [&] { WriteFile(st.files + "/a.bin", "the sysop's"); });
  EXPECT_EQ(rig.Run({"/K"}), 1);
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"a.bin"});
  EXPECT_EQ(ReadFile(st.files + "/a.bin"), "the sysop's");
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(rig.out, kBanner +
                         "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                         "Building: C:\\FD\\FILES\\A.BIN\n"
                         "\aerror writing output file, skippingA.UUA\n"
                         "Not built: C:\\FD\\FILES\\A.BIN\n");
  EXPECT_EQ(rig.err,
            "kivra: cannot write " + st.files + "/a.bin: File exists\n");
}

// The break, pressed at each moment the host looks for one in turn (at each
// of its calls, console writes too) of a run over a whole set and one still
// waiting for a part, with and without /K: the run ends with 255 and "^C",
// no message is deleted unless its file is whole under its name, and no
// temporary file is left: the set in hand is published as far as it was
// written, or with /K removed.
TEST(FaultyDiskTest, BreakAtEveryCall) {
  const std::string data = RandomBytes(500, 5);
  const std::vector<std::string> waiting =
      EncodeParts(RandomBytes(400, 6), "B.BIN", 4);
  auto station = [&](Station& st) {
    st.SendParts(EncodeParts(data, "A.BIN", 5), "A");
    st.SendParts({waiting[0], waiting[1]}, "B", 10);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/K"}, std::vector<std::string>{}}) {
    long looks = 0;
    {
      Station st;
      station(st);
      FaultyRig rig(st.work, st.env);
      ASSERT_EQ(rig.Run(args), 0);
      looks = rig.looks;
    }
    ASSERT_GT(looks, 20);
    for (long n = 1; n <= looks; ++n) {
      SCOPED_TRACE(std::string(args.empty() ? "no /K" : "/K") +
                   ", break at look " + std::to_string(n));
      Station st;
      station(st);
      FaultyRig rig(st.work, st.env);
      rig.break_at_look = n;
      ASSERT_EQ(rig.Run(args), 255);
      EXPECT_NE(rig.out.find("^C\n"), std::string::npos);
      std::vector<std::string> files = ListDir(st.files);
      if (ListMail(st.mail).size() < 5) {
        EXPECT_EQ(ReadFile(st.files + "/A.BIN"), data);
      }
      for (const std::string& f : files) {
        EXPECT_EQ(f.rfind(".kivra-", 0), std::string::npos) << f;
      }
      // Without /K a file whose "Building: " line was shown has its name.
      if (args.empty() &&
          rig.out.find("Building: C:\\FD\\FILES\\B.BIN") != std::string::npos) {
        EXPECT_TRUE(FileExists(st.files + "/B.BIN"));
      }
    }
  }
}

}  // namespace
}  // namespace kivra::testing
