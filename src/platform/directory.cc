#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kivra::platform {

int OpenDirectory(const std::string& path) {
  return ::open(path.empty() ? "." : path.c_str(),
                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::optional<std::vector<DirEntry>> ReadEntries(int dirfd) {
  // fdopendir takes the descriptor over; a duplicate keeps ours open.
  int listing = ::dup(dirfd);
  if (listing < 0) return std::nullopt;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    int e = errno;
    ::close(listing);
    errno = e;
    return std::nullopt;
  }
  ::rewinddir(d);
  std::vector<DirEntry> entries;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") {
      entries.push_back({std::string(name), e->d_type});
    }
    errno = 0;
  }
  int failed = errno;
  ::closedir(d);
  if (failed) {
    errno = failed;
    return std::nullopt;
  }
  return entries;
}

}  // namespace kivra::platform
