/*
 * Carries out the file system interface with system calls on descriptors. A Dir or File wraps a
 * descriptor, and paths are resolved from a directory's descriptor or from the current directory,
 * which At translates. A failing call goes through Failed, which copies errno into the caller's
 * HostError before another call can change it. What OpenDir, Open, Create and OpenAppend return
 * stays open until the caller passes it to CloseDir or Close.
 */
#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/directory.h"
#include "platform/posix_files.h"

namespace kivra::platform {

namespace {

int At(Dir dir) { return dir == Dir::Cwd() ? AT_FDCWD : dir.handle; }

// Records errno in `error`; gives false so that a failure reads as one.
bool Failed(HostError* error) {
  // A caller that does not want the reason may pass null.
  if (error) *error = SystemError();
  return false;
}

Kind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return Kind::kRegular;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

Kind KindOfEntry(unsigned char type) {
  switch (type) {
    case DT_REG:
      return Kind::kRegular;
    case DT_DIR:
      return Kind::kDirectory;
    case DT_LNK:
      return Kind::kLink;
    // Some file systems do not give the type in the directory entry; StatAt can then tell it.
    case DT_UNKNOWN:
      return Kind::kUnknown;
    default:
      return Kind::kOther;
  }
}

Stat StatFrom(const struct stat& st, unsigned euid) {
  Stat s;
  s.kind = KindOf(st.st_mode);
  s.id = IdOf(st);
  s.links = static_cast<std::uint64_t>(st.st_nlink);
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Drops the type bits and keeps the permissions with setuid, setgid and sticky: 0100644 becomes
  // 0644.
  s.mode = static_cast<unsigned>(st.st_mode & 07777);
  s.owned = st.st_uid == euid;
  return s;
}

std::optional<File> FileOf(int fd, HostError* error) {
  if (fd < 0) {
    Failed(error);
    return std::nullopt;
  }
  return fd;
}

}  // namespace

// The effective user is read once, so `owned` in a Stat is judged by the user at construction,
// even if the process changes it later.
PosixFileSystem::PosixFileSystem(RenameCalls rename_calls)
    : euid_(::geteuid()), rename_calls_(rename_calls) {}

HostError SystemError() {
  // An errno of 0 becomes EIO, so that a reported failure does not carry the code for success.
  int code = errno ? errno : EIO;
  return {code, std::strerror(code)};
}

std::optional<Dir> PosixFileSystem::OpenDir(Dir at, const std::string& path,
                                            HostError* error) {
  // An empty path means `at` itself; openat would refuse it with ENOENT. O_DIRECTORY makes
  // anything but a directory fail.
  int fd = ::openat(At(at), path.empty() ? "." : path.c_str(),
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    Failed(error);
    return std::nullopt;
  }
  return Dir{fd};
}

void PosixFileSystem::CloseDir(Dir dir) {
  if (dir.handle >= 0) ::close(dir.handle);
}

bool PosixFileSystem::List(
    Dir dir, const std::function<void(std::string_view name, Kind kind)>& visit,
    HostError* error) {
  int fd = At(dir);
  // AT_FDCWD is only a marker for the *at calls and cannot be read from, so the current directory
  // gets a real descriptor for the length of the listing.
  if (fd == AT_FDCWD) {
    fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed(error);
  }
  bool read = ForEachEntry(fd, [&](std::string_view name, unsigned char type) {
    visit(name, KindOfEntry(type));
  });
  if (!read) Failed(error);
  if (fd != At(dir)) {
    // Closing the temporary descriptor may change errno, so the value left by the listing is put
    // back.
    int e = errno;
    ::close(fd);
    errno = e;
  }
  return read;
}

bool PosixFileSystem::FlushDir(Dir dir, HostError* error) {
  // fsync needs a real descriptor too. The directory opened here is not Cwd(), so the call goes
  // one level deep, and its error is recorded before CloseDir runs.
  if (dir == Dir::Cwd()) {
    std::optional<Dir> cwd = OpenDir(dir, "", error);
    if (!cwd) return false;
    bool ok = FlushDir(*cwd, error);
    CloseDir(*cwd);
    return ok;
  }
  return ::fsync(dir.handle) == 0 || Failed(error);
}

bool PosixFileSystem::MayCreateIn(Dir dir, HostError* error) {
  // A new entry needs both write and search permission. AT_EACCESS checks with the effective ids,
  // as creating does; by default faccessat uses the real ones.
  return ::faccessat(At(dir), ".", W_OK | X_OK, AT_EACCESS) == 0 ||
         Failed(error);
}

Locked PosixFileSystem::LockDir(Dir dir, HostError* error) {
  // Exclusive and without waiting. The handle goes to flock as it is, so `dir` must come from
  // OpenDir.
  return LockFile(dir.handle, false, false, error);
}

std::optional<File> PosixFileSystem::Open(Dir at, const std::string& path,
                                          OpenHow how, HostError* error) {
  // O_NONBLOCK keeps the open of a FIFO for reading from waiting for a writer. O_NOFOLLOW below
  // concerns the last component only; links earlier in the path are still followed.
  int flags = (how.write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  if (!how.follow) flags |= O_NOFOLLOW;
  if (how.create) flags |= O_CREAT;
  return FileOf(::openat(At(at), path.c_str(), flags, 0644), error);
}

std::optional<File> PosixFileSystem::Create(Dir at, const std::string& path,
                                            unsigned perms, HostError* error) {
  // With O_EXCL a taken name fails with EEXIST, even if it is a dangling link. The file is open
  // for writing only, and the umask is taken from `perms`.
  return FileOf(
      ::openat(At(at), path.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms),
      error);
}

std::optional<File> PosixFileSystem::OpenAppend(Dir at, const std::string& path,
                                                HostError* error) {
  // O_APPEND moves to the current end at each write, so appends by several open files do not
  // overwrite one another on a local disk. A FIFO without a reader fails with ENXIO instead of
  // waiting.
  return FileOf(::openat(At(at), path.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW |
                             O_NONBLOCK | O_CLOEXEC,
                         0666),
                error);
}

std::optional<std::size_t> PosixFileSystem::Read(File file, char* data,
                                                 std::size_t size,
                                                 HostError* error) {
  // One read call: it may give fewer bytes than asked for, and 0 means the end of the file when
  // `size` is not 0.
  ssize_t n = ::read(file, data, size);
  if (n < 0) {
    Failed(error);
    return std::nullopt;
  }
  return static_cast<std::size_t>(n);
}

bool PosixFileSystem::Write(File file, const char* data, std::size_t size,
                            HostError* error) {
  return WriteAll(file, std::string_view(data, size)) || Failed(error);
}

bool PosixFileSystem::WriteAt(File file, std::uint64_t offset, const char* data,
                              std::size_t size, HostError* error) {
  return WriteAll(file, std::string_view(data, size), offset) || Failed(error);
}

bool PosixFileSystem::Truncate(File file, std::uint64_t size,
                               HostError* error) {
  // The file offset stays where it was: after writing 100 bytes and truncating to 0, the next
  // Write on a file not opened to append starts at 100, behind a gap of zeros. A larger size
  // extends the file with zeros.
  return ::ftruncate(file, static_cast<off_t>(size)) == 0 || Failed(error);
}

bool PosixFileSystem::SetMode(File file, unsigned mode, HostError* error) {
  // The umask does not apply here, unlike in Create, so the file gets exactly these bits.
  return ::fchmod(file, static_cast<mode_t>(mode)) == 0 || Failed(error);
}

bool PosixFileSystem::Flush(File file, HostError* error) {
  // This covers the file, not its name; a new or renamed entry needs FlushDir on its directory as
  // well.
  return ::fsync(file) == 0 || Failed(error);
}

bool PosixFileSystem::StartFlush(File file, HostError* error) {
  // Offset 0 and length 0 mean the whole file. Write-out is begun but not awaited, and metadata is
  // not included, so only Flush makes the data durable.
  return ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ||
         Failed(error);
}

bool PosixFileSystem::Close(File file, HostError* error) {
  return ::close(file) == 0 || Failed(error);
}

// The lock belongs to the open file, not to the process: two separate opens of one file conflict
// even within one process. A busy lock returns kBusy and leaves `error` untouched.
Locked PosixFileSystem::LockFile(File file, bool shared, bool wait,
                                 HostError* error) {
  int op = (shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  if (::flock(file, op) == 0) return Locked::kTaken;
  if (errno == EWOULDBLOCK) return Locked::kBusy;
  Failed(error);
  return Locked::kFailed;
}

std::optional<Stat> PosixFileSystem::StatOf(File file, HostError* error) {
  struct stat st;
  if (::fstat(file, &st) != 0) {
    Failed(error);
    return std::nullopt;
  }
  return StatFrom(st, euid_);
}

std::optional<Stat> PosixFileSystem::StatAt(Dir at, const std::string& path,
                                            bool follow, HostError* error) {
  struct stat st;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  // An empty path means `at` itself: AT_EMPTY_PATH asks about the descriptor, while the current
  // directory is named ".".
  if (path.empty() && at != Dir::Cwd()) {
    flags |= AT_EMPTY_PATH;
  }
  const char* name = path.empty() && at == Dir::Cwd() ? "." : path.c_str();
  if (::fstatat(At(at), name, &st, flags) != 0) {
    Failed(error);
    return std::nullopt;
  }
  return StatFrom(st, euid_);
}

bool PosixFileSystem::Rename(Dir from_at, const std::string& from, Dir to_at,
                             const std::string& to, HostError* error) {
  return RenameNoReplace(At(from_at), from.c_str(), At(to_at), to.c_str(),
                         rename_calls_) == 0 ||
         Failed(error);
}

bool PosixFileSystem::Replace(Dir from_at, const std::string& from, Dir to_at,
                              const std::string& to, HostError* error) {
  // renameat puts the new file in place of an existing `to` in one step, so another process sees
  // either the old file or the new one.
  return ::renameat(At(from_at), from.c_str(), At(to_at), to.c_str()) == 0 ||
         Failed(error);
}

bool PosixFileSystem::Link(Dir from_at, const std::string& from, Dir to_at,
                           const std::string& to, HostError* error) {
  // Flag 0 does not follow a link at `from`: the new name is for the link itself. An existing `to`
  // fails with EEXIST.
  return ::linkat(At(from_at), from.c_str(), At(to_at), to.c_str(), 0) == 0 ||
         Failed(error);
}

bool PosixFileSystem::Unlink(Dir at, const std::string& path,
                             HostError* error) {
  int done = at == Dir::Cwd() ? ::unlink(path.c_str())
                              : ::unlinkat(at.handle, path.c_str(), 0);
  return done == 0 || Failed(error);
}

bool PosixFileSystem::MakeDir(Dir at, const std::string& path, unsigned perms,
                              HostError* error) {
  int fd = at == Dir::Cwd() ? AT_FDCWD : at.handle;
  return ::mkdirat(fd, path.c_str(), static_cast<mode_t>(perms)) == 0 ||
         Failed(error);
}

bool PosixFileSystem::RemoveDir(Dir at, const std::string& path,
                                HostError* error) {
  // unlinkat removes a directory only with AT_REMOVEDIR, and the directory must be empty.
  int done = at == Dir::Cwd()
                 ? ::rmdir(path.c_str())
                 : ::unlinkat(at.handle, path.c_str(), AT_REMOVEDIR);
  return done == 0 || Failed(error);
}

}  // namespace kivra::platform
