// A power cut at every call of a run that changes the disk, each way the
// disk may then be found, and a clean /K run after it. Whatever the cut took
// away, no message is lost: every message that is gone has its file in the
// inbound directory whole, as it was sent, and the run after the cut rebuilds
// what can be rebuilt and deletes every message of it, leaving none behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "faulty_rig.h"
#include "stable_storage.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

const std::string kHidden = ".kivra-gone-";

// A station of three sets: C.BIN in 1.MSG to 3.MSG, whole; a set that
// mixes part a of X.BIN (4.MSG) with part b of Y.BIN (5.MSG), both files
// still in flight; and Z.BIN, waiting for its third part (6.MSG, 7.MSG).
struct Mail {
  std::string whole = RandomBytes(250, 31);
  std::map<std::string, std::string> sent;  // netmail name -> bytes
  std::vector<std::string> whole_set = {"1.MSG", "2.MSG", "3.MSG"};

  void Send(Station& st) {
    std::vector<std::string> c = EncodeParts(whole, "C.BIN", 3, "\r\n", "C");
    std::vector<std::string> x =
        EncodeParts(RandomBytes(120, 32), "X.BIN", 3, "\r\n", "X");
    std::vector<std::string> y =
        EncodeParts(RandomBytes(120, 33), "Y.BIN", 3, "\r\n", "Y");
    std::vector<std::string> z =
        EncodeParts(RandomBytes(250, 34), "Z.BIN", 3, "\r\n", "Z");
    ASSERT_EQ(c.size(), 3u);
    ASSERT_EQ(x.size(), 2u);
    ASSERT_EQ(y.size(), 2u);
    ASSERT_EQ(z.size(), 3u);
    st.SendParts(c, "C", 1);
    st.SendParts({x[0]}, "X", 4);
    st.AddMsg("5.MSG", Transfer("Y.UUB", y[1]));
    st.SendParts({z[0], z[1]}, "Z", 6);
    for (const std::string& n : ListMail(st.mail))
      sent[n] = ReadFile(st.mail + "/" + n);
  }
};

const std::string kHeld = "/.kivra-held";

// The holding directory is made before the watch begins, as an earlier
// run made it: the watch follows the files of directories it knows.
std::vector<std::string> Watched(const Station& st) {
  if (!FileExists(st.mail + kHeld)) ::mkdir((st.mail + kHeld).c_str(), 0700);
  return {st.mail, st.mail + kHeld, st.files, st.work};
}

// Whether a file of the holding directory holds `bytes`.
bool Held(const Station& st, const std::string& bytes) {
  for (const std::string& n : ListDir(st.mail + kHeld)) {
    if (ReadFile(st.mail + kHeld + "/" + n) == bytes) return true;
  }
  return false;
}

// The machine stops: thrown from a file system call, it passes every
// handler of the program, which touches the disk no more.
struct Cut {};

// The program's code over the real host in the station's work directory,
// cut before its `cut_at`-th file system call that changes the disk or
// flushes (0: never); -1 when it was cut. The calls it made in `*calls`.
int RunCut(Station& st, const std::vector<std::string>& args, long cut_at,
           long* calls, std::string* console) {
  FaultyRig rig(st.work, st.env);
  long made = 0;
  rig.fs.before_each = [&](FsCall c, const std::vector<std::string>& names) {
    if (!Changes(c)) return;
    // Not between a deletion's move aside and its unlink: a disk may then
    // keep both names of the one message, and the watcher puts each name
    // back as a file of its own, which no disk does. The next run drops the
    // private name of such a file (Rules.WhatANameSetAsideBecomes).
    if (c == FsCall::kUnlink && names[0].rfind(kHidden, 0) == 0) return;
    if (++made == cut_at) throw Cut{};
  };
  int code = -1;
  try {
    code = rig.Run(args);
  } catch (const Cut&) {
  }
  *console += rig.out + rig.err;
  if (calls) *calls = made;
  return code;
}

// How a run over the station ends when nothing cuts it: under /K, X.UUA
// and the stranger's Y.UUB reach an end line as one set, which a person
// must look at.
int ExitOf(const std::vector<std::string>& args) {
  return args.empty() ? 0 : 1;
}

bool WholeFileIn(const std::string& dir, const std::string& data) {
  for (const std::string& n : ListDir(dir)) {
    struct stat st;
    std::string path = dir + "/" + n;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ReadFile(path) == data) {
      return true;
    }
  }
  return false;
}

// What is wrong with the station; empty when nothing is. A message is there
// unaltered under its name (or, before the next run gives it back, under
// the private name of a deletion cut short), or it is of C.BIN and C.BIN is
// whole in the inbound directory. `finished`: after a run that was not cut,
// every message of C.BIN is gone and nothing of the program's own is left.
std::string Problems(const Station& st, const Mail& mail, bool finished) {
  std::string out;
  bool whole = WholeFileIn(st.files, mail.whole);
  for (const auto& [name, bytes] : mail.sent) {
    bool of_whole_set = std::find(mail.whole_set.begin(), mail.whole_set.end(),
                                  name) != mail.whole_set.end();
    std::string path = st.mail + "/" + name;
    if (!FileExists(path) && !finished) path = st.mail + "/" + kHidden + name;
    if (FileExists(path)) {
      if (ReadFile(path) != bytes) out += name + " was altered\n";
      if (finished && of_whole_set) out += name + " was left behind\n";
    } else if (!of_whole_set) {
      out += name + " was lost\n";
    } else if (!whole) {
      out += name + " is gone, C.BIN is not whole\n";
    } else if (!Held(st, bytes) && FileExists(st.mail + kHeld)) {
      out += name + " is gone, and not held\n";
    }
  }
  if (finished) {
    for (const std::string& dir : Watched(st)) {
      for (const std::string& n : ListDir(dir)) {
        if (n.rfind(".kivra-", 0) == 0 && dir + "/" + n != st.mail + kHeld)
          out += dir + "/" + n + " was left\n";
      }
    }
  }
  return out;
}

std::string Show(const DiskImage& image) {
  std::string s;
  for (const auto& [dir, files] : image.dirs) {
    for (const auto& [name, f] : files) {
      s += "  " + dir + "/" + name + " (" + std::to_string(f.bytes.size()) +
           " bytes)\n";
    }
  }
  return s;
}

using Tried =
    std::set<std::map<std::string, std::map<std::string, DiskImage::File>>>;

// A run with `args` from the disk `start`, cut before each call that
// changes the disk in turn and once after its last; each way the disk may then
// be found, not in `tried` yet, is checked, then a clean /K run, and checked
// again. Tells the first problem; empty when there is none.
std::string CutEverywhere(Station& st, const Mail& mail, const DiskImage& start,
                          const std::vector<std::string>& args, Tried* tried) {
  const std::string how = args.empty() ? "without /K" : "with /K";
  long calls = 0;
  {
    Restore(start);
    StableStorage disk(Watched(st));
    std::string console;
    int code = RunCut(st, args, 0, &calls, &console);
    if (code != ExitOf(args))
      return how + ": the run ended with " + std::to_string(code) + "\n" +
             console;
    if (!args.empty() && !Problems(st, mail, true).empty())
      return how + ", not cut:\n" + Problems(st, mail, true) + console;
  }
  for (long at = 1; at <= calls + 1; ++at) {
    Restore(start);
    std::string console;
    std::vector<DiskImage> images;
    {
      StableStorage disk(Watched(st));
      RunCut(st, args, at, nullptr, &console);
      images = disk.AfterCut();
    }
    for (const DiskImage& image : images) {
      if (!tried->insert(image.dirs).second) continue;
      Restore(image);
      std::string problems = Problems(st, mail, false);
      std::string rerun;
      if (problems.empty()) {
        StableStorage disk(Watched(st));
        int code = RunCut(st, {"/K"}, 0, nullptr, &rerun);
        problems = Problems(st, mail, true);
        if (code != ExitOf({"/K"}))
          problems += "the next run ended with " + std::to_string(code) + "\n";
        if (!problems.empty()) problems = "after the next run:\n" + problems;
      } else {
        problems = "after the cut:\n" + problems;
      }
      if (!problems.empty()) {
        return how + ", cut before call " + std::to_string(at) + " of " +
               std::to_string(calls) + ", " + image.what + "; " + problems +
               "the disk after the cut:\n" + Show(image) +
               "the run that was cut:\n" + console + "the next run:\n" + rerun;
      }
    }
  }
  return {};
}

// A /K run and a run without /K over the sent station, each followed by a
// /K run; and the same from the disk that a /K run killed after its first
// deletion leaves, where the run finishes the deletions of the list. The
// runs are safe only with every flush they make: the rebuilt file's, the
// inbound directory's, the list's own, and the netmail directory's after
// the deletions, before the list goes.
TEST(CrashTest, PowerCutAtEveryCallLosesNoMessage) {
  Station st;
  Mail mail;
  mail.Send(st);
  DiskImage sent;
  {
    StableStorage disk(Watched(st));
    sent = disk.AfterCut().front();
  }
  DiskImage killed;
  {
    StableStorage disk(Watched(st));
    FaultyRig rig(st.work, st.env);
    // Killed as its second deletion begins, by moving 2.MSG aside.
    rig.fs.Before(FsCall::kRename, 1, "2.MSG", [] { throw Cut{}; });
    EXPECT_THROW(rig.Run({"/K"}), Cut);
    // This program's fsync() stands in front of the C library's.
    ASSERT_GT(disk.flushes(), 0) << "the flushes were not seen";
    for (DiskImage& image : disk.AfterCut()) {
      if (image.what == "every change kept") killed = image;
    }
  }
  ASSERT_EQ(killed.dirs.at(st.mail).count("1.MSG"), 0u);
  ASSERT_EQ(killed.dirs.at(st.mail).count("2.MSG"), 1u);
  // Many cuts leave the disk alike; each way is tried once.
  Tried tried;
  for (const DiskImage* start : {&sent, &killed}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/K"}, std::vector<std::string>{}}) {
      std::string problem = CutEverywhere(st, mail, *start, args, &tried);
      if (!problem.empty()) {
        ADD_FAILURE() << (start == &sent ? "from the sent station, "
                                         : "after a kill among deletions, ")
                      << problem;
        return;
      }
    }
  }
}

}  // namespace
}  // namespace kivra::testing
