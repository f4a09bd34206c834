#include "platform/temporaries.h"

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/host_error.h"

namespace kivra::platform {

namespace {

bool IsOwnDirectory(const std::optional<Stat>& st) {
  return st && st->kind == Kind::kDirectory && st->owned;
}

// Why the open file `file` is not one whose writer is gone, as an error
// code; 0 when it is.
int Unremovable(FileSystem& fs, File file) {
  HostError e;
  std::optional<Stat> st = fs.StatOf(file, &e);
  if (!st) return e.code ? e.code : EIO;
  if (st->kind != Kind::kRegular) return kNotRegularFile;
  if (fs.LockFile(file, false, false, &e) != Locked::kTaken) {
    return e.code ? e.code : EWOULDBLOCK;  // held: its writer is alive
  }
  return 0;
}

}  // namespace

std::string PlaceOfTemporaries(FileSystem& fs, const std::string& dir,
                               const std::string& own) {
  std::string place = JoinPath(dir, own);
  HostError e;
  std::optional<Stat> st = fs.StatAt(Dir::Cwd(), place, false, &e);
  if (!st && e.code == ENOENT) {
    HostError made;
    if (fs.MakeDir(Dir::Cwd(), place, 0700, &made) || made.code == EEXIST) {
      st = fs.StatAt(Dir::Cwd(), place, false, nullptr);
    }
  }
  return IsOwnDirectory(st) ? place : dir;
}

std::optional<Dir> OpenTemporaries(FileSystem& fs, Dir dir,
                                   const std::string& own) {
  std::optional<Stat> st = fs.StatAt(dir, own, false, nullptr);
  if (!IsOwnDirectory(st)) return std::nullopt;
  std::optional<Dir> opened = fs.OpenDir(dir, own, nullptr);
  if (!opened) return std::nullopt;
  // What was put under the name between the look and the open is not the
  // directory that was looked at.
  std::optional<Stat> now = fs.StatAt(*opened, "", false, nullptr);
  if (!now || !now->id.SameFile(st->id)) {
    fs.CloseDir(*opened);
    return std::nullopt;
  }
  return opened;
}

bool RemoveIfUnheld(FileSystem& fs, Dir dir, const std::string& name,
                    HostError* error) {
  HostError e;
  std::optional<File> file = fs.Open(dir, name, {false, false}, &e);
  if (!file) {
    if (error) *error = ErrorOf(e.code);
    return false;
  }
  int why = Unremovable(fs, *file);
  bool removed = why == 0 && fs.Unlink(dir, name, &e);
  if (why == 0 && !removed) why = e.code;
  fs.Close(*file, nullptr);
  if (!removed && error) *error = ErrorOf(why);
  return removed;
}

Temporaries::Temporaries(FileSystem& fs, std::string prefix, std::string own)
    : fs_(fs), prefix_(std::move(prefix)), own_(std::move(own)) {}

std::optional<File> Temporaries::TryName(const std::string& temp, bool* again,
                                         HostError* error) {
  *again = false;
  HostError e;
  std::optional<File> file = fs_.Create(Dir::Cwd(), temp, 0666, &e);
  if (!file) {
    *again = e.code == EEXIST;
    *error = e;
    return std::nullopt;
  }
  // Held while it is written: a temporary whose lock can be taken is
  // stale, whichever process id its name holds (a container reuses them).
  if (fs_.LockFile(*file, false, false, &e) != Locked::kTaken) {
    *error = ErrorOf(e.code ? e.code : EWOULDBLOCK);
    fs_.Unlink(Dir::Cwd(), temp, nullptr);
    fs_.Close(*file, nullptr);
    return std::nullopt;
  }
  // Another run's clean-up may have taken it for stale between the create
  // and the lock: then the name is gone, and another is made.
  std::optional<Stat> held = fs_.StatOf(*file, nullptr);
  std::optional<Stat> named = fs_.StatAt(Dir::Cwd(), temp, false, nullptr);
  if (held && named && held->id.SameFile(named->id)) return file;
  fs_.Close(*file, nullptr);
  *again = true;
  *error = HostError{};
  return std::nullopt;
}

std::optional<Pending> Temporaries::Create(const std::string& dir, long pid,
                                           HostError* error) {
  std::string place = dir;
  if (!own_.empty()) {
    place = PlaceOfTemporaries(fs_, dir, own_);
    if (place != dir) dirs_.insert(place);
  }
  HostError e;
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = JoinPath(
        place, prefix_ + std::to_string(pid) + "-" + std::to_string(++count_));
    bool again;
    if (std::optional<File> file = TryName(temp, &again, &e)) {
      return Pending{*file, temp};
    }
    if (!again) break;
  }
  if (error) *error = ErrorOf(e.code);
  return std::nullopt;
}

void Temporaries::RemoveDirs() {
  for (const std::string& dir : dirs_) {
    fs_.RemoveDir(Dir::Cwd(), dir, nullptr);  // ENOTEMPTY: it stays
  }
  dirs_.clear();
}

}  // namespace kivra::platform
