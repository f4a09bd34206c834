/*
 * Stands between the program and a real file system so that tests can make chosen calls fail, or
 * act just before them. Calls go through Let, which logs the call, runs the test's hook and goes
 * through the rules set by Fail and Before; the real call follows only if Let returns true. Rules
 * go by names while many calls carry only a handle, so opening notes the last part of the path
 * under the handle in files_ or dirs_, and closing drops it. Rules therefore have to be set before
 * the calls they are meant for.
 */
#include "faulty_file_system.h"

#include <cstring>
#include <memory>

#include "platform/posix_file_system.h"

namespace kivra::testing {

namespace {

using platform::Dir;
using platform::File;
using platform::HostError;

// The name a path ends in, a directory's trailing '/' aside.
std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With trailing slashes gone, "/tmp/mail/" gives "mail". The root alone keeps its slash in the
  // loop and so gives an empty name.
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A '*' is a wildcard only as the last character: "A.UU*" compares the first four characters and
// so takes "A.UUA" but not "A.U". Anywhere else it stands for itself.
bool NameMatches(const std::string& pattern, const std::string& name) {
  if (!pattern.empty() && pattern.back() == '*') {
    return name.compare(0, pattern.size() - 1, pattern, 0,
                        pattern.size() - 1) == 0;
  }
  return name == pattern;
}

// An empty pattern takes any call, even one on a handle with no noted name. A call with two names
// matches by either, so "A.BIN" catches the rename of a temporary to A.BIN.
bool OnName(const std::string& pattern, const std::vector<std::string>& names) {
  if (pattern.empty()) return true;
  for (const std::string& n : names) {
    if (NameMatches(pattern, n)) return true;
  }
  return false;
}

}  // namespace

// A kind not listed falls to the default and counts as changing nothing, so a new call that alters
// the disk has to be added here.
bool Changes(FsCall call) {
  switch (call) {
    case FsCall::kFlushDir:
    case FsCall::kCreate:
    case FsCall::kOpenAppend:
    case FsCall::kWrite:
    case FsCall::kWriteAt:
    case FsCall::kTruncate:
    case FsCall::kSetMode:
    case FsCall::kFlush:
    case FsCall::kStartFlush:
    case FsCall::kRename:
    case FsCall::kReplace:
    case FsCall::kLink:
    case FsCall::kUnlink:
    case FsCall::kMakeDir:
      return true;
    default:
      return false;
  }
}

HostError DiskFull() { return {ENOSPC, std::strerror(ENOSPC)}; }

// real_ is bound to what own_ points to, so own_ has to be declared before real_ in the class:
// members are initialised in that order.
FaultyFileSystem::FaultyFileSystem()
    : own_(std::make_unique<platform::PosixFileSystem>()), real_(*own_) {}

// The caller keeps ownership here, and its file system must outlive this object, whose destructor
// still closes handles through it.
FaultyFileSystem::FaultyFileSystem(platform::FileSystem& real) : real_(real) {}

// Handles left open are closed straight on real_, not through Let, so no rule or hook of the test
// runs this late.
FaultyFileSystem::~FaultyFileSystem() {
  for (const auto& [file, name] : files_) real_.Close(file, nullptr);
  for (const auto& [handle, name] : dirs_) real_.CloseDir(Dir{handle});
}

// nth counts from 1 over the calls this rule matches, and 0 fails every one of them. Each rule
// keeps its own count.
void FaultyFileSystem::Fail(FsCall call, long nth, std::string name,
                            HostError error) {
  rules_.push_back({call, nth, std::move(name), error, nullptr});
}

// The rule carries no error, so after the action the call goes ahead, unless another rule fails
// it.
void FaultyFileSystem::Before(FsCall call, long nth, std::string name,
                              std::function<void()> action) {
  rules_.push_back(
      {call, nth, std::move(name), std::nullopt, std::move(action)});
}

// Failed calls count too, since Let logs before it decides. A rename with both names matching
// counts once.
long FaultyFileSystem::Count(FsCall call, const std::string& name) const {
  long n = 0;
  for (const auto& [c, names] : log_) {
    if (c == call && OnName(name, names)) ++n;
  }
  return n;
}

bool FaultyFileSystem::Let(FsCall call, std::vector<std::string> names,
                           HostError* error) {
  log_.emplace_back(call, names);
  if (before_each) before_each(call, names);
  std::optional<HostError> failure;
  // The loop does not stop at the first failure: later rules must still count this call and run
  // their actions. The first error found is the one reported.
  for (Rule& r : rules_) {
    if (r.call != call || !OnName(r.name, names)) continue;
    // Counted before the test on nth: with nth 2, the first matching call passes at seen 1, the
    // second fails at 2, and the third passes again at 3.
    ++r.seen;
    if (r.nth != 0 && r.seen != r.nth) continue;
    if (r.action) r.action();
    if (r.error && !failure) failure = r.error;
  }
  if (!failure) return true;
  if (error) *error = *failure;
  return false;
}

// A handle not noted gives an empty name, which only the patterns "" and "*" match.
std::string FaultyFileSystem::NameOf(File file) const {
  auto it = files_.find(file);
  return it == files_.end() ? std::string() : it->second;
}

std::string FaultyFileSystem::NameOf(Dir dir) const {
  auto it = dirs_.find(dir.handle);
  return it == dirs_.end() ? std::string() : it->second;
}

std::optional<Dir> FaultyFileSystem::OpenDir(Dir at, const std::string& path,
                                             HostError* error) {
  std::string name = LastComponent(path);
  if (!Let(FsCall::kOpenDir, {name}, error)) return std::nullopt;
  std::optional<Dir> dir = real_.OpenDir(at, path, error);
  if (dir && dir->handle >= 0) dirs_[dir->handle] = name;
  return dir;
}

// The result of Let is ignored, so a rule can act before this call but cannot make it fail. The
// name is looked up before it is erased.
void FaultyFileSystem::CloseDir(Dir dir) {
  Let(FsCall::kCloseDir, {NameOf(dir)}, nullptr);
  dirs_.erase(dir.handle);
  real_.CloseDir(dir);
}

bool FaultyFileSystem::List(
    Dir dir,
    const std::function<void(std::string_view name, platform::Kind kind)>&
        visit,
    HostError* error) {
  // When Let refuses, the && skips the real call: nothing is visited and the injected error stays
  // in place. The other calls of this shape work alike.
  return Let(FsCall::kList, {NameOf(dir)}, error) &&
         real_.List(dir, visit, error);
}

bool FaultyFileSystem::FlushDir(Dir dir, HostError* error) {
  return Let(FsCall::kFlushDir, {NameOf(dir)}, error) &&
         real_.FlushDir(dir, error);
}

bool FaultyFileSystem::MayCreateIn(Dir dir, HostError* error) {
  return Let(FsCall::kMayCreateIn, {NameOf(dir)}, error) &&
         real_.MayCreateIn(dir, error);
}

platform::Locked FaultyFileSystem::LockDir(Dir dir, HostError* error) {
  if (!Let(FsCall::kLockDir, {NameOf(dir)}, error)) {
    return platform::Locked::kFailed;
  }
  return real_.LockDir(dir, error);
}

std::optional<File> FaultyFileSystem::Open(Dir at, const std::string& path,
                                           platform::OpenHow how,
                                           HostError* error) {
  std::string name = LastComponent(path);
  if (!Let(FsCall::kOpen, {name}, error)) return std::nullopt;
  std::optional<File> file = real_.Open(at, path, how, error);
  // Noted only once the real open has succeeded. The name stays as it was at opening: Rename does
  // not touch files_, so later calls on the handle still match the old name.
  if (file) files_[*file] = name;
  return file;
}

std::optional<File> FaultyFileSystem::Create(Dir at, const std::string& path,
                                             unsigned perms, HostError* error) {
  std::string name = LastComponent(path);
  if (!Let(FsCall::kCreate, {name}, error)) return std::nullopt;
  std::optional<File> file = real_.Create(at, path, perms, error);
  if (file) files_[*file] = name;
  return file;
}

std::optional<File> FaultyFileSystem::OpenAppend(Dir at,
                                                 const std::string& path,
                                                 HostError* error) {
  std::string name = LastComponent(path);
  if (!Let(FsCall::kOpenAppend, {name}, error)) return std::nullopt;
  std::optional<File> file = real_.OpenAppend(at, path, error);
  if (file) files_[*file] = name;
  return file;
}

std::optional<std::size_t> FaultyFileSystem::Read(File file, char* data,
                                                  std::size_t size,
                                                  HostError* error) {
  // Rules count calls, not bytes: a file read in several pieces uses up one count for each.
  if (!Let(FsCall::kRead, {NameOf(file)}, error)) return std::nullopt;
  return real_.Read(file, data, size, error);
}

bool FaultyFileSystem::Write(File file, const char* data, std::size_t size,
                             HostError* error) {
  // An injected failure writes nothing at all; it does not imitate a write that stops halfway.
  return Let(FsCall::kWrite, {NameOf(file)}, error) &&
         real_.Write(file, data, size, error);
}

bool FaultyFileSystem::WriteAt(File file, std::uint64_t offset,
                               const char* data, std::size_t size,
                               HostError* error) {
  return Let(FsCall::kWriteAt, {NameOf(file)}, error) &&
         real_.WriteAt(file, offset, data, size, error);
}

bool FaultyFileSystem::Truncate(File file, std::uint64_t size,
                                HostError* error) {
  return Let(FsCall::kTruncate, {NameOf(file)}, error) &&
         real_.Truncate(file, size, error);
}

bool FaultyFileSystem::SetMode(File file, unsigned mode, HostError* error) {
  return Let(FsCall::kSetMode, {NameOf(file)}, error) &&
         real_.SetMode(file, mode, error);
}

bool FaultyFileSystem::Flush(File file, HostError* error) {
  return Let(FsCall::kFlush, {NameOf(file)}, error) && real_.Flush(file, error);
}

bool FaultyFileSystem::StartFlush(File file, HostError* error) {
  return Let(FsCall::kStartFlush, {NameOf(file)}, error) &&
         real_.StartFlush(file, error);
}

bool FaultyFileSystem::Close(File file, HostError* error) {
  // A close the test fails still lets the file go, as the system's does.
  bool let = Let(FsCall::kClose, {NameOf(file)}, error);
  // Erased before the real close, after which the system may give the same number to another file.
  files_.erase(file);
  // After an injected failure the real close gets no place for its error, so it cannot overwrite
  // the injected one.
  bool closed = real_.Close(file, let ? error : nullptr);
  return let && closed;
}

// A rule can only produce kFailed. For a lock held by someone else, a Before action has to take a
// real one.
platform::Locked FaultyFileSystem::LockFile(File file, bool shared, bool wait,
                                            HostError* error) {
  if (!Let(FsCall::kLockFile, {NameOf(file)}, error)) {
    return platform::Locked::kFailed;
  }
  return real_.LockFile(file, shared, wait, error);
}

std::optional<platform::Stat> FaultyFileSystem::StatOf(File file,
                                                       HostError* error) {
  if (!Let(FsCall::kStatOf, {NameOf(file)}, error)) return std::nullopt;
  return real_.StatOf(file, error);
}

std::optional<platform::Stat> FaultyFileSystem::StatAt(Dir at,
                                                       const std::string& path,
                                                       bool follow,
                                                       HostError* error) {
  if (!Let(FsCall::kStatAt, {LastComponent(path)}, error)) return std::nullopt;
  return real_.StatAt(at, path, follow, error);
}

// Both names go to Let, source first, and that is the order in which before_each sees them.
// Replace and Link do the same under their own kinds, so a rule for one does not catch the others.
bool FaultyFileSystem::Rename(Dir from_at, const std::string& from, Dir to_at,
                              const std::string& to, HostError* error) {
  return Let(FsCall::kRename, {LastComponent(from), LastComponent(to)},
             error) &&
         real_.Rename(from_at, from, to_at, to, error);
}

bool FaultyFileSystem::Replace(Dir from_at, const std::string& from, Dir to_at,
                               const std::string& to, HostError* error) {
  return Let(FsCall::kReplace, {LastComponent(from), LastComponent(to)},
             error) &&
         real_.Replace(from_at, from, to_at, to, error);
}

bool FaultyFileSystem::Link(Dir from_at, const std::string& from, Dir to_at,
                            const std::string& to, HostError* error) {
  return Let(FsCall::kLink, {LastComponent(from), LastComponent(to)}, error) &&
         real_.Link(from_at, from, to_at, to, error);
}

bool FaultyFileSystem::Unlink(Dir at, const std::string& path,
                              HostError* error) {
  return Let(FsCall::kUnlink, {LastComponent(path)}, error) &&
         real_.Unlink(at, path, error);
}

bool FaultyFileSystem::MakeDir(Dir at, const std::string& path, unsigned perms,
                               HostError* error) {
  return Let(FsCall::kMakeDir, {LastComponent(path)}, error) &&
         real_.MakeDir(at, path, perms, error);
}

// Only ever the program's own empty directory: no fault is given there.
bool FaultyFileSystem::RemoveDir(Dir at, const std::string& path,
                                 HostError* error) {
  // Goes past Let, so the call is also missing from the log, from Count and from before_each.
  return real_.RemoveDir(at, path, error);
}

}  // namespace kivra::testing
