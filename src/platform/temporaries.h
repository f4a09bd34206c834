// A program's temporaries: the files it writes under hidden names of its
// own until they are whole, each held by its lock while it is written, and
// the directory of its own that holds them, inside the directory of the
// files it writes.
#ifndef KIVRA_PLATFORM_TEMPORARIES_H_
#define KIVRA_PLATFORM_TEMPORARIES_H_

#include <optional>
#include <set>
#include <string>

#include "platform/file_system.h"
#include "platform/host_types.h"

namespace kivra::platform {

/// The directory, `own` inside the host directory `dir`, in which a
/// temporary for a file in `dir` is made: made (mode 0700 less the umask)
/// when missing. Where `own` is anything but a directory of this user's
/// (a link, a file), or cannot be made, `dir` itself: the temporary is
/// made beside its target, as a rename to the target must find it on the
/// same file system.
std::string PlaceOfTemporaries(FileSystem& fs, const std::string& dir,
                               const std::string& own);

/// Opens `own` inside `dir` when it is a directory of this user's, not a
/// link; nullopt when there is none (nothing to look through).
std::optional<Dir> OpenTemporaries(FileSystem& fs, Dir dir,
                                   const std::string& own);

/// Removes the regular file `name` of `dir` when no one holds its lock (a
/// temporary being written is held so): its writer is gone. False, leaving
/// it, otherwise, with the reason.
bool RemoveIfUnheld(FileSystem& fs, Dir dir, const std::string& name,
                    HostError* error);

/// The temporaries one run makes. A temporary's name is the program's
/// prefix, the process id, '-' and a count; it is held by its lock from
/// just after its creation until it is closed, so that a temporary whose
/// lock can be taken is known to be stale, whichever process id its name
/// holds (a container gives the same ids again).
class Temporaries {
 public:
  /// `prefix` begins every name; `own`, where not empty, is the directory
  /// of the program's own that holds them (PlaceOfTemporaries).
  Temporaries(FileSystem& fs, std::string prefix, std::string own);

  /// Creates a new temporary for a file of the host directory `dir`, of
  /// the process `pid`, open and locked. nullopt, with the reason, when
  /// none can be made or locked; nothing of it is then left.
  std::optional<Pending> Create(const std::string& dir, long pid,
                                HostError* error);
  /// Removes the directories of temporaries used, where they are empty.
  void RemoveDirs();

 private:
  /// One try at the name `temp`: the temporary, or nullopt with `*error`
  /// and `*again` telling whether another name is to be tried.
  std::optional<File> TryName(const std::string& temp, bool* again,
                              HostError* error);

  FileSystem& fs_;
  std::string prefix_;
  std::string own_;
  unsigned count_ = 0;
  std::set<std::string> dirs_;  // the directories of temporaries used
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_TEMPORARIES_H_
