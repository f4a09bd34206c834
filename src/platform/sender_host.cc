#include "platform/sender_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/directory.h"
#include "platform/posix_files.h"
#include "platform/strings.h"

namespace kivra::platform {

namespace {

// A held file is a short list; anything larger was not written here.
constexpr off_t kHeldMax = 64 * 1024;
// The numbers of this program's temporaries start far above those the
// rest of the platform gives, so that the two seldom meet.
constexpr unsigned kOwnNumbers = 1000000;

SystemHostOptions Named(SystemHostOptions options) {
  options.program = "kivra-send";
  return options;
}

std::string Why(int error) { return std::strerror(error ? error : EIO); }

bool Failed(std::string* reason) {
  *reason = Why(errno);
  return false;
}

// A name in a host directory. Named so, and not through the DOS path of
// the name, so that no listing of the directory is read and kept: the
// names a tosser writes meanwhile stay visible to Publish.
std::string InDir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Writes all of `bytes` at `at`.
bool WriteAt(int fd, std::string_view bytes, off_t at) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                         at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all of `bytes` at the file's start.
// Writes all of `bytes` from the start of the file, whatever its offset.
bool WriteFromStart(int fd, std::string_view bytes) {
  return WriteAt(fd, bytes, 0);
}

// Reads a file of at most kHeldMax bytes from its start.
std::optional<std::string> ReadAll(int fd) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > static_cast<std::size_t>(kHeldMax)) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

// Why a file left in the netmail directory is not to be trusted as one of
// this program's, or empty.
std::string Distrust(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_nlink != 1) return "it has more than one link";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "others may write it";
  }
  if (st.st_size > kHeldMax) return "it is larger than 64 KB";
  return "";
}

}  // namespace

SenderHost::SenderHost(SystemHostOptions options)
    : SystemHost(Named(std::move(options))) {}

SenderHost::~SenderHost() {
  for (File f : held_) ::close(f);
}

int SenderHost::CreateLocked(int dir, unsigned mode, std::string* name) {
  for (int tries = 0; tries < 100; ++tries) {
    *name = names().temporary + std::to_string(::getpid()) + "-" +
            std::to_string(kOwnNumbers + ++temp_count_);
    int fd =
        ::openat(dir, name->c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // Another call that cleans up may have taken the new file for a dead
    // call's between the create and the lock, and removed it: the name
    // must still be this file once the lock is held.
    struct stat mine, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &mine) == 0 &&
        ::fstatat(dir, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

std::optional<Pending> SenderHost::CreateTemporary(const std::string& dos_path,
                                                   HostError* error) {
  // The directory alone is looked up: a lookup of the name would read and
  // keep the directory's listing, and Publish would then miss the names a
  // tosser writes meanwhile.
  std::size_t cut = dos_path.find_last_of("\\/:");
  const std::string dir_path = cut == std::string::npos
                                   ? std::string()
                                   : HostPath(dos_path.substr(0, cut + 1));
  int dir = OpenDirectory(dir_path);
  // Where it cannot be made so, the system host fails too, with its reason.
  if (dir < 0) return SystemHost::CreateTemporary(dos_path, error);
  std::string name;
  int fd = CreateLocked(dir, 0666, &name);
  ::close(dir);
  if (fd < 0) return SystemHost::CreateTemporary(dos_path, error);
  held_.insert(fd);
  return Pending{fd, InDir(dir_path, name)};
}

bool SenderHost::Link(const Pending& pending, const std::string& dos_path,
                      HostError* error) {
  if (Exists(dos_path)) {
    if (error) *error = {EEXIST, std::strerror(EEXIST)};
    return false;
  }
  std::size_t cut = dos_path.find_last_of("\\/:");
  const std::string dir = cut == std::string::npos
                              ? std::string()
                              : HostPath(dos_path.substr(0, cut + 1));
  const std::string target = InDir(
      dir, cut == std::string::npos ? dos_path : dos_path.substr(cut + 1));
  if (::linkat(AT_FDCWD, pending.temp.c_str(), AT_FDCWD, target.c_str(), 0) ==
      0) {
    return true;
  }
  if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ||
      errno == EMLINK) {
    return SystemHost::Publish(pending, dos_path, error);
  }
  if (error) *error = {errno, Why(errno)};
  return false;
}

bool SenderHost::Close(File file, HostError* error) {
  held_.erase(file);
  return SystemHost::Close(file, error);
}

bool SenderHost::StartSync(File file, std::string* reason) {
  if (::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return true;
  // Where the file system cannot start a flush, Sync does all of it.
  if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) return true;
  return Failed(reason);
}

std::optional<FileId> SenderHost::Identify(File file, std::string* reason) {
  struct stat st;
  if (::fstat(file, &st) != 0) {
    Failed(reason);
    return std::nullopt;
  }
  return IdOf(st);
}

namespace {

// The whole of a regular file, read under its lock (shared or exclusive);
// nullopt with errno set.
std::optional<std::string> ReadLocked(int fd, bool shared) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  if (::flock(fd, shared ? LOCK_SH : LOCK_EX) != 0) return std::nullopt;
  return ReadAll(fd);
}

// The number a counter file holds, modulo `wrap`: its leading digits.
std::uint64_t CounterValue(std::string_view bytes, std::uint64_t wrap) {
  std::uint64_t n = 0;
  for (char c : bytes) {
    if (c < '0' || c > '9') break;
    n = (n * 10 + static_cast<std::uint64_t>(c - '0')) % wrap;
  }
  return n;
}

}  // namespace

std::optional<std::uint64_t> SenderHost::TakeNumbers(const std::string& dos_dir,
                                                     const std::string& name,
                                                     std::uint64_t count,
                                                     std::uint64_t wrap,
                                                     std::string* reason) {
  const std::string dir_path = HostPath(dos_dir);
  const std::string path = InDir(dir_path, name);
  int flags = (count == 0 ? O_RDONLY : O_RDWR | O_CREAT) | O_NOFOLLOW |
              O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags, 0644);
  // A counter that another account made (root, once) is replaced below.
  const bool replace = fd < 0 && count > 0 && errno == EACCES;
  if (replace) {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {  // not even readable: it starts at 0
      if (!ReplaceCounter(dir_path, name,
                          std::to_string(count % wrap) + "\n")) {
        Failed(reason);
        return std::nullopt;
      }
      return 0;
    }
    // No counter at all: the directory is what may not be written.
    if (fd < 0 && errno == ENOENT) errno = EACCES;
  }
  if (fd < 0) {
    if (count == 0 && errno == ENOENT) return 0;
    Failed(reason);
    return std::nullopt;
  }
  std::optional<std::string> bytes = ReadLocked(fd, count == 0);
  if (!bytes) {
    Failed(reason);
    ::close(fd);
    return std::nullopt;
  }
  std::uint64_t first = CounterValue(*bytes, wrap);
  bool ok = true;
  if (count > 0) {
    std::string next = std::to_string((first + count) % wrap) + "\n";
    ok = replace ? ReplaceCounter(dir_path, name, next)
                 : WriteFromStart(fd, next) &&
                       ::ftruncate(fd, static_cast<off_t>(next.size())) == 0;
    if (!ok) Failed(reason);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return first;
}

bool SenderHost::ReplaceCounter(const std::string& dir_path,
                                const std::string& name,
                                const std::string& bytes) {
  int dir = OpenDirectory(dir_path);
  if (dir < 0) return false;
  std::string temp;
  int fd = CreateLocked(dir, 0644, &temp);
  bool ok = fd >= 0 && WriteFromStart(fd, bytes) &&
            ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
  int error = errno;
  if (fd >= 0) {
    if (!ok) ::unlinkat(dir, temp.c_str(), 0);
    ::close(fd);
  }
  ::close(dir);
  errno = error;
  return ok;
}

std::optional<HeldFile> SenderHost::WriteHeld(const std::string& dos_dir,
                                              const std::string& prefix,
                                              const std::string& bytes,
                                              std::string* reason) {
  int dir = OpenDirectory(HostPath(dos_dir));
  if (dir < 0) {
    Failed(reason);
    return std::nullopt;
  }
  // Under a temporary name until it is whole on stable storage: a call
  // killed before then leaves a temporary that the next call removes.
  std::string temp;
  int fd = CreateLocked(dir, 0600, &temp);
  const std::string id = temp.substr(names().temporary.size());
  HeldFile held;
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 && WriteFromStart(fd, bytes) &&
            ::fsync(fd) == 0;
  if (ok) {
    held.name = prefix + id;
    for (unsigned tries = 0;
         RenameNoReplace(dir, temp.c_str(), dir, held.name.c_str()) != 0;) {
      if (errno != EEXIST || ++tries == 100) {
        ok = false;
        break;
      }
      held.name = prefix + id + "-" + std::to_string(tries);
    }
  }
  if (!ok) {
    Failed(reason);
    if (fd >= 0) {
      ::unlinkat(dir, temp.c_str(), 0);
      ::close(fd);
    }
    ::close(dir);
    return std::nullopt;
  }
  ::close(dir);
  held.file = fd;
  held_.insert(fd);
  return held;
}

bool SenderHost::AppendHeld(const HeldFile& held, const std::string& bytes,
                            std::string* reason) {
  struct stat st;
  if (::fstat(held.file, &st) != 0 || !WriteAt(held.file, bytes, st.st_size) ||
      ::fsync(held.file) != 0) {
    return Failed(reason);
  }
  return true;
}

bool SenderHost::Hold(File file) {
  return ::flock(file, LOCK_EX | LOCK_NB) == 0;
}

bool SenderHost::RemoveHeld(const std::string& dos_dir, const HeldFile& held,
                            std::string* reason) {
  std::string path = InDir(HostPath(dos_dir), held.name);
  bool ok = ::unlink(path.c_str()) == 0 || Failed(reason);
  Release(held);
  return ok;
}

void SenderHost::Release(const HeldFile& held) {
  if (held_.erase(held.file) > 0) ::close(held.file);
}

std::vector<LeftFile> SenderHost::LeftHeld(const std::string& dos_dir,
                                           const std::string& prefix,
                                           std::vector<std::string>* refused,
                                           bool* busy) {
  std::vector<LeftFile> left;
  *busy = false;
  int dir = OpenDirectory(HostPath(dos_dir));
  if (dir < 0) return left;
  std::optional<std::vector<DirEntry>> entries = ReadEntries(dir);
  for (const DirEntry& e : entries ? *entries : std::vector<DirEntry>()) {
    if (!StartsWith(e.name, prefix)) continue;
    int fd = ::openat(dir, e.name.c_str(),
                      O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st, now;
    std::string why;
    if (fd < 0) {
      why = Why(errno);
    } else if (::fstat(fd, &st) != 0) {
      why = Why(errno);
    } else {
      why = Distrust(st);
    }
    if (why.empty() && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Its writer is alive and holds it.
      if (errno != EWOULDBLOCK) why = "cannot lock it: " + Why(errno);
      if (why.empty()) {
        *busy = true;
        ::close(fd);
        continue;
      }
    }
    // Taken by another call meanwhile, which removed it when it was done.
    if (why.empty() &&
        (::fstatat(dir, e.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
         now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
      ::close(fd);
      continue;
    }
    std::optional<std::string> bytes;
    if (why.empty() && !(bytes = ReadAll(fd))) why = Why(errno);
    if (!why.empty()) {
      refused->push_back(e.name + ": " + why);
      if (fd >= 0) ::close(fd);
      continue;
    }
    held_.insert(fd);
    left.push_back({{fd, e.name}, std::move(*bytes)});
  }
  ::close(dir);
  return left;
}

}  // namespace kivra::platform
