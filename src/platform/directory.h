// Reading the entries of a directory.
#ifndef KIVRA_PLATFORM_DIRECTORY_H_
#define KIVRA_PLATFORM_DIRECTORY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

/// Calls `visit` with the name and d_type of each entry of the open
/// directory `dirfd`, as ReadEntries reads them, holding none of them.
/// False, with errno set, when it cannot be read.
bool ForEachEntry(int dirfd,
                  const std::function<void(std::string_view name,
                                           unsigned char type)>& visit);

/// Opens a directory (the current one for an empty path) for reading
/// entries; -1 with errno set on failure.
int OpenDirectory(const std::string& path);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DIRECTORY_H_
