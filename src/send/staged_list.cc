#include "send/staged_list.h"

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/host_error.h"
#include "platform/left_file.h"
#include "platform/strings.h"

namespace kivra::send {

namespace {

using platform::Dir;
using platform::File;
using platform::HostError;
using platform::Locked;
using platform::Pending;
using platform::SenderHost;
using platform::Stat;

// Tries at a free name before giving up.
constexpr unsigned kNameTries = 100;

// A list left in the netmail directory is opened to be locked and read.
constexpr platform::OpenHow kUpdating{true, false, false};

using platform::Fail;

// Why a file left in the netmail directory is not to be trusted as one of
// this program's, or empty.
std::string DistrustHeld(const Stat& st) {
  if (std::string why = platform::Distrust(st); !why.empty()) return why;
  if (st.size > platform::kOwnFileMax) return "it is larger than 64 KB";
  return "";
}

// A flushed temporary `temp` of `dir` renamed to `prefix` and its number:
// the number the temporary has, and a count after it where another file
// has that name already.
std::optional<HeldFile> NameHeld(SenderHost& host, Dir dir,
                                 const std::string& temp,
                                 const std::string& prefix, File file,
                                 HostError* error) {
  const std::string id = temp.substr(host.TemporaryPrefix().size());
  HeldFile held{file, prefix + id};
  for (unsigned tries = 0;;) {
    HostError e;
    if (host.Files().Rename(dir, temp, dir, held.name, &e)) return held;
    if (e.code != EEXIST || ++tries == kNameTries) {
      Fail(error, e);
      return std::nullopt;
    }
    held.name = prefix + id + "-" + std::to_string(tries);
  }
}

// Makes a new list's file private to its owner. A file system without
// permission bits (FAT through FUSE) has none to set, and none to open to
// others either.
bool MakePrivate(platform::FileSystem& fs, File file, HostError* error) {
  HostError mode;
  if (fs.SetMode(file, 0600, &mode) || mode.code == ENOSYS ||
      mode.code == EOPNOTSUPP) {
    return true;
  }
  Fail(error, mode);
  return false;
}

// What became of one file LeftHeld looked at.
struct Left {
  enum { kTaken, kBusy, kGone, kRefused } what;
  LeftFile file;
  std::string why;  // for kRefused
};

// Why the open file `file`, found as `st`, is not to be taken; empty when
// it is taken, now locked by this call. `*busy` when its writer is alive.
std::string LockLeft(platform::FileSystem& fs, File file,
                     const std::optional<Stat>& st, const HostError& stat_e,
                     bool* busy) {
  std::string why = st ? DistrustHeld(*st) : stat_e.text;
  if (!why.empty()) return why;
  HostError e;
  switch (fs.LockFile(file, false, false, &e)) {
    case Locked::kTaken:
      return "";
    case Locked::kBusy:  // its writer is alive and holds it
      *busy = true;
      return "";
    case Locked::kFailed:
      break;
  }
  return "cannot lock it: " + e.text;
}

// Takes the file `name` of `dir` when its writer is gone and it may be
// trusted.
Left TakeLeft(SenderHost& host, Dir dir, const std::string& name) {
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<File> file = fs.Open(dir, name, kUpdating, &e);
  if (!file) return {Left::kRefused, {}, e.text};
  std::optional<Stat> st = fs.StatOf(*file, &e);
  bool busy = false;
  std::string why = LockLeft(fs, *file, st, e, &busy);
  if (busy) {
    fs.Close(*file, nullptr);
    return {Left::kBusy, {}, ""};
  }
  // Taken by another call meanwhile, which removed it when it was done.
  if (why.empty() && !host.StillNamed(dir, name, st->id)) {
    fs.Close(*file, nullptr);
    return {Left::kGone, {}, ""};
  }
  std::optional<std::string> bytes;
  if (why.empty() && !(bytes = host.ReadToEnd(*file, &e))) why = e.text;
  if (!why.empty()) {
    fs.Close(*file, nullptr);
    return {Left::kRefused, {}, why};
  }
  return {Left::kTaken, {{*file, name}, std::move(*bytes)}, ""};
}

// The names in `dir` that start with `prefix`; none where it cannot be
// listed.
std::vector<std::string> NamesWith(platform::FileSystem& fs, Dir dir,
                                   const std::string& prefix) {
  std::vector<std::string> found;
  if (!fs.List(
          dir,
          [&](std::string_view name, platform::Kind) {
            if (platform::StartsWith(name, prefix)) found.emplace_back(name);
          },
          nullptr)) {
    found.clear();
  }
  return found;
}

}  // namespace

std::optional<Pending> StageHeld(SenderHost& host, const std::string& dos_dir,
                                 const std::string& bytes, HostError* error) {
  platform::FileSystem& fs = host.Files();
  const std::string dir_path = host.HostPath(dos_dir);
  std::optional<Dir> dir = host.TemporaryDir(dir_path, error);
  if (!dir) return std::nullopt;
  // Under a temporary name until it is whole on stable storage: a call
  // killed before then leaves a temporary that the next call removes.
  std::string temp;
  std::optional<File> file = host.CreateLocked(*dir, 0600, &temp, error);
  if (!file) return std::nullopt;
  if (MakePrivate(fs, *file, error) &&
      fs.WriteAt(*file, 0, bytes.data(), bytes.size(), error) &&
      host.StartSync(*file, error)) {
    host.Track(*file);
    return Pending{*file, platform::JoinPath(dir_path, temp)};
  }
  fs.Unlink(*dir, temp, nullptr);
  fs.Close(*file, nullptr);
  return std::nullopt;
}

std::optional<HeldFile> NameStagedHeld(SenderHost& host,
                                       const std::string& dos_dir,
                                       const Pending& staged,
                                       const std::string& prefix,
                                       HostError* error) {
  platform::FileSystem& fs = host.Files();
  std::optional<Dir> dir = host.TemporaryDir(host.HostPath(dos_dir), error);
  const std::string temp(platform::LastComponent(staged.temp));
  std::optional<HeldFile> held;
  if (dir && fs.Flush(staged.file, error)) {
    held = NameHeld(host, *dir, temp, prefix, staged.file, error);
  }
  if (!held) {  // nothing of it is left
    fs.Unlink(Dir::Cwd(), staged.temp, nullptr);
    host.Untrack(staged.file);
    fs.Close(staged.file, nullptr);
  }
  return held;
}

std::optional<HeldFile> WriteHeld(SenderHost& host, const std::string& dos_dir,
                                  const std::string& prefix,
                                  const std::string& bytes, HostError* error) {
  std::optional<Pending> staged = StageHeld(host, dos_dir, bytes, error);
  if (!staged) return std::nullopt;
  return NameStagedHeld(host, dos_dir, *staged, prefix, error);
}

bool AppendHeld(SenderHost& host, const HeldFile& held,
                const std::string& bytes, HostError* error) {
  platform::FileSystem& fs = host.Files();
  std::optional<Stat> st = fs.StatOf(held.file, error);
  return st &&
         fs.WriteAt(held.file, st->size, bytes.data(), bytes.size(), error) &&
         fs.Flush(held.file, error);
}

bool RemoveHeld(SenderHost& host, const std::string& dos_dir,
                const HeldFile& held, HostError* error) {
  bool ok = host.Files().Unlink(
      Dir::Cwd(), platform::JoinPath(host.HostPath(dos_dir), held.name), error);
  Release(host, held);
  return ok;
}

void Release(SenderHost& host, const HeldFile& held) {
  if (host.Untrack(held.file)) host.Files().Close(held.file, nullptr);
}

std::vector<LeftFile> LeftHeld(SenderHost& host, const std::string& dos_dir,
                               const std::string& prefix,
                               std::vector<std::string>* refused, bool* busy) {
  platform::FileSystem& fs = host.Files();
  std::vector<LeftFile> left;
  *busy = false;
  std::optional<Dir> dir =
      fs.OpenDir(Dir::Cwd(), host.HostPath(dos_dir), nullptr);
  if (!dir) return left;
  for (const std::string& name : NamesWith(fs, *dir, prefix)) {
    Left l = TakeLeft(host, *dir, name);
    if (l.what == Left::kBusy) *busy = true;
    if (l.what == Left::kRefused) refused->push_back(name + ": " + l.why);
    if (l.what != Left::kTaken) continue;
    host.Track(l.file.held.file);
    left.push_back(std::move(l.file));
  }
  fs.CloseDir(*dir);
  return left;
}

}  // namespace kivra::send
