// Small pieces of the POSIX file calls that the hosts of the three programs
// share: a file's identity, a rename that never replaces, a whole write.
#ifndef KIVRA_PLATFORM_POSIX_FILES_H_
#define KIVRA_PLATFORM_POSIX_FILES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/file_types.h"

struct stat;

namespace kivra::platform {

/// Which file a stat describes, as it was then.
FileId IdOf(const struct stat& st);

/// The calls of RenameNoReplace that a file system may lack, each nullptr
/// for the system's own (renameat2 with RENAME_NOREPLACE, linkat): a test
/// gives calls that refuse, so that every fallback is tried.
struct RenameCalls {
  int (*rename_noreplace)(int from_dir, const char* from, int to_dir,
                          const char* to) = nullptr;
  int (*link)(int from_dir, const char* from, int to_dir,
              const char* to) = nullptr;
};

/// A rename that never replaces another file: RENAME_NOREPLACE, else a new
/// link (which fails where the name is taken), else an empty placeholder
/// made exclusively and renamed over. -1 with errno set when the name is
/// taken or the rename fails.
int RenameNoReplace(int from_dir, const char* from, int to_dir, const char* to,
                    const RenameCalls& calls = {});

/// Writes all of `bytes` at `offset`, or at the file's own offset when it
/// is nullopt, going on after EINTR and short writes; false with errno set
/// (ENOSPC for a write of nothing).
bool WriteAll(int fd, std::string_view bytes,
              std::optional<std::uint64_t> offset = std::nullopt);

/// Fills `size` bytes from the system's random source; false with errno
/// set when it gives none.
bool RandomBytes(void* data, std::size_t size);

/// How many files this process may hold open (its soft limit); the largest
/// number where it has none or it cannot be read.
std::uint64_t OpenFileLimit();

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_POSIX_FILES_H_
