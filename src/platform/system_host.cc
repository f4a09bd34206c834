#include "platform/system_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/break_flag.h"
#include "platform/directory.h"
#include "platform/dos_path.h"
#include "platform/message_order.h"
#include "platform/posix_files.h"
#include "platform/strings.h"

namespace kivra::platform {

namespace {

// The reason for a FIFO, a device or a socket where a file was wanted.
constexpr int kNotRegularFile = -1;

FileStat StatOf(const struct stat& st) {
  FileStat f;
  f.regular = S_ISREG(st.st_mode);
  f.links = static_cast<std::uint64_t>(st.st_nlink);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.owned = st.st_uid == ::geteuid();
  f.group_may_write = (st.st_mode & S_IWGRP) != 0;
  f.others_may_write = (st.st_mode & S_IWOTH) != 0;
  return f;
}

}  // namespace

// A private name, hidden from every search, that tells the next run which
// name to give back.
std::string SystemHost::AsideName(const std::string& name) const {
  return options_.names.aside + name;
}

SystemHost::SystemHost(SystemHostOptions options)
    : options_(std::move(options)), console_(options_.console, options_.diag) {
  // Without its names the program could not tell its own files from
  // others': a temporary would not even be hidden.
  if (options_.names.temporary.size() < 2 || options_.names.aside.size() < 2 ||
      options_.names.temporary[0] != '.' || options_.names.aside[0] != '.') {
    std::abort();
  }
}

SystemHost::~SystemHost() {
  for (File f : open_) ::close(f);
  if (search_dir_ >= 0) ::close(search_dir_);
  if (lock_dir_ >= 0) ::close(lock_dir_);
}

void SystemHost::CheckBreak() {
  if (breaking_) return;
  bool pending =
      options_.break_source ? options_.break_source() : BreakSignalled();
  if (!pending) return;
  breaking_ = true;
  console_.Write("^C\n");
  throw Break{};
}

bool SystemHost::Fail() {
  error_ = errno ? errno : EIO;
  return false;
}

HostError SystemHost::Error() const {
  return {error_, error_ == kNotRegularFile ? "not a regular file"
                                            : std::strerror(error_)};
}

// Each call that can fail starts with no reason and, when it returns,
// gives the one it recorded to its caller; nothing is kept for a later
// call to find.
class SystemHost::Reporting {
 public:
  Reporting(SystemHost* host, HostError* out) : host_(host), out_(out) {
    host_->error_ = 0;
  }
  ~Reporting() {
    if (out_ && host_->error_ != 0) *out_ = host_->Error();
  }
  Reporting(const Reporting&) = delete;
  Reporting& operator=(const Reporting&) = delete;

 private:
  SystemHost* host_;
  HostError* out_;
};

void SystemHost::Write(std::string_view text) {
  CheckBreak();
  console_.Write(text);
}

void SystemHost::WriteName(std::string_view text) {
  CheckBreak();
  console_.Write(SafeText(text));
}

void SystemHost::EndLine() {
  CheckBreak();
  console_.EndLine();
}

void SystemHost::Diag(std::string_view text) {
  std::string line = options_.program + ": ";
  line.append(text);
  console_.Diag(line);
  if (copy_diag_) copy_diag_(text);
}

void SystemHost::Silence() { console_.Silence(); }

void SystemHost::CopyDiag(std::function<void(std::string_view)> copy) {
  copy_diag_ = std::move(copy);
}

bool SystemHost::Finish(HostError* error) {
  std::string reason;
  if (console_.Finish(&reason)) return true;
  if (error) *error = {EIO, reason};
  return false;
}

std::optional<std::string> SystemHost::GetEnv(const std::string& name) {
  if (options_.env) {
    auto it = options_.env->find(name);
    if (it == options_.env->end()) return std::nullopt;
    return it->second;
  }
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string SystemHost::Cwd() {
  if (!options_.cwd.empty()) return options_.cwd;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

void SystemHost::InferDrive(const std::string& fd,
                            const std::string& system_path) {
  if (fd.empty() || HasDrive(fd)) return;
  std::string cwd = Cwd();
  if (cwd.empty() && fd.front() != '/') return;
  std::optional<std::string> root =
      InferDriveRoot(AbsolutePath(fd, cwd), system_path);
  if (root) inferred_[ToUpper(system_path[0])] = *root;
}

std::optional<std::string> SystemHost::Map(const std::string& dos_path) {
  std::map<char, std::string> drives;
  if (HasDrive(dos_path)) {
    char drive = ToUpper(dos_path[0]);
    auto var = GetEnv(std::string("KIVRA_DRIVE_") + drive);
    if (var && !var->empty()) {
      drives[drive] = *var;
    } else if (auto it = inferred_.find(drive); it != inferred_.end()) {
      drives[drive] = it->second;
    }
  }
  MappedPath m = MapDosPath(dos_path, drives, options_.cwd);
  if (!m.mapped) {
    if (reported_drives_.insert(m.drive).second) {
      Diag(std::string("drive ") + m.drive +
           ": is not mapped; set KIVRA_DRIVE_" + m.drive + " to its directory");
    }
    error_ = ENOENT;
    return std::nullopt;
  }
  return m.path;
}

std::string SystemHost::HostPath(const std::string& dos_path) {
  std::optional<std::string> path = Map(dos_path);
  if (!path) return dos_path;
  std::string resolved = lookup_.Resolve(*path);
  return resolved.empty() ? std::string(".") : resolved;
}

File SystemHost::Track(int fd) {
  open_.insert(fd);
  return fd;
}

Opened SystemHost::OpenAt(int dirfd, const std::string& path, Access access,
                          bool found) {
  Opened o;
  // The shared mode asks for write access. A message follows no link and
  // waits on no FIFO: it is a regular file of the netmail directory.
  int flags =
      (access == Access::kShared ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
  if (found || access == Access::kShared) flags |= O_NOFOLLOW;
  int fd;
  while ((fd = ::openat(dirfd, path.c_str(), flags)) < 0 && errno == EINTR) {
    CheckBreak();
  }
  if (fd < 0) {
    o.refusal = errno == ELOOP || errno == EISDIR || errno == ENXIO
                    ? Refusal::kNotRegular
                    : Refusal::kFailed;
    Fail();
    return o;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Fail();
    ::close(fd);
    o.refusal = Refusal::kFailed;
    return o;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error_ = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    o.refusal = Refusal::kNotRegular;
    return o;
  }
  // A file marked read-only never opens in the shared mode, whoever runs
  // the program: root would otherwise read it, and under /K delete it.
  if (access == Access::kShared && (st.st_mode & S_IWUSR) == 0) {
    ::close(fd);
    error_ = EACCES;
    o.refusal = Refusal::kReadOnly;
    return o;
  }
  o.file = Track(fd);
  o.size = static_cast<std::uint64_t>(st.st_size);
  o.id = IdOf(st);
  return o;
}

Opened SystemHost::Open(const std::string& dos_path, Access access) {
  error_ = 0;
  Opened o = OpenPath(dos_path, access);
  if (!o.ok()) o.error = Error();
  return o;
}

Opened SystemHost::OpenPath(const std::string& dos_path, Access access) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_path);
  if (!mapped || mapped->empty()) {
    if (mapped) error_ = ENOENT;
    Opened o;
    o.refusal = Refusal::kFailed;
    return o;
  }
  Opened o = OpenAt(AT_FDCWD, lookup_.ResolveDirOnly(*mapped), access, false);
  if (!o.ok() && error_ == ENOENT) {
    std::string other = lookup_.Resolve(*mapped);  // the name in another case
    if (!other.empty()) o = OpenAt(AT_FDCWD, other, access, false);
  }
  return o;
}

Opened SystemHost::OpenFound(const FoundFile& found, Access access) {
  error_ = 0;
  Opened o = OpenFoundFile(found, access);
  if (!o.ok()) o.error = Error();
  return o;
}

Opened SystemHost::OpenFoundFile(const FoundFile& found, Access access) {
  CheckBreak();
  if (search_dir_ < 0) {
    error_ = EBADF;
    Opened o;
    o.refusal = Refusal::kFailed;
    return o;
  }
  return OpenAt(search_dir_, found.name, access, true);
}

Head SystemHost::ReadHead(const FoundFile& found, char* data,
                          std::size_t size) {
  error_ = 0;
  Head h = ReadHeadOf(found, data, size);
  if (h.refusal != Refusal::kNone || !h.size) h.error = Error();
  return h;
}

Head SystemHost::ReadHeadOf(const FoundFile& found, char* data,
                            std::size_t size) {
  CheckBreak();
  Head head;
  if (search_dir_ < 0) {
    error_ = EBADF;
    head.refusal = Refusal::kFailed;
    return head;
  }
  // A letter costs an open, a read and a close, as for any program that
  // reads the start of a file: the search has seen a regular file, and
  // only a read that comes up short (or fails on a directory put in its
  // place) asks again.
  int fd;
  while ((fd = ::openat(search_dir_, found.name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == EINTR) {
    CheckBreak();
  }
  if (fd < 0) {
    head.refusal = errno == ELOOP || errno == ENXIO ? Refusal::kNotRegular
                                                    : Refusal::kFailed;
    Fail();
    return head;
  }
  Track(fd);
  head.size = Read(fd, data, size, nullptr);
  struct stat st;
  if (!head.size && error_ == EISDIR) {
    head.refusal = Refusal::kNotRegular;
  } else if (head.size && *head.size < size &&
             (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    error_ = kNotRegularFile;
    head.refusal = Refusal::kNotRegular;
  }
  Close(fd, nullptr);
  return head;
}

bool SystemHost::Existing(const std::string& dos_path, std::string* target,
                          bool* exists) {
  *exists = false;
  std::optional<std::string> mapped = Map(dos_path);
  if (!mapped) return false;
  std::string path = lookup_.ResolveDirOnly(*mapped);
  if (path.empty() || path.back() == '/') {
    error_ = EISDIR;
    return false;
  }
  std::string dir, name;
  SplitLast(path, &dir, &name);
  if (name.empty() || name == "." || name == "..") {
    error_ = EISDIR;
    return false;
  }
  *target = path;
  std::string match = lookup_.Match(dir, name);
  if (match.empty()) return true;
  *exists = true;
  *target = JoinPath(dir, match);
  return true;
}

File SystemHost::CreatePart(const std::string& dos_path,
                            const MayReplace& may_replace, PartRefusal* why,
                            HostError* error) {
  Reporting report(this, error);
  return CreatePart(dos_path, may_replace, why, false);
}

bool SystemHost::PartTarget(const std::string& dos_path,
                            const MayReplace& may_replace, PartRefusal* why,
                            std::string* target, bool* exists) {
  *why = PartRefusal::kFailed;
  if (!Existing(dos_path, target, exists)) return false;
  if (!*exists) return true;
  // Only an earlier part file is replaced; never a message, the setup or a
  // sysop's file that a sender names, never anything through a link.
  struct stat st;
  if (::lstat(target->c_str(), &st) != 0) return errno == ENOENT || Fail();
  if (!S_ISREG(st.st_mode)) {
    error_ = S_ISLNK(st.st_mode) ? ELOOP : EISDIR;
    return false;
  }
  int fd =
      ::open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  char head[kFirstBytes];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 0) return Fail();
  bool part = may_replace(std::string_view(head, static_cast<std::size_t>(n)),
                          static_cast<std::uint64_t>(st.st_size));
  if (!part) *why = PartRefusal::kNotPartFile;
  return part;
}

File SystemHost::CreatePart(const std::string& dos_path,
                            const MayReplace& may_replace, PartRefusal* why,
                            bool again) {
  CheckBreak();
  std::string target;
  bool exists;
  if (!PartTarget(dos_path, may_replace, why, &target, &exists)) return kNoFile;
  *why = PartRefusal::kFailed;
  if (exists) {
    // Unlinked rather than emptied, so a hard link to the old file
    // elsewhere keeps its bytes.
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
      Fail();
      return kNoFile;
    }
    lookup_.Learn(target, false);
  }
  int fd = ::open(target.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && !exists && !again) {
    // Made by someone else since the directory was read: look again.
    std::string dir, name;
    SplitLast(target, &dir, &name);
    lookup_.Forget(dir);
    return CreatePart(dos_path, may_replace, why, true);
  }
  if (fd < 0) {
    Fail();
    return kNoFile;
  }
  lookup_.Learn(target, true);
  *why = PartRefusal::kNone;
  return Track(fd);
}

bool SystemHost::MayCreateIn(const std::string& path) {
  std::string dir, name;
  SplitLast(path, &dir, &name);
  int dfd = OpenDirectory(dir);
  if (dfd < 0) return Fail();
  bool ok = ::faccessat(dfd, ".", W_OK | X_OK, AT_EACCESS) == 0 || Fail();
  ::close(dfd);
  return ok;
}

bool SystemHost::ProbePart(const std::string& dos_path,
                           const MayReplace& may_replace, PartRefusal* why,
                           HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string target;
  bool exists;
  if (!PartTarget(dos_path, may_replace, why, &target, &exists)) return false;
  *why = PartRefusal::kFailed;
  if (!MayCreateIn(target)) return false;
  *why = PartRefusal::kNone;
  return true;
}

bool SystemHost::RemovePart(
    const std::string& dos_path,
    const std::function<bool(std::string_view)>& still_holds,
    HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string target;
  bool exists;
  if (!Existing(dos_path, &target, &exists)) return false;
  if (!exists) {
    error_ = ENOENT;
    return false;
  }
  int fd =
      ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  // Only while it holds what was read from it: a part file that another
  // program wrote since stays.
  // A part file is at most a message's text, rebuilt line ends and all.
  constexpr std::uint64_t kPartFileMax = 1 << 20;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= kPartFileMax;
  if (same) {
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::optional<std::size_t> n =
        Read(fd, bytes.data(), bytes.size(), nullptr);
    same = n.has_value();
    bytes.resize(n.value_or(0));
    same = same && still_holds(bytes);
  }
  ::close(fd);
  struct stat now;
  if (!same || ::lstat(target.c_str(), &now) != 0 || !(IdOf(now) == IdOf(st))) {
    error_ = ESTALE;
    return false;
  }
  if (::unlink(target.c_str()) != 0) return Fail();
  lookup_.Learn(target, false);
  return true;
}

bool SystemHost::ProbeTemporary(const std::string& dos_path, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_path);
  return mapped && MayCreateIn(lookup_.ResolveDirOnly(*mapped));
}

std::optional<Pending> SystemHost::CreateTemporary(const std::string& dos_path,
                                                   HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_path);
  if (!mapped) return std::nullopt;
  std::string dir, name;
  SplitLast(lookup_.ResolveDirOnly(*mapped), &dir, &name);
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp =
        JoinPath(dir, options_.names.temporary + std::to_string(::getpid()) +
                          "-" + std::to_string(++temp_count_));
    int fd = ::open(temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    // Held while it is written: a temporary whose lock can be taken is
    // stale, whichever process id its name holds (a container reuses them).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      Fail();
      ::unlinkat(AT_FDCWD, temp.c_str(), 0);
      ::close(fd);
      return std::nullopt;
    }
    // Another run's clean-up may have taken it for stale between the
    // create and the lock: then the name is gone, and another is made.
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return Pending{Track(fd), temp};
    }
    ::close(fd);
  }
  Fail();
  return std::nullopt;
}

bool SystemHost::Publish(const Pending& pending, const std::string& dos_path,
                         HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string target;
  bool exists;
  if (!Existing(dos_path, &target, &exists)) return false;
  if (exists) {
    error_ = EEXIST;
    return false;
  }
  if (RenameNoReplace(AT_FDCWD, pending.temp.c_str(), AT_FDCWD,
                      target.c_str()) != 0) {
    return Fail();
  }
  lookup_.Learn(target, true);
  return true;
}

bool SystemHost::Discard(const Pending& pending, HostError* error) {
  Reporting report(this, error);
  return ::unlink(pending.temp.c_str()) == 0 || Fail();
}

std::optional<std::vector<std::string>> SystemHost::ListNames(
    const std::string& dos_dir, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir);
  if (!mapped) return std::nullopt;
  int dfd = OpenDirectory(lookup_.Resolve(*mapped));
  if (dfd < 0) {
    Fail();
    return std::nullopt;
  }
  std::optional<std::vector<DirEntry>> entries = ReadEntries(dfd);
  if (!entries) Fail();
  ::close(dfd);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

bool SystemHost::RemoveUnheld(const std::string& dos_dir,
                              const std::string& name, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir);
  if (!mapped) return false;
  std::string dir = lookup_.Resolve(*mapped);
  int dfd = OpenDirectory(dir);
  if (dfd < 0) return Fail();
  int fd = ::openat(dfd, name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  bool removed = false;
  if (fd < 0) {
    Fail();
  } else {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Fail();
    } else if (!S_ISREG(st.st_mode)) {
      error_ = kNotRegularFile;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      Fail();  // held: its writer is alive
    } else {
      removed = ::unlinkat(dfd, name.c_str(), 0) == 0 || Fail();
    }
    ::close(fd);
  }
  ::close(dfd);
  if (removed) lookup_.Forget(dir.empty() ? std::string() : dir);
  return removed;
}

bool SystemHost::Exists(const std::string& dos_path) {
  CheckBreak();
  std::string target;
  bool exists;
  return Existing(dos_path, &target, &exists) && exists;
}

std::optional<std::size_t> SystemHost::Read(File file, char* data,
                                            std::size_t size,
                                            HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (n < 0) {
      Fail();
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool SystemHost::WriteFile(File file, const char* data, std::size_t size,
                           HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail();
    if (n == 0) {
      error_ = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool SystemHost::Sync(File file, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  return ::fsync(file) == 0 || Fail();
}

bool SystemHost::SyncDir(const std::string& dos_dir, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir);
  if (!mapped) return false;
  int dfd = OpenDirectory(lookup_.Resolve(*mapped));
  if (dfd < 0) return Fail();
  bool ok = ::fsync(dfd) == 0 || Fail();
  ::close(dfd);
  return ok;
}

bool SystemHost::Close(File file, HostError* error) {
  Reporting report(this, error);
  if (file == kNoFile) return false;
  open_.erase(file);
  return ::close(file) == 0 || Fail();
}

// The files a killed run left under a private name in the open directory
// `dfd` get their names back, and a search then finds them; where a name has
// been taken since, the file stays where it is.
void SystemHost::GiveBackNames(int dfd, const std::vector<std::string>& hidden,
                               std::string_view suffix, MessageNames* names) {
  for (const std::string& h : hidden) {
    std::string name = h.substr(options_.names.aside.size());
    if (RenameNoReplace(dfd, h.c_str(), dfd, name.c_str()) == 0 &&
        IsSearchedName(name, suffix)) {
      names->Add(name);
    }
  }
}

std::optional<std::vector<FoundFile>> SystemHost::Search(
    const std::string& dos_dir, std::string_view suffix, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  if (search_dir_ >= 0) ::close(search_dir_);
  search_dir_ = -1;
  std::optional<std::string> path = Map(dos_dir);
  if (!path) return std::nullopt;
  std::string dir = lookup_.Resolve(*path);
  int dfd = OpenDirectory(dir);
  if (dfd < 0) {
    Fail();
    return std::nullopt;
  }
  bool restoring = restore_pending_ && dir == restore_in_;
  std::vector<std::string> hidden;
  // The names are kept compactly as they are read: a netmail directory
  // may hold a hundred thousand messages.
  MessageNames names(suffix.size());
  bool read = ForEachEntry(dfd, [&](std::string_view name, unsigned char type) {
    if (restoring && !options_.names.aside.empty() &&
        StartsWith(name, options_.names.aside) &&
        name.size() > options_.names.aside.size()) {
      hidden.emplace_back(name);
    }
    if (!IsSearchedName(name, suffix)) return;
    if (type != DT_REG) {
      struct stat st;
      if (type != DT_UNKNOWN ||
          ::fstatat(dfd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
              0 ||
          !S_ISREG(st.st_mode)) {
        return;
      }
    }
    names.Add(name);
  });
  if (!read) {
    Fail();
    ::close(dfd);
    return std::nullopt;
  }
  if (restoring) restore_pending_ = false;
  GiveBackNames(dfd, hidden, suffix, &names);
  search_dir_ = dfd;
  return names.TakeInOrder();
}

bool SystemHost::DeleteFound(const FoundFile& found, const FileId& id,
                             HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  if (search_dir_ < 0) {
    error_ = EBADF;
    return false;
  }
  // By the entry the scan read, and only while it names that same file: a
  // message replaced or renamed meanwhile is left alone. The entry is moved
  // aside first, so that nothing can slip under the name between the check
  // and the unlink.
  std::string hidden = AsideName(found.name);
  if (RenameNoReplace(search_dir_, found.name.c_str(), search_dir_,
                      hidden.c_str()) != 0) {
    return Fail();
  }
  struct stat st;
  if (::fstatat(search_dir_, hidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail();
  }
  if (S_ISREG(st.st_mode) && IdOf(st) == id) {
    return ::unlinkat(search_dir_, hidden.c_str(), 0) == 0 || Fail();
  }
  RenameNoReplace(search_dir_, hidden.c_str(), search_dir_, found.name.c_str());
  error_ = ESTALE;
  return false;
}

void SystemHost::RestoreHidden(const std::string& dos_dir) {
  std::optional<std::string> mapped = Map(dos_dir);
  if (!mapped) return;
  // Done in the pass of the next search of that directory, which comes
  // before anything else looks at its messages: a netmail directory of a
  // hundred thousand messages is read once a run, not twice.
  restore_in_ = lookup_.Resolve(*mapped);
  restore_pending_ = true;
}

std::optional<FileId> SystemHost::DirectoryId(const std::string& dos_dir) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir);
  if (!mapped) return std::nullopt;
  std::string dir = lookup_.Resolve(*mapped);
  struct stat st;
  if (dir.empty()) dir = options_.cwd.empty() ? "." : options_.cwd;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  FileId id;
  id.dev = static_cast<std::uint64_t>(st.st_dev);
  id.ino = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

LockState SystemHost::Lock(const std::string& dos_dir, bool wait,
                           HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  if (lock_dir_ < 0) {
    std::optional<std::string> path = Map(dos_dir);
    if (!path) return LockState::kNoDirectory;
    lock_dir_ = OpenDirectory(lookup_.Resolve(*path));
    if (lock_dir_ < 0) {
      Fail();
      return LockState::kNoDirectory;
    }
  }
  auto deadline = std::chrono::steady_clock::now() + options_.lock_wait;
  for (;;) {
    if (::flock(lock_dir_, LOCK_EX | LOCK_NB) == 0) return LockState::kLocked;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      Fail();
      return LockState::kFailed;
    }
    if (!wait || std::chrono::steady_clock::now() >= deadline) {
      return LockState::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CheckBreak();
  }
}

File SystemHost::OpenLog(const std::string& host_path, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string path = JoinPath(options_.cwd, host_path);
  // Never through a link, and never waiting on a FIFO put under the name.
  int fd = ::open(
      path.c_str(),
      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
      0666);
  if (fd < 0) {
    Fail();
    return kNoFile;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Fail();
    ::close(fd);
    return kNoFile;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = kNotRegularFile;
    ::close(fd);
    return kNoFile;
  }
  return Track(fd);
}

LocalTime SystemHost::Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.epoch = static_cast<std::int64_t>(now);
  return t;
}

long SystemHost::ProcessId() { return static_cast<long>(::getpid()); }

std::optional<WorkFile> SystemHost::ReadWorkFile(const std::string& name,
                                                 std::size_t limit,
                                                 HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  WorkFile w;
  std::string path = JoinPath(options_.cwd, name);
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return w;
  w.found = true;
  if (fd < 0 && errno == ELOOP) return w;  // a link: not regular
  if (fd < 0) {
    Fail();
    return std::nullopt;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Fail();
    ::close(fd);
    return std::nullopt;
  }
  w.stat = StatOf(st);
  bool ok = true;
  if (w.stat.regular && w.stat.size <= limit) {
    w.bytes.resize(limit + 1);
    std::optional<std::size_t> n =
        Read(fd, w.bytes.data(), w.bytes.size(), nullptr);
    ok = n.has_value();
    w.bytes.resize(n.value_or(0));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return w;
}

std::optional<FileStat> SystemHost::StatWorkDir(HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  struct stat st;
  std::string dir = options_.cwd.empty() ? "." : options_.cwd;
  if (::stat(dir.c_str(), &st) != 0) {
    Fail();
    return std::nullopt;
  }
  return StatOf(st);
}

bool SystemHost::WriteWorkFile(const std::string& name,
                               const std::string& bytes, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string path = JoinPath(options_.cwd, name);
  // A new file each time: nothing is written through a link, a hard link
  // or into a FIFO someone put under the name.
  // Private to this user whatever the umask: one that others could write
  // is not trusted by the next run.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail();
  int fd = ::open(
      path.c_str(),
      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Fail();
  Track(fd);
  // One flush: for a file just created, the file systems that journal
  // their metadata put its directory entry on stable storage with it.
  bool ok =
      WriteFile(fd, bytes.data(), bytes.size(), nullptr) && Sync(fd, nullptr);
  return Close(fd, nullptr) && ok;
}

bool SystemHost::RemoveWorkFile(const std::string& name, HostError* error) {
  Reporting report(this, error);
  CheckBreak();
  std::string path = JoinPath(options_.cwd, name);
  // Not flushed: a list that comes back after a crash names messages
  // that are gone, and the next run removes it again.
  return ::unlink(path.c_str()) == 0 || Fail();
}

}  // namespace kivra::platform
