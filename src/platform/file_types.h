// The plain types of the file calls, which the file systems and the hosts
// share: an open file, a file's identity and stat, a directory held open,
// and (from host_error.h) an error with its reason.
#ifndef KIVRA_PLATFORM_FILE_TYPES_H_
#define KIVRA_PLATFORM_FILE_TYPES_H_

#include <cstdint>
#include <string>

#include "platform/host_error.h"

namespace kivra::platform {

/// An open file. kNoFile is "not open".
using File = int;
constexpr File kNoFile = -1;

/// Which file a directory entry names, and as it was when it was read: a
/// file system may give a freed inode number to the next new file, and a
/// file changed in place is not the one that was read either.
struct FileId {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  /// The same file, whatever became of its size and times since.
  bool SameFile(const FileId& o) const { return dev == o.dev && ino == o.ino; }
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size &&
           mtime_ns == o.mtime_ns;
  }
};

enum class Kind { kRegular, kDirectory, kLink, kOther, kUnknown };

/// A directory entry or an open file, as a stat tells it.
struct Stat {
  Kind kind = Kind::kUnknown;
  FileId id;
  std::uint64_t links = 0;
  std::uint64_t size = 0;  // in bytes
  unsigned mode = 0;       // the permission bits, 07777
  bool owned = false;      // by the effective user
};

/// A directory held open. A name given with it is looked up in that
/// directory, whatever becomes of its path meanwhile. Cwd() stands for the
/// current directory as a path is resolved: a relative path starts there, an
/// absolute one at the root.
struct Dir {
  int handle = -1;
  static constexpr Dir Cwd() { return Dir{-100}; }
  bool ok() const { return handle >= 0 || handle == -100; }
  bool operator==(const Dir& o) const { return handle == o.handle; }
  bool operator!=(const Dir& o) const { return handle != o.handle; }
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_FILE_TYPES_H_
