#include "platform/setup_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_files.h"

namespace kivra::platform {

namespace {

SystemHostOptions Named(SystemHostOptions options) {
  options.program = "kivra-setup";
  return options;
}

// The directory part of a host path ("." for a bare name) and its last
// component.
void Split(const std::string& path, std::string* dir, std::string* name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

}  // namespace

SetupHost::SetupHost(SystemHostOptions options)
    : SystemHost(Named(std::move(options))) {}

DirState SetupHost::Directory(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return DirState::kMissing;
  if (!S_ISDIR(st.st_mode)) return DirState::kNotDirectory;
  // Creating and deleting entries takes write and search access.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return DirState::kReadOnly;
  }
  return DirState::kWritable;
}

namespace {

// Writes `bytes` to a new file `name` in the open directory `dirfd`, one
// of that name that a dead run left replaced, and puts it on stable
// storage; 0, or the errno of what failed (the file is then removed).
int WriteNew(int dirfd, const std::string& name, const std::string& bytes) {
  ::unlinkat(dirfd, name.c_str(), 0);
  int fd = ::openat(dirfd, name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int err = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) err = errno;
  if (err != 0) ::unlinkat(dirfd, name.c_str(), 0);
  return err;
}

}  // namespace

Installed SetupHost::Install(const std::string& path, const std::string& bytes,
                             bool replace, std::string* reason) {
  std::string dir, name;
  Split(path, &dir, &name);
  auto fail = [reason](int err) {
    *reason = std::strerror(err);
    return Installed::kFailed;
  };
  int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return fail(errno);
  struct stat st;
  if (!replace &&
      ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    ::close(dirfd);
    return Installed::kExists;
  }
  // A hidden name of this run beside the file, so that a reader never sees
  // half a setup, and a run that is killed leaves the old one whole.
  // One of this name can only be left by a dead run that had this pid.
  std::string temp =
      names().temporary + "setup-" + name + "-" + std::to_string(::getpid());
  int err = WriteNew(dirfd, temp, bytes);
  if (err == 0) {
    int renamed =
        replace ? ::renameat(dirfd, temp.c_str(), dirfd, name.c_str())
                : RenameNoReplace(dirfd, temp.c_str(), dirfd, name.c_str());
    if (renamed != 0) {
      err = errno;
      ::unlinkat(dirfd, temp.c_str(), 0);
      ::close(dirfd);
      if (err == EEXIST && !replace) return Installed::kExists;
      return fail(err);
    }
    // The new entry on stable storage too; a failure here leaves the file
    // written all the same, so it is not reported.
    ::fsync(dirfd);
    ::close(dirfd);
    return Installed::kWritten;
  }
  ::close(dirfd);
  return fail(err);
}

}  // namespace kivra::platform
