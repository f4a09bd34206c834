#include "platform/temporaries.h"

#include <cerrno>

#include "platform/dos_path.h"

namespace kivra::platform {

namespace {

bool IsOwnDirectory(const std::optional<Stat>& st) {
  return st && st->kind == Kind::kDirectory && st->owned;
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

}  // namespace kivra::platform
