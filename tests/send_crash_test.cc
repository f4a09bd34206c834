// A power cut at every file system call of kivra-send, each way the netmail
// directory may then be found, and the next call after it. Whatever the cut
// took away, a file is never left half sent: after the next call the
// directory holds all of its messages, each whole and once, or none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "send_support.h"
#include "stable_storage.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// The machine stops: thrown from a file system call, it passes every
// handler.
struct Cut {};

// One call sending `file`, stopped before its `at`-th file system call
// that changes the disk or flushes (0: never); true when it was not. The
// calls it made in `*calls`.
bool SendCut(Station& st, const std::vector<std::string>& args, long at,
             long* calls, std::string* err) {
  SendCall call(st);
  long made = 0;
  call.fs.before_each = [&](FsCall c, const std::vector<std::string>&) {
    if (Changes(c) && ++made == at) throw Cut{};
  };
  bool whole = true;
  try {
    std::vector<std::string> argv = {"--to", "1:100/7"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(call.Run(argv), 0) << call.err;
  } catch (const Cut&) {
    whole = false;
  }
  *err = call.err;
  if (calls) *calls = made;
  return whole;
}

// The messages of the netmail directory, by name.
std::map<std::string, std::string> Messages(const Station& st) {
  std::map<std::string, std::string> m;
  for (const std::string& name : ListMail(st.mail)) {
    if (name[0] != '.') m[name] = ReadFile(st.mail + "/" + name);
  }
  return m;
}

// What is wrong after the call that follows a cut; empty when nothing is.
// The messages of f.bin are all there, each once, or none is; every other
// message is g's; nothing of the program's own is left but its counter.
std::string Problems(const Station& st,
                     const std::set<std::string>& f_messages) {
  std::string out;
  std::multiset<std::string> seen;
  for (const auto& [name, bytes] : Messages(st)) {
    if (f_messages.count(bytes)) {
      seen.insert(bytes);
    } else if (bytes.find("TARVEX v1 G") == std::string::npos) {
      out += name + " is neither a message of f.bin nor g's (" +
             std::to_string(bytes.size()) + " bytes)\n";
    }
  }
  if (!seen.empty() && seen != std::multiset<std::string>(f_messages.begin(),
                                                          f_messages.end())) {
    out += "f.bin is half sent: " + std::to_string(seen.size()) + " of " +
           std::to_string(f_messages.size()) + " messages\n";
  }
  for (const std::string& name : ListMail(st.mail)) {
    if (name[0] == '.') out += name + " was left\n";
  }
  return out;
}

// The files sent: one set of three parts, and two volumes in messages of
// the least size (26 and 1), listed together.
struct Sent {
  const char* what;
  std::size_t size;
  std::vector<std::string> args;  // before the file's name
  std::size_t messages;
};

// Cut before each file system call that changes the disk, of a call that
// sends f.bin; each way the netmail directory may then be found, and the
// next call. The call is safe only with every flush it makes: the staged
// messages' and the list's, the directory's before the first rename and
// after the last.
TEST(SendCrashTest, PowerCutAtEveryCallLeavesNoFileHalfSent) {
  const Sent files[] = {
      {"one set", 50000, {}, 3},
      {"two volumes", 43291, {"--part-size=4000"}, 27},
  };
  for (const Sent& f : files) {
    SCOPED_TRACE(f.what);
    Station st;
    WriteFile(st.work + "/f.bin", RandomBytes(f.size, 9));
    WriteFile(st.work + "/g", "next");
    std::vector<std::string> send_f = f.args;
    send_f.push_back("f.bin");
    DiskImage start;
    {
      StableStorage disk({st.mail});
      start = disk.AfterCut().front();
    }
    long calls = 0;
    std::set<std::string> f_messages;
    {
      StableStorage disk({st.mail});
      std::string err;
      ASSERT_TRUE(SendCut(st, send_f, 0, &calls, &err));
      ASSERT_GT(disk.flushes(), 0) << "the flushes were not seen";
      for (const auto& [name, bytes] : Messages(st)) f_messages.insert(bytes);
    }
    ASSERT_EQ(f_messages.size(), f.messages);
    std::set<std::map<std::string, std::map<std::string, DiskImage::File>>>
        tried;
    for (long at = 1; at <= calls + 1; ++at) {
      Restore(start);
      std::vector<DiskImage> images;
      std::string cut_err;
      {
        StableStorage disk({st.mail});
        SendCut(st, send_f, at, nullptr, &cut_err);
        images = disk.AfterCut();
      }
      for (const DiskImage& image : images) {
        if (!tried.insert(image.dirs).second) continue;
        Restore(image);
        std::string err;
        ASSERT_TRUE(SendCut(st, {"g"}, 0, nullptr, &err));
        std::string problems = Problems(st, f_messages);
        if (!problems.empty()) {
          ADD_FAILURE() << "cut before call " << at << " of " << calls << ", "
                        << image.what << ":\n"
                        << problems << "the next call said:\n"
                        << err;
          return;
        }
      }
    }
  }
}

// The list gets its name before the directory is flushed, so the entries
// of its staged messages and its own reach the disk in whatever order the
// file system writes them: a file system that does not write a new file's
// entry with the file's flush (FAT among them) may keep the list's name
// and lose a staged message's. The next call must then take the file back,
// not send it with a message missing.
TEST(SendCrashTest, ListKeptWithoutAStagedMessageSendsNoHalfFile) {
  const Sent files[] = {
      {"one set", 50000, {}, 3},
      {"two volumes", 43291, {"--part-size=4000"}, 27},
  };
  for (const Sent& f : files) {
    SCOPED_TRACE(f.what);
    std::vector<std::string> send_f = f.args;
    send_f.push_back("f.bin");
    std::set<std::string> f_messages;
    {
      Station whole;
      WriteFile(whole.work + "/f.bin", RandomBytes(f.size, 9));
      std::string err;
      ASSERT_TRUE(SendCut(whole, send_f, 0, nullptr, &err));
      for (const auto& [name, bytes] : Messages(whole)) {
        f_messages.insert(bytes);
      }
    }
    ASSERT_EQ(f_messages.size(), f.messages);
    Station st;
    WriteFile(st.work + "/f.bin", RandomBytes(f.size, 9));
    WriteFile(st.work + "/g", "next");
    bool listed = false, cut = false;
    // Entries made since the directory's last flush.
    std::set<std::string> unflushed;
    {
      SendCall call(st);
      call.fs.before_each = [&](FsCall c, const std::vector<std::string>& n) {
        if (c == FsCall::kCreate && !n.empty()) {
          unflushed.insert(n[0]);
        } else if (c == FsCall::kRename && n.size() == 2 &&
                   n[1].rfind(".kivra_send_journal-", 0) == 0) {
          listed = true;
          unflushed.erase(n[0]);
        } else if (c == FsCall::kFlushDir && listed) {
          throw Cut{};
        } else if (c == FsCall::kFlushDir) {
          unflushed.clear();
        }
      };
      std::vector<std::string> argv = {"--to", "1:100/7"};
      argv.insert(argv.end(), send_f.begin(), send_f.end());
      try {
        call.Run(argv);
      } catch (const Cut&) {
        cut = true;
      }
    }
    ASSERT_TRUE(cut) << "no directory flush after the list got its name";
    // The cut keeps the list's entry and loses one staged message's that
    // no flush of the directory wrote yet.
    for (const std::string& name : unflushed) {
      if (name.rfind(".kivra-", 0) != 0) continue;
      ASSERT_EQ(::unlink((st.mail + "/" + name).c_str()), 0);
      break;
    }
    std::string err;
    ASSERT_TRUE(SendCut(st, {"g"}, 0, nullptr, &err));
    EXPECT_EQ(Problems(st, f_messages), "") << "the next call said:\n" << err;
  }
}

// A call killed among the numbers leaves a list; the next call that
// cannot open one of its staged messages (too many files open: a list
// holds up to eight volumes' messages, each opened again) must not take
// back the others and leave that one under its number, saying it took the
// file back: the file would go out half. It leaves the list whole, says
// why, fails, and a later call that can open them finishes the file.
TEST(SendCrashTest, StagedMessageThatCannotBeOpenedIsNotLeftNumbered) {
  std::set<std::string> f_messages;
  {
    Station whole;
    WriteFile(whole.work + "/f.bin", RandomBytes(50000, 9));
    std::string err;
    ASSERT_TRUE(SendCut(whole, {"f.bin"}, 0, nullptr, &err));
    for (const auto& [name, bytes] : Messages(whole)) f_messages.insert(bytes);
  }
  ASSERT_EQ(f_messages.size(), 3u);
  Station st;
  WriteFile(st.work + "/f.bin", RandomBytes(50000, 9));
  WriteFile(st.work + "/g", "next");
  {
    SendCall call(st);
    long links = 0;
    call.fs.before_each = [&](FsCall c, const std::vector<std::string>&) {
      if (c == FsCall::kLink && ++links == 2) throw Cut{};
    };
    EXPECT_THROW(call.Run({"--to", "1:100/7", "f.bin"}), Cut);
  }
  ASSERT_EQ(Messages(st).size(), 1u) << "the first message has its number";
  {
    SendCall next(st);
    // The first staged message, the one with a number, cannot be opened.
    next.fs.Fail(FsCall::kOpen, 1, ".kivra-*", {EMFILE, std::strerror(EMFILE)});
    EXPECT_EQ(next.Run({"--to", "1:100/7", "g"}), 1) << next.err;
    EXPECT_NE(next.err.find("kivra-send: cannot open " + st.mail + "/.kivra-"),
              std::string::npos)
        << next.err;
    EXPECT_NE(next.err.find(": Too many open files; f.bin, which a call that "
                            "was broken off left half sent, is left for a "
                            "later call\n"),
              std::string::npos)
        << next.err;
    EXPECT_EQ(next.err.find("took back"), std::string::npos) << next.err;
  }
  std::string err;
  ASSERT_TRUE(SendCut(st, {"g"}, 0, nullptr, &err));
  EXPECT_NE(err.find("finished sending f.bin"), std::string::npos) << err;
  EXPECT_EQ(Problems(st, f_messages), "") << "the last call said:\n" << err;
}

}  // namespace
}  // namespace kivra::testing
