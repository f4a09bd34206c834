/*
 * Reads a directory through a duplicate descriptor and hands each entry to a callback, keeping
 * errno for the caller.
 */
#include "platform/directory.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kivra::platform {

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
    // readdir returns null both at the end and on failure. Only a cleared errno tells them apart,
    // and `visit` may have set it.
    errno = 0;
  }
  int failed = errno;
  ::closedir(d);
  errno = failed;
  return failed == 0;
}

}  // namespace kivra::platform
