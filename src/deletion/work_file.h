// The small files of the program's own in the current directory, where an
// older version kept its list of deletions: found following no link, read
// whole within a limit, written private to this user and flushed, removed.
#ifndef KIVRA_DELETION_WORK_FILE_H_
#define KIVRA_DELETION_WORK_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

#include "platform/host.h"

namespace kivra::deletion {

/// A small file of the program's own in the current directory, as found.
struct WorkFile {
  bool found = false;  // false: there is no entry of that name
  platform::Stat stat;
  std::string bytes;  // empty unless it is a regular file within the limit
};

/// The file as found, following no link, with its bytes when it is a
/// regular file of at most `limit` bytes; nullopt, with the reason, when
/// it is there but cannot be opened or read.
std::optional<WorkFile> ReadWorkFile(platform::Host& host,
                                     const std::string& name, std::size_t limit,
                                     platform::HostError* error);

/// The current directory as found; nullopt when it cannot be looked at.
std::optional<platform::Stat> StatWorkDir(platform::Host& host,
                                          platform::HostError* error);

/// Writes the whole file in place of any earlier one, on stable storage
/// when this returns true.
bool WriteWorkFile(platform::Host& host, const std::string& name,
                   const std::string& bytes, platform::HostError* error);

/// Removes the file; the removal is not flushed.
bool RemoveWorkFile(platform::Host& host, const std::string& name,
                    platform::HostError* error);

}  // namespace kivra::deletion

#endif  // KIVRA_DELETION_WORK_FILE_H_
