// A file system for the tests that forwards every call to another and does
// what a disk will not do on demand: it fails the call a test names (the
// third write, every directory flush, a read of f.bin), or runs the test's
// own code just before it (another writer's file appearing, a kill, a
// break). Handed to a host through HostOptions::file_system, it sits
// under every call the host makes.
#ifndef KIVRA_TESTS_FAULTY_FILE_SYSTEM_H_
#define KIVRA_TESTS_FAULTY_FILE_SYSTEM_H_

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kivra::testing {

/// The calls of a file system, by kind.
enum class FsCall {
  kOpenDir,
  kCloseDir,
  kList,
  kFlushDir,
  kMayCreateIn,
  kLockDir,
  kOpen,
  kCreate,
  kOpenAppend,
  kRead,
  kWrite,
  kWriteAt,
  kTruncate,
  kSetMode,
  kFlush,
  kStartFlush,
  kClose,
  kLockFile,
  kStatOf,
  kStatAt,
  kRename,
  kReplace,
  kLink,
  kUnlink,
  kMakeDir,
};

/// Whether a call of the kind may change what is on the disk, or flushes.
bool Changes(FsCall call);

/// A full disk, as most faults are given.
platform::HostError DiskFull();

class FaultyFileSystem : public platform::FileSystem {
 public:
  /// Over the POSIX file system.
  FaultyFileSystem();
  /// Over `real`, which must outlive it.
  explicit FaultyFileSystem(platform::FileSystem& real);
  /// Closes what is still open through it, as the end of a process does:
  /// a run stopped by a throw from one of its calls holds no lock after.
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  /// Fails the `nth` call (from 1; 0 for every one) of kind `call` with
  /// `error`; only calls on `name` count when it is given. A call is on
  /// the last component of the path it names (either, for a rename or a
  /// link), a call on an open file or directory on the name it was opened
  /// by; a `name` that ends in '*' takes any name that starts with the rest.
  /// A failed call does nothing.
  void Fail(FsCall call, long nth, std::string name = "",
            platform::HostError error = DiskFull());
  /// Runs `action` just before the `nth` call of kind `call` (as Fail
  /// counts them). It may throw, which stops the call there; when it
  /// returns, the call goes on.
  void Before(FsCall call, long nth, std::string name,
              std::function<void()> action);
  /// Called before every call, with its kind and the names it is on.
  std::function<void(FsCall, const std::vector<std::string>&)> before_each;

  /// How many calls of the kind were made (on `name`, when given).
  long Count(FsCall call, const std::string& name = "") const;

  std::optional<platform::Dir> OpenDir(platform::Dir at,
                                       const std::string& path,
                                       platform::HostError* error) override;
  void CloseDir(platform::Dir dir) override;
  bool List(platform::Dir dir,
            const std::function<void(std::string_view name,
                                     platform::Kind kind)>& visit,
            platform::HostError* error) override;
  bool FlushDir(platform::Dir dir, platform::HostError* error) override;
  bool MayCreateIn(platform::Dir dir, platform::HostError* error) override;
  platform::Locked LockDir(platform::Dir dir,
                           platform::HostError* error) override;
  std::optional<platform::File> Open(platform::Dir at, const std::string& path,
                                     platform::OpenHow how,
                                     platform::HostError* error) override;
  std::optional<platform::File> Create(platform::Dir at,
                                       const std::string& path, unsigned perms,
                                       platform::HostError* error) override;
  std::optional<platform::File> OpenAppend(platform::Dir at,
                                           const std::string& path,
                                           platform::HostError* error) override;
  std::optional<std::size_t> Read(platform::File file, char* data,
                                  std::size_t size,
                                  platform::HostError* error) override;
  bool Write(platform::File file, const char* data, std::size_t size,
             platform::HostError* error) override;
  bool WriteAt(platform::File file, std::uint64_t offset, const char* data,
               std::size_t size, platform::HostError* error) override;
  bool Truncate(platform::File file, std::uint64_t size,
                platform::HostError* error) override;
  bool SetMode(platform::File file, unsigned mode,
               platform::HostError* error) override;
  bool Flush(platform::File file, platform::HostError* error) override;
  bool StartFlush(platform::File file, platform::HostError* error) override;
  bool Close(platform::File file, platform::HostError* error) override;
  platform::Locked LockFile(platform::File file, bool shared, bool wait,
                            platform::HostError* error) override;
  std::optional<platform::Stat> StatOf(platform::File file,
                                       platform::HostError* error) override;
  std::optional<platform::Stat> StatAt(platform::Dir at,
                                       const std::string& path, bool follow,
                                       platform::HostError* error) override;
  bool Rename(platform::Dir from_at, const std::string& from,
              platform::Dir to_at, const std::string& to,
              platform::HostError* error) override;
  bool Replace(platform::Dir from_at, const std::string& from,
               platform::Dir to_at, const std::string& to,
               platform::HostError* error) override;
  bool Link(platform::Dir from_at, const std::string& from, platform::Dir to_at,
            const std::string& to, platform::HostError* error) override;
  bool Unlink(platform::Dir at, const std::string& path,
              platform::HostError* error) override;
  bool MakeDir(platform::Dir at, const std::string& path, unsigned perms,
               platform::HostError* error) override;
  bool RemoveDir(platform::Dir at, const std::string& path,
                 platform::HostError* error) override;

 private:
  struct Rule {
    FsCall call;
    long nth;
    std::string name;
    std::optional<platform::HostError> error;  // a Fail
    std::function<void()> action;              // a Before
    long seen = 0;
  };
  /// Logs the call and runs what the rules say of it; false, with the
  /// error, when it is to fail.
  bool Let(FsCall call, std::vector<std::string> names,
           platform::HostError* error);
  std::string NameOf(platform::File file) const;
  std::string NameOf(platform::Dir dir) const;

  std::unique_ptr<platform::FileSystem> own_;
  platform::FileSystem& real_;
  std::vector<Rule> rules_;
  std::vector<std::pair<FsCall, std::vector<std::string>>> log_;
  std::map<platform::File, std::string> files_;  // open, by the name opened
  std::map<int, std::string> dirs_;              // open, by handle
};

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_FAULTY_FILE_SYSTEM_H_
