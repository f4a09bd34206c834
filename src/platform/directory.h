// Reading the entries of a directory.
#ifndef KIVRA_PLATFORM_DIRECTORY_H_
#define KIVRA_PLATFORM_DIRECTORY_H_

#include <optional>
#include <string>
#include <vector>

namespace kivra::platform {

struct DirEntry {
  std::string name;
  unsigned char type;  // d_type: DT_REG, DT_DIR, ..., DT_UNKNOWN
};

/// The entries of the open directory `dirfd`, "." and ".." left out; the
/// descriptor stays open and is read from its start. nullopt, with errno
/// set, when it cannot be read.
std::optional<std::vector<DirEntry>> ReadEntries(int dirfd);

/// Opens a directory (the current one for an empty path) for reading
/// entries; -1 with errno set on failure.
int OpenDirectory(const std::string& path);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DIRECTORY_H_
