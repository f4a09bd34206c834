#include "platform/posix_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kivra::platform {

FileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev),
          static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
              st.st_mtim.tv_nsec};
}

// A rename that never replaces another file; -1 with errno set when the
// name is taken or the rename fails.
int RenameNoReplace(int from_dir, const char* from, int to_dir, const char* to,
                    const RenameCalls& calls) {
  int renamed = calls.rename_noreplace
                    ? calls.rename_noreplace(from_dir, from, to_dir, to)
                    : ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
  if (renamed == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a new link fails where the name is taken.
  int linked = calls.link ? calls.link(from_dir, from, to_dir, to)
                          : ::linkat(from_dir, from, to_dir, to, 0);
  if (linked == 0) {
    ::unlinkat(from_dir, from, 0);
    return 0;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
  // Nor hard links: the name is claimed by an empty placeholder made for it
  // alone, which the rename then replaces. A directory replaces only an
  // empty directory, a file only a file.
  struct stat st;
  if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    if (::mkdirat(to_dir, to, 0700) != 0) return -1;
  } else {
    int fd = ::openat(
        to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ::close(fd);
  }
  if (::renameat(from_dir, from, to_dir, to) == 0) return 0;
  int error = errno;
  ::unlinkat(to_dir, to, dir ? AT_REMOVEDIR : 0);
  errno = error;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes,
              std::optional<std::uint64_t> offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const char* from = bytes.data() + done;
    std::size_t left = bytes.size() - done;
    ssize_t n =
        offset ? ::pwrite(fd, from, left, static_cast<off_t>(*offset + done))
               : ::write(fd, from, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY) {
    return UINT64_MAX;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

bool RandomBytes(void* data, std::size_t size) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t n = ::getrandom(at, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kivra::platform
