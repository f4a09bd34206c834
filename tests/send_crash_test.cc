// A power cut at every host call of kivra-send, each way the netmail
// directory may then be found, and the next call after it. Whatever the cut
// took away, a file is never left half sent: after the next call the
// directory holds all of its messages, each whole and once, or none.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "crash_host.h"
#include "platform/sender_host.h"
#include "send/send.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// The machine stops: thrown from a host call, it passes every handler.
struct Cut {};

// The sending host with a fixed clock, stopped before its `at`-th call
// that changes the disk or flushes (0: never). Counts those calls.
class CutSender : public platform::SenderHost {
 public:
  CutSender(const Station& st, std::string* out, std::string* err, long at)
      : SenderHost(Captured(st.work, out, err, st.env)), at_(at) {}
  long calls() const { return calls_; }

  platform::LocalTime Now() override {
    return {2026, 12, 20, 7, 5, 9, 0x5f3a0000};
  }
  std::optional<platform::Pending> CreateTemporary(
      const std::string& p, platform::HostError* e) override {
    Step();
    return SenderHost::CreateTemporary(p, e);
  }
  bool WriteFile(platform::File f, const char* d, std::size_t n,
                 platform::HostError* e) override {
    Step();
    return SenderHost::WriteFile(f, d, n, e);
  }
  bool StartSync(platform::File f, platform::HostError* r) override {
    Step();
    return SenderHost::StartSync(f, r);
  }
  bool Sync(platform::File f, platform::HostError* e) override {
    Step();
    return SenderHost::Sync(f, e);
  }
  bool SyncDir(const std::string& d, platform::HostError* e) override {
    Step();
    return SenderHost::SyncDir(d, e);
  }
  bool Link(const platform::Pending& p, const std::string& d,
            platform::HostError* e) override {
    Step();
    return SenderHost::Link(p, d, e);
  }
  bool Discard(const platform::Pending& p, platform::HostError* e) override {
    Step();
    return SenderHost::Discard(p, e);
  }
  bool DeleteFound(const platform::FoundFile& f, const platform::FileId& id,
                   platform::HostError* e) override {
    Step();
    return SenderHost::DeleteFound(f, id, e);
  }
  bool RemoveUnheld(const std::string& d, const std::string& n,
                    platform::HostError* e) override {
    Step();
    return SenderHost::RemoveUnheld(d, n, e);
  }
  std::optional<std::uint64_t> TakeNumbers(const std::string& d,
                                           const std::string& n,
                                           std::uint64_t count,
                                           std::uint64_t wrap,
                                           platform::HostError* r) override {
    Step();
    return SenderHost::TakeNumbers(d, n, count, wrap, r);
  }
  std::optional<platform::HeldFile> WriteHeld(const std::string& d,
                                              const std::string& prefix,
                                              const std::string& bytes,
                                              platform::HostError* r) override {
    Step();
    return SenderHost::WriteHeld(d, prefix, bytes, r);
  }
  bool AppendHeld(const platform::HeldFile& h, const std::string& bytes,
                  platform::HostError* r) override {
    Step();
    return SenderHost::AppendHeld(h, bytes, r);
  }
  bool RemoveHeld(const std::string& d, const platform::HeldFile& h,
                  platform::HostError* r) override {
    Step();
    return SenderHost::RemoveHeld(d, h, r);
  }

 private:
  void Step() {
    if (++calls_ == at_) throw Cut{};
  }
  long at_;
  long calls_ = 0;
};

// One call sending `file`, stopped before call `at`; true when it was not.
bool SendCut(Station& st, const std::string& file, long at, long* calls,
             std::string* err) {
  std::string out;
  CutSender host(st, &out, err, at);
  bool whole = true;
  try {
    EXPECT_EQ(send::Run(host, {"kivra-send", "--to", "1:100/7", file}), 0)
        << *err;
  } catch (const Cut&) {
    whole = false;
  }
  if (calls) *calls = host.calls();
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

// Cut before each call of a call that sends a file of three parts; each way
// the netmail directory may then be found, and the next call. The call is
// safe only with every flush it makes: the staged messages', the list's,
// the directory's before the first rename and after the last.
TEST(SendCrashTest, PowerCutAtEveryCallLeavesNoFileHalfSent) {
  Station st;
  WriteFile(st.work + "/f.bin", RandomBytes(50000, 9));
  WriteFile(st.work + "/g", "next");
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
    ASSERT_TRUE(SendCut(st, "f.bin", 0, &calls, &err));
    ASSERT_GT(disk.flushes(), 0) << "the flushes were not seen";
    for (const auto& [name, bytes] : Messages(st)) f_messages.insert(bytes);
  }
  ASSERT_EQ(f_messages.size(), 3u);
  std::set<std::map<std::string, std::map<std::string, DiskImage::File>>> tried;
  for (long at = 1; at <= calls + 1; ++at) {
    Restore(start);
    std::vector<DiskImage> images;
    std::string cut_err;
    {
      StableStorage disk({st.mail});
      SendCut(st, "f.bin", at, nullptr, &cut_err);
      images = disk.AfterCut();
    }
    for (const DiskImage& image : images) {
      if (!tried.insert(image.dirs).second) continue;
      Restore(image);
      std::string err;
      ASSERT_TRUE(SendCut(st, "g", 0, nullptr, &err));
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

}  // namespace
}  // namespace kivra::testing
