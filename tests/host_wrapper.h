// Test doubles on the real host: a wrapper that forwards every call, and a
// faulty host that fails the calls a test names or presses the break there.
#ifndef KIVRA_TESTS_HOST_WRAPPER_H_
#define KIVRA_TESTS_HOST_WRAPPER_H_

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/system_host.h"

namespace kivra::testing {

/// Forwards every call to `real`. A double overrides Before(), which sees
/// each call by name with its path or file name, and may refuse it.
class HostWrapper : public platform::Host {
 public:
  explicit HostWrapper(platform::Host& real) : real_(real) {}

  void Write(std::string_view t) override;
  void WriteName(std::string_view t) override;
  void EndLine() override;
  void Diag(std::string_view t) override { real_.Diag(t); }
  void Silence() override { real_.Silence(); }
  void CopyDiag(std::function<void(std::string_view)> copy) override {
    real_.CopyDiag(std::move(copy));
  }
  bool Finish(platform::HostError* e) override { return real_.Finish(e); }
  std::unique_ptr<platform::Host> DryRun() override { return real_.DryRun(); }
  platform::File OpenLog(const std::string& p, platform::HostError* e) override;
  platform::LocalTime Now() override { return real_.Now(); }
  long ProcessId() override { return real_.ProcessId(); }
  std::optional<std::string> GetEnv(const std::string& n) override;
  void InferDrive(const std::string& fd, const std::string& sp) override;
  std::string HostPath(const std::string& p) override;
  platform::Opened Open(const std::string& p, platform::Access a) override;
  platform::Opened OpenFound(platform::Dir dir, const platform::FoundFile& f,
                             platform::Access a) override;
  platform::Head ReadHead(platform::Dir dir, const platform::FoundFile& f,
                          char* d, std::size_t n) override;
  platform::File CreatePart(const std::string& p,
                            const platform::MayReplace& may,
                            platform::PartRefusal* why,
                            platform::HostError* e) override;
  bool ProbePart(const std::string& p, const platform::MayReplace& may,
                 platform::PartRefusal* why, platform::HostError* e) override;
  bool RemovePart(const std::string& p,
                  const std::function<bool(std::string_view)>& holds,
                  platform::HostError* e) override;
  std::optional<platform::Pending> CreateTemporary(
      const std::string& p, platform::HostError* e) override;
  bool ProbeTemporary(const std::string& p, platform::HostError* e) override;
  bool Publish(const platform::Pending& pending, const std::string& p,
               platform::HostError* e) override;
  bool Discard(const platform::Pending& pending,
               platform::HostError* e) override;
  std::optional<std::vector<std::string>> ListNames(
      const std::string& d, platform::HostError* e) override;
  bool RemoveUnheld(const std::string& d, const std::string& n,
                    platform::HostError* e) override;
  bool Exists(const std::string& p) override;
  std::optional<std::size_t> Read(platform::File f, char* d, std::size_t n,
                                  platform::HostError* e) override;
  bool WriteFile(platform::File f, const char* d, std::size_t n,
                 platform::HostError* e) override;
  bool Sync(platform::File f, platform::HostError* e) override;
  bool SyncDir(const std::string& d, platform::HostError* e) override;
  bool Close(platform::File f, platform::HostError* e) override;
  std::optional<platform::Searched> Search(const std::string& d,
                                           std::string_view s,
                                           platform::HostError* e) override;
  void EndSearch(platform::Dir dir) override { real_.EndSearch(dir); }
  bool DeleteFound(platform::Dir dir, const platform::FoundFile& f,
                   const platform::FileId& id, platform::HostError* e) override;
  void RestoreHidden(const std::string& d) override;
  std::optional<platform::FileId> DirectoryId(const std::string& d) override;
  platform::LockState Lock(const std::string& d, bool wait,
                           platform::HostError* e) override;
  std::optional<platform::WorkFile> ReadWorkFile(
      const std::string& n, std::size_t limit, platform::HostError* e) override;
  std::optional<platform::FileStat> StatWorkDir(
      platform::HostError* e) override;
  bool WriteWorkFile(const std::string& n, const std::string& b,
                     platform::HostError* e) override;
  bool RemoveWorkFile(const std::string& n, platform::HostError* e) override;

 protected:
  /// Called before each call is forwarded; false fails the call with the
  /// error Refused() gives. The default lets every call through.
  virtual bool Before(const char* call, const std::string& arg);
  virtual platform::HostError Refused() { return {EIO, "Input/output error"}; }

 private:
  /// Whether the call goes on to the real host; a refused call gives its
  /// error to `e`.
  bool Let(const char* call, const std::string& arg, platform::HostError* e);
  platform::Host& real_;
};

/// Fails calls by name and count, or raises the break at a call. Names are
/// the Host's method names; `match`, when not empty, must occur in the
/// call's path or file name.
class FaultyHost : public HostWrapper {
 public:
  /// `pressed` is the break source the real host was made with.
  FaultyHost(platform::Host& real, bool* pressed)
      : HostWrapper(real), pressed_(pressed) {}

  /// Fails the `nth` matching call of that name (from 1), or every one
  /// from the `nth` on with `from_then_on`.
  void Fail(std::string call, int nth = 1, std::string match = {},
            bool from_then_on = false,
            std::string reason = "Input/output error");
  /// Raises the break before the `nth` host call of any name (from 1), or
  /// before the `nth` call of `call` when given.
  void BreakAt(long nth, std::string call = {});

  /// Every call seen, as "Name arg".
  std::vector<std::string> calls;

 protected:
  bool Before(const char* call, const std::string& arg) override;
  platform::HostError Refused() override { return {EIO, reason_}; }

 private:
  struct Rule {
    std::string call, match;
    int nth;
    bool from_then_on;
    std::string reason;
    int seen = 0;
  };
  std::vector<Rule> rules_;
  bool* pressed_;
  long break_at_ = 0;
  std::string break_call_;
  long seen_ = 0;
  std::string reason_ = "Input/output error";
};

/// Calls a test's action once, just before the first call of that name
/// with that argument goes to the real host.
class HookedHost : public HostWrapper {
 public:
  HookedHost(platform::Host& real, std::string call, std::string arg,
             std::function<void()> action)
      : HostWrapper(real),
        call_(std::move(call)),
        arg_(std::move(arg)),
        action_(std::move(action)) {}

 protected:
  bool Before(const char* call, const std::string& arg) override {
    if (action_ && call_ == call && arg == arg_) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
    return true;
  }

 private:
  std::string call_, arg_;
  std::function<void()> action_;
};

/// A real host in a station's work directory, its console and standard
/// error captured, with a break source a FaultyHost can press.
struct FaultyRig {
  FaultyRig(const std::string& cwd,
            const std::map<std::string, std::string>& env);
  std::string out, err;
  bool pressed = false;
  std::unique_ptr<platform::SystemHost> real;
  std::unique_ptr<FaultyHost> host;
  /// Runs the program's code over `host` with `args` (without args[0]).
  int Run(const std::vector<std::string>& args);
};

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_HOST_WRAPPER_H_
