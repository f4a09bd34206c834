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

bool ForEachEntry(int dirfd,
                  const std::function<void(std::string_view name,
                                           unsigned char type)>& visit) {
  // fdopendir takes the descriptor over; a duplicate keeps ours open.
  int listing = ::dup(dirfd);
  if (listing < 0) return false;
  DIR* d = ::fdopendir(listing);
  if (!d) {
    int e = errno;
    ::close(listing);
    errno = e;
    return false;
  }
  ::rewinddir(d);
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") visit(name, e->d_type);
    errno = 0;
  }
  int failed = errno;
  ::closedir(d);
  errno = failed;
  return failed == 0;
}

std::optional<std::vector<DirEntry>> ReadEntries(int dirfd) {
  std::vector<DirEntry> entries;
  if (!ForEachEntry(dirfd, [&](std::string_view name, unsigned char type) {
        entries.push_back({std::string(name), type});
      })) {
    return std::nullopt;
  }
  return entries;
}

}  // namespace kivra::platform
