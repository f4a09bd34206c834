#include "platform/host.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/break_flag.h"
#include "platform/dos_path.h"
#include "platform/dry_run_file_system.h"
#include "platform/host_error.h"
#include "platform/message_order.h"
#include "platform/posix_file_system.h"
#include "platform/posix_files.h"
#include "platform/strings.h"
#include "platform/temporaries.h"

namespace kivra::platform {

namespace {

constexpr unsigned kOwnerMayWrite = 0200;

}  // namespace

// A private name, hidden from every search, that tells the next run which
// name to give back.
std::string Host::AsideName(const std::string& name) const {
  return options_.names.aside + name;
}

Host::Host(HostOptions options) : Host(std::move(options), nullptr, nullptr) {}

Host::Host(HostOptions options, std::unique_ptr<FileSystem> file_system,
           std::shared_ptr<Console> console)
    : options_(std::move(options)),
      own_fs_(file_system            ? std::move(file_system)
              : options_.file_system ? nullptr
                                     : std::make_unique<PosixFileSystem>()),
      fs_(own_fs_ ? *own_fs_ : *options_.file_system),
      console_(console ? std::move(console)
                       : std::make_shared<Console>(
                             options_.program, options_.console, options_.diag,
                             options_.break_source)),
      temporaries_(fs_, options_.names.temporary, options_.names.temporaries),
      lookup_(fs_),
      // Headers are read side by side only where the file system may be
      // called from any thread.
      heads_(fs_.Concurrent() ? HeadReader::kAsTheMachineAllows : 1) {
  // Without its names the program could not tell its own files from
  // others': a temporary would not even be hidden.
  if (options_.names.temporary.size() < 2 || options_.names.aside.size() < 2 ||
      options_.names.temporary[0] != '.' || options_.names.aside[0] != '.') {
    std::abort();
  }
}

Host::~Host() {
  for (File f : open_) fs_.Close(f, nullptr);
  for (int handle : searched_) fs_.CloseDir(Dir{handle});
  if (lock_dir_) fs_.CloseDir(*lock_dir_);
}

void Host::CheckBreak() { console_->CheckBreak(); }

Host::Host(const Host& run, std::unique_ptr<FileSystem> file_system)
    : Host(run.options_, std::move(file_system), run.console_) {
  options_.file_system = nullptr;
  inferred_ = run.inferred_;
  reported_drives_ = run.reported_drives_;
}

std::unique_ptr<Host> Host::DryRun() {
  return std::unique_ptr<Host>(
      new Host(*this, std::make_unique<DryRunFileSystem>(fs_)));
}

std::optional<std::string> Host::GetEnv(const std::string& name) {
  if (options_.env) {
    auto it = options_.env->find(name);
    if (it == options_.env->end()) return std::nullopt;
    return it->second;
  }
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string Host::Cwd() {
  if (!options_.cwd.empty()) return options_.cwd;
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

void Host::InferDrive(const std::string& fd, const std::string& system_path) {
  if (fd.empty() || HasDrive(fd)) return;
  std::string cwd = Cwd();
  if (cwd.empty() && fd.front() != '/') return;
  std::optional<std::string> root =
      InferDriveRoot(AbsolutePath(fd, cwd), system_path);
  if (root) inferred_[ToUpper(system_path[0])] = *root;
}

std::optional<std::string> Host::Map(const std::string& dos_path,
                                     HostError* error) {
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
    Fail(error, ENOENT);
    return std::nullopt;
  }
  return m.path;
}

std::string Host::HostPath(const std::string& dos_path) {
  std::optional<std::string> path = Map(dos_path, nullptr);
  if (!path) return dos_path;
  std::string resolved = lookup_.Resolve(*path);
  return resolved.empty() ? std::string(".") : resolved;
}

File Host::Track(File file) {
  open_.insert(file);
  return file;
}

bool Host::Untrack(File file) { return open_.erase(file) > 0; }

std::optional<Dir> Host::OpenHostDir(const std::string& path,
                                     HostError* error) {
  HostError e;
  std::optional<Dir> dir = fs_.OpenDir(Dir::Cwd(), path, &e);
  if (!dir) Fail(error, e);
  return dir;
}

std::optional<Dir> Host::OpenDosDir(const std::string& dos_dir,
                                    HostError* error) {
  std::optional<std::string> mapped = Map(dos_dir, error);
  if (!mapped) return std::nullopt;
  return OpenHostDir(lookup_.Resolve(*mapped), error);
}

std::optional<Dir> Host::OpenDirectory(const std::string& dos_dir,
                                       HostError* error) {
  CheckBreak();
  return OpenDosDir(dos_dir, error);
}

std::optional<File> Host::OpenRetrying(Dir dir, const std::string& path,
                                       OpenHow how, HostError* error) {
  HostError e;
  std::optional<File> file;
  while (!(file = fs_.Open(dir, path, how, &e)) && e.code == EINTR) {
    CheckBreak();
  }
  if (!file) Fail(error, e);
  return file;
}

Opened Host::OpenAt(Dir dir, const std::string& path, Access access, bool found,
                    HostError* error) {
  Opened o;
  // The shared mode asks for write access. A message follows no link and
  // waits on no FIFO: it is a regular file of the netmail directory.
  OpenHow how;
  how.write = access == Access::kShared;
  how.follow = !found && access != Access::kShared;
  HostError e;
  std::optional<File> file = OpenRetrying(dir, path, how, &e);
  if (!file) {
    Fail(error, e);
    o.refusal = RefusalOf(dir, path, how, e.code);
    return o;
  }
  std::optional<Stat> st = fs_.StatOf(*file, &e);
  if (!st) {
    Fail(error, e);
    fs_.Close(*file, nullptr);
    o.refusal = Refusal::kFailed;
    return o;
  }
  if (st->kind != Kind::kRegular) {
    fs_.Close(*file, nullptr);
    Fail(error, st->kind == Kind::kDirectory ? EISDIR : kNotRegularFile);
    o.refusal = Refusal::kNotRegular;
    return o;
  }
  // A file marked read-only never opens in the shared mode, whoever runs
  // the program: root would otherwise read it, and under /K delete it.
  if (access == Access::kShared && (st->mode & kOwnerMayWrite) == 0) {
    fs_.Close(*file, nullptr);
    Fail(error, EACCES);
    o.refusal = Refusal::kReadOnly;
    return o;
  }
  o.file = Track(*file);
  o.size = st->id.size;
  o.id = st->id;
  return o;
}

// Why an open failed, by the error it gave.
Refusal Host::RefusalOf(Dir dir, const std::string& path, OpenHow how,
                        int code) {
  if (code == ELOOP || code == EISDIR || code == ENXIO) {
    return Refusal::kNotRegular;
  }
  // Where the system itself refuses write access to a file marked
  // read-only (for any user but root), it is that file all the same.
  if (code == EACCES && how.write) {
    std::optional<Stat> st = fs_.StatAt(dir, path, false, nullptr);
    if (st && st->kind == Kind::kRegular && (st->mode & kOwnerMayWrite) == 0) {
      return Refusal::kReadOnly;
    }
  }
  return Refusal::kFailed;
}

Opened Host::Open(const std::string& dos_path, Access access) {
  HostError e;
  Opened o = OpenPath(dos_path, access, &e);
  if (!o.ok()) o.error = {e.code, ErrorText(e.code)};
  return o;
}

Opened Host::OpenPath(const std::string& dos_path, Access access,
                      HostError* error) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_path, error);
  if (!mapped || mapped->empty()) {
    if (mapped) Fail(error, ENOENT);
    Opened o;
    o.refusal = Refusal::kFailed;
    return o;
  }
  Opened o =
      OpenAt(Dir::Cwd(), lookup_.ResolveDirOnly(*mapped), access, false, error);
  if (!o.ok() && error->code == ENOENT) {
    std::string other = lookup_.Resolve(*mapped);  // the name in another case
    if (!other.empty()) o = OpenAt(Dir::Cwd(), other, access, false, error);
  }
  return o;
}

Opened Host::OpenFound(Dir dir, const FoundFile& found, Access access) {
  CheckBreak();
  Opened o;
  HostError e;
  if (!IsSearched(dir)) {
    Fail(&e, EBADF);
    o.refusal = Refusal::kFailed;
  } else {
    o = OpenAt(dir, found.name, access, true, &e);
  }
  if (!o.ok()) o.error = {e.code, ErrorText(e.code)};
  return o;
}

Head Host::ReadHead(Dir dir, const FoundFile& found, char* data,
                    std::size_t size) {
  CheckBreak();
  Head head;
  if (!IsSearched(dir)) {
    head.refusal = Refusal::kFailed;
    head.error.code = EBADF;
  } else {
    head = ReadHeadAt(fs_, dir, found.name, data, size);
  }
  if (head.refusal != Refusal::kNone || !head.size) {
    head.error.text = ErrorText(head.error.code);
  }
  return head;
}

void Host::ReadHeads(Dir dir, const FoundFile* found, std::size_t count,
                     char* data, std::size_t size, Head* heads) {
  CheckBreak();
  if (!IsSearched(dir)) {
    for (std::size_t i = 0; i < count; ++i) {
      heads[i] = ReadHead(dir, found[i], data + i * size, size);
    }
    return;
  }
  heads_.ReadAll(fs_, dir, found, count, data, size, heads);
}

bool Host::Locate(const std::string& dos_path, std::string* target,
                  bool* exists, HostError* error) {
  *exists = false;
  std::optional<std::string> mapped = Map(dos_path, error);
  if (!mapped) return false;
  std::string path = lookup_.ResolveDirOnly(*mapped);
  if (path.empty() || path.back() == '/') {
    Fail(error, EISDIR);
    return false;
  }
  std::string dir, name;
  SplitLast(path, &dir, &name);
  if (name.empty() || name == "." || name == "..") {
    Fail(error, EISDIR);
    return false;
  }
  *target = path;
  std::string match = lookup_.Match(dir, name);
  if (match.empty()) return true;
  *exists = true;
  *target = JoinPath(dir, match);
  return true;
}

bool Host::MayCreateIn(const std::string& path, HostError* error) {
  std::string dir, name;
  SplitLast(path, &dir, &name);
  std::optional<Dir> d = OpenHostDir(dir, error);
  if (!d) return false;
  HostError e;
  bool ok = fs_.MayCreateIn(*d, &e) || Fail(error, e);
  fs_.CloseDir(*d);
  return ok;
}

std::optional<File> Host::CreateEntry(const std::string& path, unsigned perms,
                                      HostError* error) {
  HostError e;
  std::optional<File> file = fs_.Create(Dir::Cwd(), path, perms, &e);
  if (!file) {
    // Made by someone else since the directory was read: it is read again.
    if (e.code == EEXIST) {
      std::string dir, name;
      SplitLast(path, &dir, &name);
      lookup_.Forget(dir);
    }
    Fail(error, e);
    return std::nullopt;
  }
  lookup_.Learn(path, true);
  return Track(*file);
}

bool Host::RemoveEntry(const std::string& path, HostError* error) {
  HostError e;
  bool removed = fs_.Unlink(Dir::Cwd(), path, &e);
  if (removed || e.code == ENOENT) lookup_.Learn(path, false);
  return removed || Fail(error, e);
}

std::optional<Pending> Host::CreateTemporary(const std::string& dos_path,
                                             HostError* error) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_path, error);
  if (!mapped) return std::nullopt;
  std::string dir, name;
  SplitLast(lookup_.ResolveDirOnly(*mapped), &dir, &name);
  std::optional<Pending> made = temporaries_.Create(dir, ProcessId(), error);
  if (made) Track(made->file);
  return made;
}

void Host::RemoveTemporaryDirs() { temporaries_.RemoveDirs(); }

bool Host::Publish(const Pending& pending, const std::string& dos_path,
                   HostError* error) {
  CheckBreak();
  // The directory is read again when it changed since this run last
  // looked: a file given the name in another case meanwhile (by the sysop,
  // or another program) must stay the only file of that name. One that
  // only this run changed is not read again, or a run over many sets would
  // read the inbound once for each.
  std::optional<std::string> mapped = Map(dos_path, error);
  if (!mapped) return false;
  std::string dir, name;
  SplitLast(lookup_.ResolveDirOnly(*mapped), &dir, &name);
  std::optional<Stat> before =
      fs_.StatAt(Dir::Cwd(), dir.empty() ? "." : dir, true, nullptr);
  auto seen = published_in_.find(dir);
  if (!before || seen == published_in_.end() || !(seen->second == before->id))
    lookup_.Forget(dir);
  std::string target;
  bool exists;
  if (!Locate(dos_path, &target, &exists, error)) return false;
  if (exists) {
    Fail(error, EEXIST);
    return false;
  }
  HostError e;
  if (!fs_.Rename(Dir::Cwd(), pending.temp, Dir::Cwd(), target, &e)) {
    return Fail(error, e);
  }
  lookup_.Learn(target, true);
  std::optional<Stat> after =
      fs_.StatAt(Dir::Cwd(), dir.empty() ? "." : dir, true, nullptr);
  if (after) {
    published_in_[dir] = after->id;
  } else {
    published_in_.erase(dir);
  }
  return true;
}

bool Host::Withdraw(const Pending& pending, const std::string& dos_path,
                    HostError* error) {
  std::string target;
  bool exists;
  if (!Locate(dos_path, &target, &exists, error)) return false;
  HostError e;
  if (!fs_.Rename(Dir::Cwd(), target, Dir::Cwd(), pending.temp, &e)) {
    return Fail(error, e);
  }
  lookup_.Learn(target, false);
  return true;
}

bool Host::Discard(const Pending& pending, HostError* error) {
  HostError e;
  return fs_.Unlink(Dir::Cwd(), pending.temp, &e) || Fail(error, e);
}

std::optional<std::vector<std::string>> Host::ListNames(
    const std::string& dos_dir, HostError* error) {
  CheckBreak();
  std::optional<Dir> dir = OpenDosDir(dos_dir, error);
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  HostError e;
  bool read = fs_.List(
      *dir, [&](std::string_view name, Kind) { names.emplace_back(name); }, &e);
  fs_.CloseDir(*dir);
  if (!read) {
    Fail(error, e);
    return std::nullopt;
  }
  return names;
}

bool Host::RemoveUnheld(const std::string& dos_dir, const std::string& name,
                        HostError* error) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir, error);
  if (!mapped) return false;
  std::string path = lookup_.Resolve(*mapped);
  std::optional<Dir> dir = OpenHostDir(path, error);
  if (!dir) return false;
  bool removed = RemoveIfUnheld(fs_, *dir, name, error);
  fs_.CloseDir(*dir);
  if (removed) lookup_.Forget(path);
  return removed;
}

bool Host::Exists(const std::string& dos_path) {
  CheckBreak();
  std::string target;
  bool exists;
  return Locate(dos_path, &target, &exists, nullptr) && exists;
}

std::optional<std::size_t> Host::Read(File file, char* data, std::size_t size,
                                      HostError* error) {
  CheckBreak();
  std::size_t done = 0;
  HostError e;
  while (done < size) {
    std::optional<std::size_t> n = fs_.Read(file, data + done, size - done, &e);
    if (!n && e.code == EINTR) {
      CheckBreak();
      continue;
    }
    if (!n) {
      Fail(error, e);
      return std::nullopt;
    }
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

bool Host::WriteFile(File file, const char* data, std::size_t size,
                     HostError* error) {
  CheckBreak();
  HostError e;
  return fs_.Write(file, data, size, &e) || Fail(error, e);
}

bool Host::WriteFileAt(File file, std::uint64_t offset, const char* data,
                       std::size_t size, HostError* error) {
  CheckBreak();
  HostError e;
  return fs_.WriteAt(file, offset, data, size, &e) || Fail(error, e);
}

bool Host::Sync(File file, HostError* error) {
  CheckBreak();
  HostError e;
  return fs_.Flush(file, &e) || Fail(error, e);
}

bool Host::SyncDir(const std::string& dos_dir, HostError* error) {
  CheckBreak();
  std::optional<Dir> dir = OpenDosDir(dos_dir, error);
  if (!dir) return false;
  HostError e;
  bool ok = fs_.FlushDir(*dir, &e) || Fail(error, e);
  fs_.CloseDir(*dir);
  return ok;
}

bool Host::Close(File file, HostError* error) {
  if (file == kNoFile) return false;
  open_.erase(file);
  HostError e;
  return fs_.Close(file, &e) || Fail(error, e);
}

// The files a killed run left under a private name in the open directory
// `dir` get their names back, and a search then finds them; where a name has
// been taken since, the file stays where it is.
void Host::GiveBackNames(Dir dir, const std::vector<std::string>& hidden,
                         std::string_view suffix, MessageNames* names) {
  for (const std::string& h : hidden) {
    std::string name = h.substr(options_.names.aside.size());
    HostError e;
    if (fs_.Rename(dir, h, dir, name, &e)) {
      if (IsSearchedName(name, suffix)) names->Add(name);
    } else if (e.code == EEXIST && NamesOneFile(dir, h, name)) {
      // A power cut kept both names of the file: it has its own again, and
      // the private one goes, or it would block the next deletion for good.
      fs_.Unlink(dir, h, nullptr);
    }
  }
}

bool Host::NamesOneFile(Dir dir, const std::string& a, const std::string& b) {
  std::optional<Stat> sa = fs_.StatAt(dir, a, false, nullptr);
  std::optional<Stat> sb = fs_.StatAt(dir, b, false, nullptr);
  return sa && sb && sa->kind == Kind::kRegular && sb->kind == Kind::kRegular &&
         sa->id.SameFile(sb->id);
}

std::optional<Searched> Host::Search(const std::string& dos_dir,
                                     std::string_view suffix,
                                     HostError* error) {
  CheckBreak();
  std::optional<std::string> path = Map(dos_dir, error);
  if (!path) return std::nullopt;
  std::string resolved = lookup_.Resolve(*path);
  std::optional<Dir> dir = OpenHostDir(resolved, error);
  if (!dir) return std::nullopt;
  bool restoring = restore_pending_ && resolved == restore_in_;
  std::vector<std::string> hidden;
  // The names are kept compactly as they are read: a netmail directory
  // may hold a hundred thousand messages.
  MessageNames names(suffix.size());
  HostError e;
  bool read = fs_.List(
      *dir,
      [&](std::string_view name, Kind kind) {
        // Only a regular file is ever set aside: anything else under such a
        // name is not the program's, and stays.
        if (restoring && IsAsideName(name) && IsFileEntry(*dir, name, kind)) {
          hidden.emplace_back(name);
        }
        if (IsSearchedName(name, suffix) && IsFileEntry(*dir, name, kind)) {
          names.Add(name);
        }
      },
      &e);
  if (!read) {
    Fail(error, e);
    fs_.CloseDir(*dir);
    return std::nullopt;
  }
  if (restoring) restore_pending_ = false;
  GiveBackNames(*dir, hidden, suffix, &names);
  searched_.insert(dir->handle);
  return Searched{*dir, names.TakeInOrder()};
}

void Host::EndSearch(Dir dir) {
  if (searched_.erase(dir.handle) > 0) fs_.CloseDir(dir);
}

bool Host::IsSearched(Dir dir) const { return searched_.count(dir.handle) > 0; }

bool Host::IsAsideName(std::string_view name) const {
  return StartsWith(name, options_.names.aside) &&
         name.size() > options_.names.aside.size();
}

// Whether a directory entry is a regular file, asking only where the
// directory does not say.
bool Host::IsFileEntry(Dir dir, std::string_view name, Kind kind) {
  if (kind != Kind::kUnknown) return kind == Kind::kRegular;
  std::optional<Stat> st = fs_.StatAt(dir, std::string(name), false, nullptr);
  return st && st->kind == Kind::kRegular;
}

bool Host::DeleteFound(Dir dir, const FoundFile& found, const FileId& id,
                       HostError* error) {
  CheckBreak();
  if (!IsSearched(dir)) {
    Fail(error, EBADF);
    return false;
  }
  // By the entry the scan read, and only while it names that same file: a
  // message replaced or renamed meanwhile is left alone. The entry is moved
  // aside first, so that nothing can slip under the name between the check
  // and the unlink.
  std::string hidden = AsideName(found.name);
  HostError e;
  if (!fs_.Rename(dir, found.name, dir, hidden, &e)) return Fail(error, e);
  std::optional<Stat> st = fs_.StatAt(dir, hidden, false, &e);
  if (!st) return Fail(error, e);
  if (st->kind == Kind::kRegular && st->id == id) {
    return fs_.Unlink(dir, hidden, &e) || Fail(error, e);
  }
  fs_.Rename(dir, hidden, dir, found.name, nullptr);
  Fail(error, ESTALE);
  return false;
}

void Host::RestoreHidden(const std::string& dos_dir) {
  std::optional<std::string> mapped = Map(dos_dir, nullptr);
  if (!mapped) return;
  // Done in the pass of the next search of that directory, which comes
  // before anything else looks at its messages: a netmail directory of a
  // hundred thousand messages is read once a run, not twice.
  restore_in_ = lookup_.Resolve(*mapped);
  restore_pending_ = true;
}

std::optional<FileId> Host::DirectoryId(const std::string& dos_dir) {
  CheckBreak();
  std::optional<std::string> mapped = Map(dos_dir, nullptr);
  if (!mapped) return std::nullopt;
  std::string dir = lookup_.Resolve(*mapped);
  if (dir.empty()) dir = options_.cwd.empty() ? "." : options_.cwd;
  std::optional<Stat> st = fs_.StatAt(Dir::Cwd(), dir, true, nullptr);
  if (!st || st->kind != Kind::kDirectory) return std::nullopt;
  FileId id;
  id.dev = st->id.dev;
  id.ino = st->id.ino;
  return id;
}

LockState Host::Lock(const std::string& dos_dir, bool wait, HostError* error) {
  CheckBreak();
  if (!lock_dir_) {
    lock_dir_ = OpenDosDir(dos_dir, error);
    if (!lock_dir_) return LockState::kNoDirectory;
  }
  auto deadline = std::chrono::steady_clock::now() + options_.lock_wait;
  for (;;) {
    HostError e;
    Locked got = fs_.LockDir(*lock_dir_, &e);
    if (got == Locked::kTaken) return LockState::kLocked;
    if (got == Locked::kFailed && e.code != EINTR) {
      Fail(error, e);
      return LockState::kFailed;
    }
    if (!wait || std::chrono::steady_clock::now() >= deadline) {
      return LockState::kBusy;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CheckBreak();
  }
}

File Host::OpenLog(const std::string& host_path, HostError* error) {
  CheckBreak();
  std::string path = JoinPath(options_.cwd, host_path);
  // Never through a link, and never waiting on a FIFO put under the name.
  HostError e;
  std::optional<File> file = fs_.OpenAppend(Dir::Cwd(), path, &e);
  if (!file) {
    Fail(error, e);
    return kNoFile;
  }
  std::optional<Stat> st = fs_.StatOf(*file, &e);
  if (!st) {
    Fail(error, e);
    fs_.Close(*file, nullptr);
    return kNoFile;
  }
  if (st->kind != Kind::kRegular) {
    Fail(error, kNotRegularFile);
    fs_.Close(*file, nullptr);
    return kNoFile;
  }
  return Track(*file);
}

LocalTime Host::Now() {
  if (options_.clock) return options_.clock();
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

long Host::ProcessId() { return static_cast<long>(::getpid()); }

bool Host::Random(void* data, std::size_t size, HostError* error) {
  if (options_.random_source) {
    if (options_.random_source(data, size)) return true;
    if (error) *error = {EIO, std::strerror(EIO)};
    return false;
  }
  if (RandomBytes(data, size)) return true;
  if (error) *error = {errno, std::strerror(errno)};
  return false;
}

std::string Host::WorkPath(const std::string& name) const {
  if (name.empty()) return options_.cwd.empty() ? "." : options_.cwd;
  return JoinPath(options_.cwd, name);
}

}  // namespace kivra::platform
