// Runs of the program's code over a host that fails the calls a test
// names, for the failures a real disk will not produce on demand.
#include <gtest/gtest.h>

#include <functional>

#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// Forwards every call to the real host, failing those `fail` picks out.
class FaultyHost : public platform::Host {
 public:
  using File = platform::File;
  FaultyHost(platform::Host& real, std::function<bool(const std::string&)> fail)
      : real_(real), fail_(std::move(fail)) {}

  void Write(std::string_view t) override { real_.Write(t); }
  void WriteName(std::string_view t) override { real_.WriteName(t); }
  void Diag(std::string_view t) override { real_.Diag(t); }
  void Finish() override { real_.Finish(); }
  std::optional<std::string> GetEnv(const std::string& n) override {
    return real_.GetEnv(n);
  }
  void InferDrive(const std::string& fd, const std::string& sp) override {
    real_.InferDrive(fd, sp);
  }
  std::string HostPath(const std::string& p) override {
    return real_.HostPath(p);
  }
  File OpenFound(const platform::FoundFile& f) override {
    return fail_("OpenFound " + f.name) ? platform::kNoFile
                                        : real_.OpenFound(f);
  }
  std::optional<std::uint64_t> SharedSize(File f) override {
    return real_.SharedSize(f);
  }
  File OpenRead(const std::string& p) override {
    return fail_("OpenRead " + p) ? platform::kNoFile : real_.OpenRead(p);
  }
  File CreateReplacing(const std::string& p) override {
    return fail_("CreateReplacing " + p) ? platform::kNoFile
                                         : real_.CreateReplacing(p);
  }
  File CreateNew(const std::string& p) override {
    return fail_("CreateNew " + p) ? platform::kNoFile : real_.CreateNew(p);
  }
  bool Exists(const std::string& p) override { return real_.Exists(p); }
  std::size_t Read(File f, char* d, std::size_t n) override {
    return real_.Read(f, d, n);
  }
  bool WriteFile(File f, const char* d, std::size_t n) override {
    return !fail_("WriteFile") && real_.WriteFile(f, d, n);
  }
  bool Sync(File f) override { return !fail_("Sync") && real_.Sync(f); }
  bool Close(File f) override {
    bool ok = real_.Close(f);
    return !fail_("Close") && ok;
  }
  bool Delete(const std::string& p) override {
    deleted_tries.push_back(p);
    return !fail_("Delete " + p) && real_.Delete(p);
  }
  std::optional<std::vector<platform::FoundFile>> Search(
      const std::string& d, std::string_view s) override {
    return real_.Search(d, s);
  }

  std::vector<std::string> deleted_tries;

 private:
  platform::Host& real_;
  std::function<bool(const std::string&)> fail_;
};

struct FaultRun {
  Station st;
  std::string out, err;
  int code = -1;
  std::vector<std::string> deleted_tries;

  void Run(const std::vector<std::string>& args,
           std::function<bool(const std::string&)> fail) {
    out.clear();
    {
      platform::PosixHost real(Captured(st.work, &out, &err, st.env));
      FaultyHost host(real, std::move(fail));
      std::vector<std::string> argv = {"kivra"};
      argv.insert(argv.end(), args.begin(), args.end());
      code = run::Run(host, argv);
      deleted_tries = host.deleted_tries;
    }
  }
};

const char kBanner[] =
    "KIVRA version 1.0\nExtracts TARVEX encoded files from Front Door netmail\n"
    "Free software under the MIT license\n\n";

TEST(FaultyHostTest, FailedFlushKeepsTheMessage) {
  FaultRun f;
  f.st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  f.Run({"/K"}, [](const std::string& call) { return call == "Sync"; });
  EXPECT_EQ(f.code, 0);
  EXPECT_TRUE(FileExists(f.st.mail + "/1.MSG"));
  EXPECT_TRUE(f.deleted_tries.empty());
}

TEST(FaultyHostTest, FailedDeletionIsNotReported) {
  FaultRun f;
  f.st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  f.Run({"/K"},
        [](const std::string& call) { return call.rfind("Delete", 0) == 0; });
  EXPECT_EQ(f.code, 0);
  EXPECT_EQ(f.out, std::string(kBanner) +
                       "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                       "Building: C:\\FD\\FILES\\A.BIN\n");
  EXPECT_EQ(f.deleted_tries.size(), 1u);
  EXPECT_TRUE(FileExists(f.st.mail + "/1.MSG"));
}

TEST(FaultyHostTest, FailedOpensAndCreates) {
  FaultRun f;
  std::vector<std::string> parts = EncodeParts(RandomBytes(500, 4), "A.BIN", 5);
  ASSERT_EQ(parts.size(), 3u);
  f.st.SendParts(parts, "A");
  // The second message does not open; the third part file does not.
  f.Run({"/K"}, [](const std::string& call) {
    return call == "OpenFound 2.MSG" || call == "OpenRead A.UUC";
  });
  EXPECT_EQ(f.out, std::string(kBanner) +
                       "Checking: 1.MSG  contains A.UUA\n"
                       "Checking: 2.MSG\n"
                       "Checking: 3.MSG  contains A.UUC\n"
                       "Checking: \n"
                       "Building: C:\\FD\\FILES\\A.BIN\n"
                       "\atable bad, skipping file A.UUC\n");
  EXPECT_EQ(ListDir(f.st.mail), std::vector<std::string>{"2.MSG"});
  // A part file that cannot be created: nothing listed, the message kept.
  FaultRun g;
  g.st.SendParts(parts, "B");
  g.Run({"/K"}, [](const std::string& call) {
    return call.rfind("CreateReplacing", 0) == 0 ||
           call.rfind("CreateNew", 0) == 0;
  });
  EXPECT_EQ(g.out, std::string(kBanner) +
                       "Checking: 1.MSG  contains B.UUA\n"
                       "Checking: 2.MSG  contains B.UUB\n"
                       "Checking: 3.MSG  contains B.UUC\n"
                       "Checking: \n");
  EXPECT_EQ(ListDir(g.st.mail).size(), 3u);
}

// A later message of the same part name whose part file cannot be made:
// the earlier message is kept, since its part file may be gone too.
TEST(FaultyHostTest, FailedReplacementKeepsTheEarlierMessage) {
  FaultRun f;
  std::string part = EncodeParts("abc", "A.BIN", 10)[0];
  MsgFields m;
  m.subject = "TARVEX v1 X.UUA";
  m.body = TransferBody(part);
  f.st.AddMsg("1.MSG", m);
  f.st.AddMsg("2.MSG", m);
  int creates = 0;
  f.Run({"/K"}, [&](const std::string& call) {
    return call.rfind("CreateReplacing", 0) == 0 && ++creates == 2;
  });
  EXPECT_EQ(ListDir(f.st.mail), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

TEST(FaultyHostTest, OutputThatCannotBeCreatedOrClosed) {
  FaultRun f;
  f.st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  f.Run({}, [](const std::string& call) {
    return call.rfind("CreateNew", 0) == 0;
  });
  EXPECT_EQ(f.out, std::string(kBanner) +
                       "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                       "Building: C:\\FD\\FILES\\A.BIN\n"
                       "\aerror creating output file, skippingA.UUA\n");
  bool decoding = false;
  FaultRun g;
  g.st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  // The close that ends the set reports what a late write error would.
  g.Run({}, [&](const std::string& call) {
    if (call.rfind("CreateNew", 0) == 0) decoding = true;
    return decoding && call == "Close" && !(decoding = false);
  });
  EXPECT_EQ(g.out, std::string(kBanner) +
                       "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                       "Building: C:\\FD\\FILES\\A.BIN\n"
                       "\aerror writing output file, skippingA.UUA\n");
}

}  // namespace
}  // namespace kivra::testing
