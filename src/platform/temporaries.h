// The directory of a program's own that holds its temporaries, inside the
// directory of the files it writes.
#ifndef KIVRA_PLATFORM_TEMPORARIES_H_
#define KIVRA_PLATFORM_TEMPORARIES_H_

#include <optional>
#include <string>

#include "platform/file_system.h"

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

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_TEMPORARIES_H_
