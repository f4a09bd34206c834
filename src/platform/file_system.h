// The file system under the hosts: a few calls, each one system call or
// near it, on host paths and on directories held open.
//
// Nothing here knows DOS paths, the program's names or its rules; the hosts
// build those from these calls. Every call that can fail gives its HostError
// with it. An open, a read or a lock interrupted by a signal fails with
// EINTR and does nothing, so that the caller can look for a break before it
// tries again; a write goes on until all is written.
#ifndef KIVRA_PLATFORM_FILE_SYSTEM_H_
#define KIVRA_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_types.h"

namespace kivra::platform {

/// How a file is opened by Open. Every open is non-blocking (a FIFO put
/// under a name does not hold the run) and closed across exec.
struct OpenHow {
  bool write = false;   // read and write; otherwise read only
  bool follow = true;   // false: a link as the last component fails, ELOOP
  bool create = false;  // a missing file is made, 0644 less the umask
};

enum class Locked { kTaken, kBusy, kFailed };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Whether its calls may be made from several threads at once.
  virtual bool Concurrent() const { return false; }

  // Directories.

  /// Opens a directory, following links; an empty path is `at` itself.
  virtual std::optional<Dir> OpenDir(Dir at, const std::string& path,
                                     HostError* error) = 0;
  virtual void CloseDir(Dir dir) = 0;
  /// Calls `visit` with each entry's name and kind (kUnknown where the
  /// directory does not say), "." and ".." left out, from the start of the
  /// directory. False when it cannot be read.
  virtual bool List(
      Dir dir,
      const std::function<void(std::string_view name, Kind kind)>& visit,
      HostError* error) = 0;
  /// Flushes the directory's entries to stable storage.
  virtual bool FlushDir(Dir dir, HostError* error) = 0;
  /// Whether this user may make and remove entries in the directory.
  virtual bool MayCreateIn(Dir dir, HostError* error) = 0;
  /// Takes the exclusive lock of a directory without waiting.
  virtual Locked LockDir(Dir dir, HostError* error) = 0;

  // Files.

  /// Opens a file (anything but a directory, which fails with EISDIR when
  /// opened for writing); only with `how.create` is a missing one made.
  virtual std::optional<File> Open(Dir at, const std::string& path, OpenHow how,
                                   HostError* error) = 0;
  /// Creates a new file for writing, with the permission bits `perms` less
  /// the umask; fails with EEXIST when any entry of that name exists, a
  /// link too.
  virtual std::optional<File> Create(Dir at, const std::string& path,
                                     unsigned perms, HostError* error) = 0;
  /// Opens a file for appending, creating it (0666 less the umask) when
  /// missing; never through a link. Each Write is one write at its end.
  virtual std::optional<File> OpenAppend(Dir at, const std::string& path,
                                         HostError* error) = 0;
  /// One read of at most `size` bytes; 0 at the end of the file.
  virtual std::optional<std::size_t> Read(File file, char* data,
                                          std::size_t size,
                                          HostError* error) = 0;
  /// Writes all the bytes; a write of nothing fails with ENOSPC.
  virtual bool Write(File file, const char* data, std::size_t size,
                     HostError* error) = 0;
  /// Writes all the bytes at `offset`, whatever the file's own offset.
  virtual bool WriteAt(File file, std::uint64_t offset, const char* data,
                       std::size_t size, HostError* error) = 0;
  /// Cuts the file to `size` bytes.
  virtual bool Truncate(File file, std::uint64_t size, HostError* error) = 0;
  /// Sets the file's permission bits to `mode`, the umask aside.
  virtual bool SetMode(File file, unsigned mode, HostError* error) = 0;
  /// Flushes the file's data to stable storage.
  virtual bool Flush(File file, HostError* error) = 0;
  /// Starts writing the file's data to stable storage without waiting.
  virtual bool StartFlush(File file, HostError* error) = 0;
  virtual bool Close(File file, HostError* error) = 0;
  /// Takes the file's lock without waiting (`wait` false) or waiting.
  virtual Locked LockFile(File file, bool shared, bool wait,
                          HostError* error) = 0;
  virtual std::optional<Stat> StatOf(File file, HostError* error) = 0;

  // Names.

  /// The entry `path` (or, with an empty path, `at` itself), following a
  /// link as its last component only with `follow`.
  virtual std::optional<Stat> StatAt(Dir at, const std::string& path,
                                     bool follow, HostError* error) = 0;
  /// Renames, never replacing an entry of the new name (EEXIST).
  virtual bool Rename(Dir from_at, const std::string& from, Dir to_at,
                      const std::string& to, HostError* error) = 0;
  /// Renames, replacing a file of the new name in one step: whoever looks
  /// finds the old file or the new one under it, never neither.
  virtual bool Replace(Dir from_at, const std::string& from, Dir to_at,
                       const std::string& to, HostError* error) = 0;
  /// Gives a file a new name as well (a hard link); EEXIST when the name is
  /// taken, EPERM or EOPNOTSUPP where the file system has no links.
  virtual bool Link(Dir from_at, const std::string& from, Dir to_at,
                    const std::string& to, HostError* error) = 0;
  /// Removes a name that is not a directory's.
  virtual bool Unlink(Dir at, const std::string& path, HostError* error) = 0;
  /// Makes a directory with the permission bits `perms` less the umask;
  /// EEXIST when any entry of that name exists.
  virtual bool MakeDir(Dir at, const std::string& path, unsigned perms,
                       HostError* error) = 0;
  /// Removes an empty directory; ENOTEMPTY when it holds anything.
  virtual bool RemoveDir(Dir at, const std::string& path,
                         HostError* error) = 0;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_FILE_SYSTEM_H_
