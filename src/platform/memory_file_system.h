// A file system held in memory, for tests and for the changes of a dry run:
// a tree of directories, regular files, links and other entries, with open
// files that keep their own offsets and locks, as a POSIX system gives them
// to a user who is not root.
//
// Each call answers as the POSIX file system does, with the same errors.
// Where a single process cannot do what a system would, it says so:
// - An "other" entry stands for a FIFO that nobody else has open. Opened to
//   read, it reads the end at once; opened to read and write, it is its own
//   writer, so a read fails with EAGAIN rather than wait, and what is
//   written to it is taken and gone; opened to append it fails with ENXIO,
//   as a FIFO opened to write without waiting for a reader does.
// - A lock that must wait for another open file's lock would wait forever,
//   since no one else runs to let it go: it fails at once with EDEADLK.
// - Entries are listed in the order they were made (a renamed one last);
//   a caller must not depend on the order, as on a disk.
// - The mtime is a clock of its own that moves at each write, so that a file
//   written is never the file that was read.
#ifndef KIVRA_PLATFORM_MEMORY_FILE_SYSTEM_H_
#define KIVRA_PLATFORM_MEMORY_FILE_SYSTEM_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kivra::platform {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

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

  // Setting up and looking in, for tests. A path is absolute or from the
  // current directory; missing directories on the way are made (0755). What
  // these make is on stable storage at once. They fail, making nothing, where
  // the name is taken or a component is not a directory.

  bool AddDir(const std::string& path, unsigned mode = 0755, bool owned = true);
  bool AddFile(const std::string& path, std::string_view bytes,
               unsigned mode = 0644, bool owned = true);
  bool AddLink(const std::string& path, const std::string& target);
  bool AddOther(const std::string& path);
  /// A regular file's bytes, links followed; nullopt for anything else.
  std::optional<std::string> Bytes(const std::string& path);
  /// The names in a directory, in the order they were made.
  std::vector<std::string> Names(const std::string& path);
  /// Makes `path`, a directory, the current one; false when it is none.
  bool SetCwd(const std::string& path);
  /// The umask that Create and OpenAppend take from the permission bits.
  void SetUmask(unsigned umask);
  int flushes() const;      // successful Flush calls
  int dir_flushes() const;  // successful FlushDir calls
  /// A power cut: every open file and directory is closed, and all that was
  /// never flushed is lost: a file's bytes since its last Flush, and a
  /// directory's entries since its last FlushDir (a file whose only names
  /// were never flushed goes with them).
  void Crash();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_MEMORY_FILE_SYSTEM_H_
