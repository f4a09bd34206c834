// Runs of kivra-send's code in this process over a host that does what a
// disk will not do on demand: another writer taking a message number, a
// write or a rename failing after the first message, a break in the middle
// of a file.
#include "send/send.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "send/encoder.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// The real sending host with a fixed clock and the faults a test asks for.
class TestSender : public platform::SenderHost {
 public:
  TestSender(const Station& st, std::string* out, std::string* err)
      : SenderHost(Captured(st.work, out, err, st.env)) {}

  platform::LocalTime Now() override {
    return {2026, 12, 20, 7, 5, 9, 0x5f3a0000};
  }
  bool Publish(const platform::Pending& p, const std::string& path) override {
    ++publishes;
    if (before_publish) before_publish(publishes);
    if (publishes == fail_publish) {
      failed_ = true;
      return false;
    }
    return SenderHost::Publish(p, path);
  }
  bool WriteFile(platform::File f, const char* d, std::size_t n) override {
    if (++writes == fail_write) {
      failed_ = true;
      return false;
    }
    return SenderHost::WriteFile(f, d, n);
  }
  bool Sync(platform::File f) override {
    if (fail_sync) {
      failed_ = true;
      return false;
    }
    return SenderHost::Sync(f);
  }
  bool SyncDir(const std::string& dir) override {
    if (fail_sync_dir) {
      failed_ = true;
      return false;
    }
    return SenderHost::SyncDir(dir);
  }
  std::string Reason() override {
    return failed_ ? std::strerror(ENOSPC) : SenderHost::Reason();
  }

  int publishes = 0, writes = 0, fail_write = 0, fail_publish = 0;
  bool fail_sync = false, fail_sync_dir = false;
  std::function<void(int)> before_publish;

 private:
  bool failed_ = false;
};

struct SendRun {
  Station st;
  std::string out, err;
  TestSender host{st, &out, &err};
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"kivra-send"};
    argv.insert(argv.end(), args.begin(), args.end());
    return send::Run(host, argv);
  }
};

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
// known taken when the directory is read; the second time only the rename
// that never replaces finds it.
TEST(SendTest, ANumberTakenMeanwhileIsPassedOver) {
  SendRun r;
  WriteFile(r.st.work + "/f.bin", RandomBytes(30000, 9));
  r.host.before_publish = [&](int n) {
    if (n == 1) WriteFile(r.st.mail + "/2.MSG", "theirs");
    if (n == 3) WriteFile(r.st.mail + "/4.msg", "theirs too");
  };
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
    (rename ? r.host.fail_publish : r.host.fail_write) = 3;
    EXPECT_EQ(r.Run({"--to", "1:100/7", "a", "f.bin"}), 1);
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

// Until a message and its directory entry are on stable storage, the file
// is not sent.
TEST(SendTest, AFailedFlushTakesBackTheFile) {
  for (bool dir : {false, true}) {
    SendRun r;
    WriteFile(r.st.work + "/f.bin", RandomBytes(30000, 9));
    (dir ? r.host.fail_sync_dir : r.host.fail_sync) = true;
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

TEST(SendTest, ABreakTakesBackTheFileBeingWritten) {
  SendRun r;
  WriteFile(r.st.work + "/a", "first");
  WriteFile(r.st.work + "/f.bin", RandomBytes(50000, 9));
  r.host.before_publish = [](int n) {
    if (n == 3) throw platform::Break{};  // as the host does on a break
  };
  EXPECT_EQ(r.Run({"--to", "1:100/7", "a", "f.bin"}), 255);
  EXPECT_EQ(r.err, "kivra-send: broken off; f.bin was not sent\n");
  EXPECT_EQ(ListMail(r.st.mail), std::vector<std::string>{"2.msg"});
}

}  // namespace
}  // namespace kivra::testing
