// Runs of kivra-send's code in this process over a host that does what a
// disk will not do on demand: another writer taking a message number, a
// write or a rename failing after the first message, a break in the middle
// of a file.
#include "send/send.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "format/msg_header.h"
#include "send/encoder.h"
#include "send_support.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// What a kill leaves: thrown from a file system call, it passes every
// handler of the program, and the file system that goes with it lets its
// files go as the end of the process would.
struct Killed {};

// Makes the `nth` call of the kind throw, when `nth` is not 0.
void KillAt(FaultyFileSystem& fs, FsCall call, long nth,
            const std::string& name = "") {
  if (nth != 0) fs.Before(call, nth, name, [] { throw Killed{}; });
}

struct SendRun {
  Station st;
  SendCall call{st};
  FaultyFileSystem& fs = call.fs;
  std::string& out = call.out;
  std::string& err = call.err;
  int Run(const std::vector<std::string>& args) { return call.Run(args); }
};

// The files that the station the messages are addressed to rebuilds from
// the messages of `from`, by name, in a /K run that must delete them all.
std::map<std::string, std::string> Rebuilt(const Station& from) {
  Station to;
  to.MakeReceiver();
  CarryMail(from, to);
  RunResult r = to.RunInProcess({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ListMail(to.mail), std::vector<std::string>{}) << r.out;
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(to.files)) {
    files[name] = ReadFile(to.files + "/" + name);
  }
  return files;
}

TEST(SendTest, MessagesAreTheEncodersWithTheTimeOfTheRun) {
  SendRun r;
  std::string data = RandomBytes(30000, 9);
  WriteFile(r.st.work + "/f.bin", data);
  ASSERT_EQ(r.Run({"--to", "1:100/7.2", "--to-name", "Ada", "f.bin"}), 0)
      << r.err;
  send::Envelope e;
  e.from = "Sam Sysop";
  e.to = "Ada";
  e.orig = {1, 100, 1, 0};
  e.dest = {1, 100, 7, 2};
  e.stamp = {2026, 12, 20, 7, 5, 9};
  std::string problem;
  std::vector<send::Message> want =
      send::EncodeFile(e, data, "f.bin", "F00", 0x5f3a0000, &problem);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_TRUE(ReadFile(r.st.mail + "/2.msg") == want[0].bytes);
  EXPECT_TRUE(ReadFile(r.st.mail + "/3.msg") == want[1].bytes);
}

// Another program writes a message while kivra-send runs: its number is
// passed over, and its file is left as it is. The first time the name is
// known taken when the directory is read; the second time only the link
// that never replaces finds it.
TEST(SendTest, ANumberTakenMeanwhileIsPassedOver) {
  SendRun r;
  WriteFile(r.st.work + "/f.bin", RandomBytes(30000, 9));
  // Before the messages are named, and as the second one is.
  r.fs.Before(FsCall::kFlushDir, 1, "",
              [&] { WriteFile(r.st.mail + "/2.MSG", "theirs"); });
  r.fs.Before(FsCall::kLink, 2, "",
              [&] { WriteFile(r.st.mail + "/4.msg", "theirs too"); });
  ASSERT_EQ(r.Run({"--to", "1:100/7", "f.bin"}), 0) << r.err;
  EXPECT_EQ(r.out, "C:\\FD\\MAIL\\3.msg  F00.UUA  " +
                       std::to_string(ReadFile(r.st.mail + "/3.msg").size()) +
                       " bytes\nC:\\FD\\MAIL\\5.msg  F00.UUB  " +
                       std::to_string(ReadFile(r.st.mail + "/5.msg").size()) +
                       " bytes\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(r.st.mail + "/2.MSG"), "theirs");
  EXPECT_EQ(ReadFile(r.st.mail + "/4.msg"), "theirs too");
  EXPECT_EQ(ListMail(r.st.mail),
            (std::vector<std::string>{"2.MSG", "3.msg", "4.msg", "5.msg"}));
}

// A message that cannot be written, or named, takes back the ones written
// for its file before it; the earlier files stay sent.
TEST(SendTest, AFailedSecondMessageTakesBackTheFirst) {
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "rename" : "write");
    SendRun r;
    WriteFile(r.st.mail + "/7.msg", "x");
    WriteFile(r.st.work + "/a", "first");
    WriteFile(r.st.work + "/f.bin", RandomBytes(30000, 9));
    r.fs.Fail(rename ? FsCall::kLink : FsCall::kWrite, 3);
    // A named message is taken back through a name of the program's own:
    // the receiver gives its own aside names back to the messages.
    bool aside = false;
    r.fs.Before(FsCall::kRename, 1, ".kivra-send-gone-*",
                [&] { aside = true; });
    r.fs.Before(FsCall::kRename, 0, ".kivra-gone-*", [] {
      ADD_FAILURE() << "moved aside under the receiver's name";
    });
    EXPECT_EQ(r.Run({"--to", "1:100/7", "a", "f.bin"}), 1);
    EXPECT_EQ(aside, rename);
    EXPECT_EQ(r.out, "C:\\FD\\MAIL\\8.msg  A00.UUA  " +
                         std::to_string(ReadFile(r.st.mail + "/8.msg").size()) +
                         " bytes\n");
    EXPECT_EQ(r.err,
              rename ? "kivra-send: cannot write " + r.st.mail +
                           "/10.msg: No space left on device; f.bin was not "
                           "sent\n"
                     : "kivra-send: cannot write a message in " + r.st.mail +
                           "/: No space left on device; f.bin was not sent\n");
    EXPECT_EQ(ListMail(r.st.mail),
              (std::vector<std::string>{"7.msg", "8.msg"}));
  }
}

// A read of a file to send that fails is never taken for its end, also
// where every byte the file held at its opening was read already.
TEST(SendTest, AFailedReadSendsNothing) {
  long all = 0;  // the reads of the file in a call, the one at its end too
  {
    SendRun r;
    WriteFile(r.st.work + "/f.bin", RandomBytes(100000, 9));
    ASSERT_EQ(r.Run({"--to", "1:100/7", "--dry-run", "f.bin"}), 0);
    all = r.fs.Count(FsCall::kRead, "f.bin");
    ASSERT_GE(all, 3);
  }
  for (long at = 1; at <= all; ++at) {
    SCOPED_TRACE(at);
    SendRun r;
    WriteFile(r.st.work + "/f.bin", RandomBytes(100000, 9));
    r.fs.Fail(FsCall::kRead, at, "f.bin");
    EXPECT_EQ(r.Run({"--to", "1:100/7", "f.bin"}), 1);
    EXPECT_EQ(r.err,
              "kivra-send: cannot read f.bin: No space left on device\n"
              "kivra-send: nothing was sent\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListMail(r.st.mail), std::vector<std::string>{});
  }
}

// Until a message and its directory entry are on stable storage, the file
// is not sent.
TEST(SendTest, AFailedFlushTakesBackTheFile) {
  for (bool dir : {false, true}) {
    SendRun r;
    WriteFile(r.st.work + "/f.bin", RandomBytes(30000, 9));
    r.fs.Fail(dir ? FsCall::kFlushDir : FsCall::kFlush, 0);
    EXPECT_EQ(r.Run({"--to", "1:100/7", "f.bin"}), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string(dir ? "kivra-send: cannot flush "
                              : "kivra-send: cannot write a message in ") +
                  r.st.mail +
                  "/: No space left on device; f.bin was not sent\n"
                  "kivra-send: nothing was sent\n");
    EXPECT_EQ(ListMail(r.st.mail), std::vector<std::string>{});
  }
}

// A file larger than the call keeps in memory is read twice; when the
// second reading differs from the first, nothing of it is sent, the
// volumes already named included, and the files after it are not sent
// either.
TEST(SendTest, AFileChangedWhileItIsReadIsTakenBack) {
  const std::string data = RandomBytes(5 << 20, 9);  // ten volumes
  struct Case {
    std::string what;
    std::size_t at;  // the byte changed
  } cases[] = {
      {"in the second part", 30000},
      {"in the last volume", data.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRun r;
    WriteFile(r.st.work + "/f.bin", data);
    WriteFile(r.st.work + "/g", "next");
    // Once the first reading is done: as the first message is staged.
    r.fs.Before(FsCall::kCreate, 1, "", [&] {
      std::string changed = data;
      changed[c.at] = static_cast<char>(changed[c.at] ^ 1);
      WriteFile(r.st.work + "/f.bin", changed);
    });
    EXPECT_EQ(r.Run({"--to", "1:100/7", "f.bin", "g"}), 1);
    EXPECT_EQ(r.err,
              "kivra-send: f.bin changed while it was read\n"
              "kivra-send: g was not sent either\n"
              "kivra-send: nothing was sent\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ListMail(r.st.mail), std::vector<std::string>{});
    for (const std::string& name : ListDir(r.st.mail)) {
      EXPECT_EQ(name, ".kivra_send_codes");
    }
  }
}

// FAT through FUSE cannot truncate a file: the counter is written in place
// at a fixed width, and each call still takes codes of its own.
TEST(SendTest, TheCounterNeedsNoTruncation) {
  SendRun r;
  r.fs.Fail(FsCall::kTruncate, 0, "", {EPERM, std::strerror(EPERM)});
  WriteFile(r.st.mail + "/.kivra_send_codes", "1295\n");
  WriteFile(r.st.work + "/f", "data");
  for (const char* part : {"FZZ.UUA", "F00.UUA", "F01.UUA"}) {
    r.out.clear();
    ASSERT_EQ(r.Run({"--to", "1:100/7", "f"}), 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("  ") + 2, 7), part);
  }
  EXPECT_EQ(ReadFile(r.st.mail + "/.kivra_send_codes"), "0002\n");
}

// --kill-sent marks every message Kill/Sent, and nothing else about it
// changes; --part-size makes messages no larger than it less 1000 bytes.
TEST(SendTest, KillSentAndPartSize) {
  const std::string data = RandomBytes(40000, 9);  // 25 parts of 4000 bytes
  SendRun plain, kill, small;
  for (SendRun* r : {&plain, &kill, &small}) {
    WriteFile(r->st.work + "/f.bin", data);
  }
  ASSERT_EQ(plain.Run({"--to", "1:100/7", "f.bin"}), 0) << plain.err;
  ASSERT_EQ(kill.Run({"--to", "1:100/7", "--kill-sent", "f.bin"}), 0);
  ASSERT_EQ(small.Run({"--to", "1:100/7", "--part-size=4000", "f.bin"}), 0);
  std::vector<std::string> mail = ListMail(plain.st.mail);
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(ListMail(kill.st.mail), mail);
  for (const std::string& m : mail) {
    std::string a = ReadFile(plain.st.mail + "/" + m);
    std::string b = ReadFile(kill.st.mail + "/" + m);
    ASSERT_EQ(a.size(), b.size());
    const std::size_t attr = format::msg::kAttr;
    EXPECT_EQ(a[attr] & 0x80, 0);
    EXPECT_EQ(b[attr], static_cast<char>(a[attr] | 0x80)) << m;
    b[attr] = a[attr];
    EXPECT_TRUE(a == b) << m;
  }
  // 37 data lines a part: 1665 bytes.
  std::vector<std::string> parts = ListMail(small.st.mail);
  EXPECT_EQ(parts.size(), (data.size() + 1664) / 1665);
  for (const std::string& m : parts) {
    EXPECT_LE(ReadFile(small.st.mail + "/" + m).size(), 3000u) << m;
  }
  EXPECT_TRUE(Rebuilt(small.st) ==
              (std::map<std::string, std::string>{{"f.bin", data}}));
}

TEST(SendTest, ABreakTakesBackTheFileBeingWritten) {
  SendRun r;
  WriteFile(r.st.work + "/a", "first");
  WriteFile(r.st.work + "/f.bin", RandomBytes(50000, 9));
  r.fs.Before(FsCall::kLink, 3, "", [] {
    throw platform::Break{};  // as the host does on a break
  });
  EXPECT_EQ(r.Run({"--to", "1:100/7", "a", "f.bin"}), 255);
  EXPECT_EQ(r.err, "kivra-send: broken off; f.bin was not sent\n");
  EXPECT_EQ(ListMail(r.st.mail), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace kivra::testing

namespace kivra::testing {
namespace {

// A call killed at any moment of sending a file: the next call finishes
// the file from its list, or, killed before the list was whole, leaves no
// message of it. No file is ever left half sent.
TEST(SendTest, AKilledCallsFileIsFinishedByTheNext) {
  const std::string data = RandomBytes(70000, 11);  // four parts
  struct Case {
    std::string what;
    int write, publish;
    int sync_dir;  // the staged entries, the list's, then the numbers'
    int named;     // messages named before the kill
  } cases[] = {
      {"while its second message is written", 2, 0, 0, -1},
      {"before the first rename", 0, 1, 0, 0},
      {"between the first and the second rename", 0, 2, 0, 1},
      {"between the last two renames", 0, 4, 0, 3},
      {"after the last rename", 0, 0, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    WriteFile(st.work + "/f.bin", data);
    WriteFile(st.work + "/g", "next");
    {
      SendCall killed(st);
      KillAt(killed.fs, FsCall::kWrite, c.write);
      KillAt(killed.fs, FsCall::kLink, c.publish);
      KillAt(killed.fs, FsCall::kFlushDir, c.sync_dir);
      EXPECT_THROW(killed.Run({"--to", "1:100/7", "f.bin"}), Killed);
    }
    SendCall next(st);
    ASSERT_EQ(next.Run({"--to", "1:100/7", "g"}), 0) << next.err;
    const std::string& out = next.out;
    const std::string& err = next.err;
    std::string finished;
    for (int k = std::max(c.named, 0); k < 4 && c.named >= 0; ++k) {
      finished += SentLine(st, 2 + k, std::string("F00.UU") + char('A' + k));
    }
    int g = c.named < 0 ? 2 : 6;
    EXPECT_EQ(out, finished + SentLine(st, g, "G01.UUA"));
    EXPECT_EQ(err, c.named >= 0 && c.named < 4
                       ? "kivra-send: finished sending f.bin, which a call "
                         "that was broken off left half sent\n"
                       : "");
    std::map<std::string, std::string> want = {{"g", "next"}};
    if (c.named >= 0) want["f.bin"] = data;
    EXPECT_TRUE(Rebuilt(st) == want);
    for (const std::string& name : ListMail(st.mail)) {
      EXPECT_EQ(name.find(".kivra_send_journal"), std::string::npos) << name;
    }
  }
}

// Volumes listed together are finished together: a call killed among the
// numbers of the first leaves the rest of it and all of the second to the
// next call, which says so for each. Taken back, each is said too.
TEST(SendTest, AKilledCallsVolumesAreFinishedOrTakenBackTogether) {
  const std::string data = RandomBytes(43291, 11);  // 26 messages and 1
  for (bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a staged message changed" : "as they were");
    Station st;
    WriteFile(st.work + "/f.bin", data);
    WriteFile(st.work + "/g", "next");
    {
      SendCall killed(st);
      KillAt(killed.fs, FsCall::kLink, 20);  // 2.msg to 20.msg named
      EXPECT_THROW(killed.Run({"--to", "1:100/7", "--part-size=4000", "f.bin"}),
                   Killed);
    }
    std::string last;  // the staged message of the second volume
    for (const std::string& name : ListMail(st.mail)) {
      if (name.rfind(".kivra-", 0) == 0 && name > last) last = name;
    }
    if (changed) WriteFile(st.mail + "/" + last, "changed");
    SendCall next(st);
    ASSERT_EQ(next.Run({"--to", "1:100/7", "g"}), 0) << next.err;
    const std::string said =
        ", which a call that was broken off left half sent";
    EXPECT_EQ(next.err,
              changed ? "kivra-send: took back F.001" + said +
                            ": one of its staged messages was changed\n"
                            "kivra-send: took back F.002" +
                            said + ": one of its staged messages was changed\n"
                      : "kivra-send: finished sending F.001" + said + "\n" +
                            "kivra-send: finished sending F.002" + said + "\n");
    std::map<std::string, std::string> want = {{"g", "next"}};
    if (!changed) want["f.bin"] = data;  // the volumes joined
    EXPECT_TRUE(Rebuilt(st) == want);
  }
}

// A take-back removes a message only while it is the one that was written:
// a tosser may have sent it meanwhile and written a letter of its own under
// the number.
TEST(SendTest, ATakeBackLeavesWhatATosserDidToAMessage) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a letter under the number" : "sent and gone");
    SendRun r;
    WriteFile(r.st.work + "/f.bin", RandomBytes(50000, 9));  // three parts
    r.fs.Before(FsCall::kLink, 3, "", [&] {
      ::unlink((r.st.mail + "/2.msg").c_str());
      if (replaced) WriteFile(r.st.mail + "/2.msg", "a tosser's letter");
    });
    r.fs.Fail(FsCall::kLink, 3);
    EXPECT_EQ(r.Run({"--to", "1:100/7", "f.bin"}), 1);
    std::string path = r.st.mail + "/2.msg";
    EXPECT_EQ(r.err, "kivra-send: " +
                         (replaced ? "left " + path +
                                         ": it is no longer the message "
                                         "that was written there\n"
                                   : path + " is gone already: a tosser may "
                                            "have sent it\n") +
                         "kivra-send: cannot write " + r.st.mail +
                         "/4.msg: No space left on device; f.bin was not "
                         "sent\nkivra-send: nothing was sent\n");
    EXPECT_EQ(ListMail(r.st.mail), replaced ? std::vector<std::string>{"2.msg"}
                                            : std::vector<std::string>{});
    if (replaced) {
      EXPECT_EQ(ReadFile(path), "a tosser's letter");
    }
  }
}

// A file of a killed call that cannot be finished, because a staged
// message was changed or the call was taking the file back, is taken back
// by the next call: the messages it named go while they are as they were
// written, and nothing else.
TEST(SendTest, AKilledCallsFileIsTakenBackWhenItCannotBeFinished) {
  for (int when : {0, 1, 2}) {
    const bool changed = when == 0;
    SCOPED_TRACE(changed     ? "a staged message changed"
                 : when == 1 ? "killed taking back"
                             : "killed removing a message taken back");
    Station st;
    WriteFile(st.work + "/f.bin", RandomBytes(50000, 9));  // three parts
    WriteFile(st.work + "/g", "next");
    {
      SendCall killed(st);
      if (changed) {
        KillAt(killed.fs, FsCall::kLink, 3);  // 2.msg and 3.msg named
      } else if (when == 1) {
        // Taken back: killed as 2.msg is moved aside to be removed.
        killed.fs.Fail(FsCall::kLink, 3);
        KillAt(killed.fs, FsCall::kRename, 1, "2.msg");
      } else {
        // Killed once 2.msg is aside, as it is removed there.
        killed.fs.Fail(FsCall::kLink, 3);
        KillAt(killed.fs, FsCall::kUnlink, 1, ".kivra-send-gone-2.msg");
      }
      EXPECT_THROW(killed.Run({"--to", "1:100/7", "f.bin"}), Killed);
    }
    // The staged messages under their temporary names, the named ones
    // linked under their numbers too; the last one has no number.
    std::vector<std::string> temps;
    for (const std::string& name : ListMail(st.mail)) {
      if (name.rfind(".kivra-", 0) == 0 &&
          name.rfind(".kivra-send-gone-", 0) != 0) {
        temps.push_back(name);
      }
    }
    ASSERT_EQ(temps.size(), changed ? 3u : 2u);
    ASSERT_TRUE(FileExists(st.mail + "/3.msg"));
    EXPECT_EQ(FileExists(st.mail + "/.kivra-send-gone-2.msg"), when == 2);
    if (changed) {
      WriteFile(st.mail + "/" + temps.back(),
                ReadFile(st.mail + "/" + temps.back()) + "x");
      // The tosser sent 2.msg and wrote a letter under its number.
      ::unlink((st.mail + "/2.msg").c_str());
      WriteFile(st.mail + "/2.msg", "a tosser's letter");
    }
    SendCall next(st);
    ASSERT_EQ(next.Run({"--to", "1:100/7", "g"}), 0) << next.err;
    const std::string& out = next.out;
    const std::string& err = next.err;
    EXPECT_EQ(out, SentLine(st, 4, "G01.UUA"));
    EXPECT_EQ(err, std::string("kivra-send: took back f.bin, which a call "
                               "that was broken off left half sent: ") +
                       (changed ? "one of its staged messages was changed\n"
                                : "it was being taken back\n"));
    // The changed message is not taken back by the list; no call holds its
    // lock, so it goes as a temporary of a dead call.
    std::vector<std::string> want = {"4.msg"};
    if (changed) want = {"2.msg", "4.msg"};
    EXPECT_EQ(ListMail(st.mail), want);
    if (changed) {
      EXPECT_EQ(ReadFile(st.mail + "/2.msg"), "a tosser's letter");
    }
  }
}

}  // namespace
}  // namespace kivra::testing
