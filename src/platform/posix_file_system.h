// The file system of a POSIX system.
#ifndef KIVRA_PLATFORM_POSIX_FILE_SYSTEM_H_
#define KIVRA_PLATFORM_POSIX_FILE_SYSTEM_H_

#include "platform/file_system.h"
#include "platform/posix_files.h"

namespace kivra::platform {

class PosixFileSystem : public FileSystem {
 public:
  /// `rename_calls` are the calls a rename that never replaces makes where
  /// the system may lack them; the system's own by default.
  explicit PosixFileSystem(RenameCalls rename_calls = {});

  /// Each call is the system's own, which any thread may make.
  bool Concurrent() const override { return true; }

  std::optional<Dir> OpenDir(Dir at, const std::string& path,
                             HostError* error) override;
  void CloseDir(Dir dir) override;
  bool List(Dir dir,
            const std::function<void(std::string_view name, Kind kind)>& visit,
            HostError* error) override;
  bool FlushDir(Dir dir, HostError* error) override;
  bool MayCreateIn(Dir dir, HostError* error) override;
  Locked LockDir(Dir dir, HostError* error) override;
  std::optional<File> Open(Dir at, const std::string& path, OpenHow how,
                           HostError* error) override;
  std::optional<File> Create(Dir at, const std::string& path, unsigned perms,
                             HostError* error) override;
  std::optional<File> OpenAppend(Dir at, const std::string& path,
                                 HostError* error) override;
  std::optional<std::size_t> Read(File file, char* data, std::size_t size,
                                  HostError* error) override;
  bool Write(File file, const char* data, std::size_t size,
             HostError* error) override;
  bool WriteAt(File file, std::uint64_t offset, const char* data,
               std::size_t size, HostError* error) override;
  bool Truncate(File file, std::uint64_t size, HostError* error) override;
  bool SetMode(File file, unsigned mode, HostError* error) override;
  bool Flush(File file, HostError* error) override;
  bool StartFlush(File file, HostError* error) override;
  bool Close(File file, HostError* error) override;
  Locked LockFile(File file, bool shared, bool wait, HostError* error) override;
  std::optional<Stat> StatOf(File file, HostError* error) override;
  std::optional<Stat> StatAt(Dir at, const std::string& path, bool follow,
                             HostError* error) override;
  bool Rename(Dir from_at, const std::string& from, Dir to_at,
              const std::string& to, HostError* error) override;
  bool Replace(Dir from_at, const std::string& from, Dir to_at,
               const std::string& to, HostError* error) override;
  bool Link(Dir from_at, const std::string& from, Dir to_at,
            const std::string& to, HostError* error) override;
  bool Unlink(Dir at, const std::string& path, HostError* error) override;
  bool MakeDir(Dir at, const std::string& path, unsigned perms,
               HostError* error) override;
  bool RemoveDir(Dir at, const std::string& path, HostError* error) override;

 private:
  unsigned euid_;  // the files of this user are its own
  RenameCalls rename_calls_;
};

/// The error of the last failed system call, as errno and strerror tell it.
HostError SystemError();

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_POSIX_FILE_SYSTEM_H_
