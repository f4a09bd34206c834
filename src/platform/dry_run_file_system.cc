/*
 * Carries a run's file changes out in memory while the real files are only read. A path is
 * resolved to a Place, a name in a real directory, whose Key is looked up in shadows_; TargetOf
 * then tells whether the name leads to a real entry, to a file in memory_ or nowhere. Open files
 * get numbers in files_, and one that starts on a real file is switched to a copy in memory at its
 * first change. Later calls see the earlier changes because they go through the same shadows.
 */
#include "platform/dry_run_file_system.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>

#include "platform/dos_path.h"
#include "platform/host_error.h"

namespace kivra::platform {

namespace {

// An empty name comes from the path "/" and means the directory itself. Such names are no entries
// that could be created, moved or replaced, so the callers refuse them before a shadow is written.
bool IsDot(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

}  // namespace

// The directory's identity is compared before the name, so the shadows of one directory lie next
// to each other in the map. List depends on this when it walks them from the empty name onwards.
bool DryRunFileSystem::Key::operator<(const Key& o) const {
  return std::tie(dev, ino, name) < std::tie(o.dev, o.ino, o.name);
}

// All four members count: CopyToMemory uses this to tell whether a name still has the very shadow
// it had when a file was opened through it.
bool DryRunFileSystem::Shadow::operator==(const Shadow& o) const {
  return state == o.state && made == o.made && dir == o.dir && name == o.name;
}

// A name looked up in a real directory, which it holds open while it lives
// when the lookup opened it.
struct DryRunFileSystem::Place {
  FileSystem* fs = nullptr;
  Dir dir;
  bool owned = false;
  std::string name;
  std::string suffix;  // a trailing '/', which asks for a directory
  Key key;

  Place() = default;
  // Ownership of the directory passes to the new Place, and the old one gives it up, so the
  // descriptor is closed once however often a Place is handed on.
  Place(Place&& o) noexcept
      : fs(o.fs),
        dir(o.dir),
        owned(std::exchange(o.owned, false)),
        name(std::move(o.name)),
        suffix(std::move(o.suffix)),
        key(std::move(o.key)) {}
  Place& operator=(Place&&) = delete;
  ~Place() {
    if (owned) fs->CloseDir(dir);
  }
};

// The two names of a rename or a link: where each leads, and the stat of
// what is to move.
struct DryRunFileSystem::Ends {
  Place source, dest;
  Target from, to;
  Stat stat;
};

DryRunFileSystem::DryRunFileSystem(FileSystem& real) : real_(real) {}

DryRunFileSystem::~DryRunFileSystem() {
  for (auto& [file, handle] : files_) {
    // A handle in memory has no real file or directory left to close: it either never had them, or
    // CopyToMemory closed them when it switched the handle.
    if (handle.in_memory) continue;
    real_.Close(handle.file, nullptr);
    real_.CloseDir(handle.dir);
  }
  // Shadows of moved entries use these same descriptors, so they have to stay open for as long as
  // shadows_ can be asked, and are closed here alone.
  for (auto& [key, dir] : held_) real_.CloseDir(dir);
}

std::optional<DryRunFileSystem::Key> DryRunFileSystem::KeyOf(
    Dir dir, const std::string& name, HostError* error) {
  // The empty path stats the directory itself. Keys go by device and inode and not by path, so a
  // directory reached as "/a/b" or as "b" from within "/a" finds the same shadows.
  std::optional<Stat> st = real_.StatAt(dir, "", true, error);
  if (!st) return std::nullopt;
  return Key{st->id.dev, st->id.ino, name};
}

std::optional<Dir> DryRunFileSystem::OpenParent(Dir at, const std::string& path,
                                                HostError* error) {
  // While no directory or link has been moved or deleted, the real tree still leads every parent
  // path to the right place, and one call opens it. After that each component has to be checked
  // against the shadows.
  if (!walk_) return real_.OpenDir(at, path, error);
  // The path must not be empty here; Resolve passes at least "/". The start is opened anew even
  // for a relative path, because the loop closes each directory it leaves and must not close the
  // caller's `at`.
  bool absolute = path[0] == '/';
  std::optional<Dir> cur =
      real_.OpenDir(absolute ? Dir::Cwd() : at, absolute ? "/" : "", error);
  for (const std::string& name : HostComponents(path)) {
    if (!cur) break;
    std::optional<Dir> next;
    if (IsDot(name)) {
      next = real_.OpenDir(*cur, name, error);
    } else if (std::optional<Key> key = KeyOf(*cur, name, error)) {
      // This Place borrows `*cur`: `owned` stays false, so the directory is closed once, below. If
      // "/a/in" was renamed to "/a/old", looking up "old" in "/a" yields the real name "in", and
      // that is what gets opened.
      Place place;
      place.dir = *cur;
      place.name = name;
      place.key = *key;
      Target t = TargetOf(place);
      if (t.where == Target::kAbsent) Fail(error, ENOENT);
      if (t.where == Target::kMemory) Fail(error, ENOTDIR);
      if (t.where == Target::kReal) next = real_.OpenDir(t.dir, t.name, error);
    }
    real_.CloseDir(*cur);
    cur = next;
  }
  return cur;
}

std::optional<DryRunFileSystem::Place> DryRunFileSystem::ResolveEntry(
    Dir at, const std::string& path, HostError* error) {
  if (path.empty()) {
    Fail(error, ENOENT);
    return std::nullopt;
  }
  return Resolve(at, path, error);
}

std::optional<DryRunFileSystem::Place> DryRunFileSystem::Resolve(
    Dir at, const std::string& path, HostError* error) {
  Place place;
  place.fs = &real_;
  std::string p = path;
  // "in//" becomes the name "in" with one slash kept as the suffix. A lone "/" is left as it is
  // and ends up with an empty name in the root.
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
    place.suffix = "/";
  }
  std::size_t slash = p.rfind('/');
  if (slash == std::string::npos) {
    place.dir = at;
    place.name = p;
  } else {
    std::optional<Dir> dir =
        OpenParent(at, slash == 0 ? "/" : p.substr(0, slash), error);
    if (!dir) return std::nullopt;
    place.dir = *dir;
    place.owned = true;
    place.name = p.substr(slash + 1);
  }
  // The key names the directory by its identity, so the directory has to be open before the shadow
  // of the name can be looked up.
  std::optional<Key> key = KeyOf(place.dir, place.name, error);
  if (!key) return std::nullopt;
  place.key = *key;
  return place;
}

DryRunFileSystem::Target DryRunFileSystem::TargetOf(const Place& place) const {
  // One lookup is enough, since a shadow records the final place of a file and never another
  // shadowed name. A removed name hides the real entry, which is still on the disk.
  auto s = shadows_.find(place.key);
  if (s == shadows_.end()) {
    return {Target::kReal, place.dir, place.name + place.suffix};
  }
  switch (s->second.state) {
    case Shadow::kRemoved:
      break;
    case Shadow::kMade:
      return {Target::kMemory, Dir::Cwd(), s->second.made + place.suffix};
    case Shadow::kMoved:
      return {Target::kReal, s->second.dir, s->second.name + place.suffix};
  }
  return {};
}

std::optional<Stat> DryRunFileSystem::StatTarget(const Target& target,
                                                 bool follow,
                                                 HostError* error) {
  switch (target.where) {
    case Target::kAbsent:
      break;
    case Target::kMemory:
      return AsSeen(memory_.StatAt(Dir::Cwd(), target.name, follow, error));
    case Target::kReal:
      return real_.StatAt(target.dir, target.name, follow, error);
  }
  Fail(error, ENOENT);
  return std::nullopt;
}

// There are three outcomes: true; false with `error` untouched when the name is free; and false
// with `error` set when the stat failed for another reason. A caller has to pass in an empty
// HostError and look at its code to tell the last two apart.
bool DryRunFileSystem::Exists(const Target& target, HostError* error) {
  HostError why;
  if (StatTarget(target, false, &why)) return true;
  if (why.code != ENOENT) return Fail(error, why);
  return false;
}

std::optional<File> DryRunFileSystem::MakeFile(const Place& place,
                                               unsigned perms,
                                               std::string* made,
                                               HostError* error) {
  if (IsDot(place.name)) {
    Fail(error, EEXIST);
    return std::nullopt;
  }
  // The real directory is asked, so that a creation it would refuse fails in the dry run as well.
  if (!real_.MayCreateIn(place.dir, error)) return std::nullopt;
  *made = "/" + std::to_string(++next_made_);
  // Files in memory lie flat under the names "/1", "/2" and so on, which are not used twice
  // because the counter only rises. The name the run knows is held by the shadow. The File
  // returned belongs to memory_, so the caller must close it or wrap it with KeepMemory.
  std::optional<File> file = memory_.Create(Dir::Cwd(), *made, perms, error);
  if (file) shadows_[place.key] = {Shadow::kMade, *made, Dir{}, ""};
  return file;
}

std::optional<File> DryRunFileSystem::KeepMemory(std::optional<File> file) {
  if (!file) return std::nullopt;
  Handle handle;
  handle.in_memory = true;
  handle.file = *file;
  return Keep(std::move(handle));
}

std::optional<File> DryRunFileSystem::KeepReal(const Place& place,
                                               const Target& target, File file,
                                               OpenHow how, bool append,
                                               HostError* error) {
  // The handle gets a directory descriptor of its own, because the Place closes its one when the
  // calling method returns, while CopyToMemory may need the directory much later. On failure the
  // file is closed here, so the caller never has to.
  std::optional<Dir> dir = real_.OpenDir(target.dir, "", error);
  if (!dir) {
    real_.Close(file, nullptr);
    return std::nullopt;
  }
  Handle handle;
  handle.file = file;
  handle.write = how.write;
  handle.append = append;
  handle.dir = *dir;
  handle.name = target.name;
  handle.follow = how.follow;
  handle.key = place.key;
  auto s = shadows_.find(place.key);
  // The shadow through which the file was opened is remembered, and `via` stays empty when there
  // was none; CopyToMemory compares it with the state at the first change.
  if (s != shadows_.end()) handle.via = s->second;
  return Keep(std::move(handle));
}

// Callers get numbers from a counter of this class and not those of real_ or memory_, which could
// be equal. It also lets a handle pass from a real file to its copy while the caller's number
// stays the same.
File DryRunFileSystem::Keep(Handle handle) {
  File file = next_file_++;
  files_[file] = std::move(handle);
  return file;
}

DryRunFileSystem::Handle* DryRunFileSystem::Find(File file, HostError* error) {
  auto f = files_.find(file);
  if (f != files_.end()) return &f->second;
  Fail(error, EBADF);
  return nullptr;
}

// A copy in memory of the real file `name` in `dir`, with its bytes and
// mode as they are now: its path there.
std::optional<std::string> DryRunFileSystem::Copy(Dir dir,
                                                  const std::string& name,
                                                  bool follow,
                                                  HostError* error) {
  std::optional<File> source = real_.Open(dir, name, {false, follow}, error);
  if (!source) return std::nullopt;
  std::string bytes;
  char buf[65536];
  std::optional<std::size_t> n;
  // The loop ends with `n` at 0 at the end of the file and with no value after a failed read; the
  // check below needs that difference so as not to keep half a file.
  while ((n = real_.Read(*source, buf, sizeof buf, error)) && *n > 0) {
    bytes.append(buf, *n);
  }
  std::optional<Stat> st = real_.StatOf(*source, error);
  real_.Close(*source, nullptr);
  if (!n || !st) return std::nullopt;
  std::string made = "/" + std::to_string(++next_made_);
  std::optional<File> copy = memory_.Create(Dir::Cwd(), made, 0600, error);
  if (!copy) return std::nullopt;
  memory_.Write(*copy, bytes.data(), bytes.size(), nullptr);
  memory_.SetMode(*copy, st->mode, nullptr);
  // The copy's inode is tied to the identity of the real file, so that AsSeen can report the same
  // file before and after the copying and comparisons of identity still hold.
  if (std::optional<Stat> copied = memory_.StatOf(*copy, nullptr)) {
    origins_[copied->id.ino] = {st->id.dev, st->id.ino};
  }
  memory_.Close(*copy, nullptr);
  return made;
}

// A real file's first change: its bytes are copied to memory, where the
// handle goes on at the same offset, and the copy takes its name unless the
// run has since put something else there.
bool DryRunFileSystem::CopyToMemory(Handle& handle, HostError* error) {
  if (handle.in_memory) return true;
  std::optional<std::string> made =
      Copy(handle.dir, handle.name, handle.follow, error);
  if (!made) return false;
  std::optional<File> file =
      handle.append ? memory_.OpenAppend(Dir::Cwd(), *made, error)
                    : memory_.Open(Dir::Cwd(), *made, {handle.write}, error);
  if (!file) return false;
  char buf[65536];
  // The copy is brought to the old offset by reading up to it and dropping the bytes: an offset of
  // 70000 takes one step of 65536 and one of 4464.
  for (std::uint64_t left = handle.offset; left > 0;) {
    std::size_t step =
        left < sizeof buf ? static_cast<std::size_t>(left) : sizeof buf;
    memory_.Read(*file, buf, step, nullptr);
    left -= step;
  }
  // The real file is let go after the copy has been opened, so a failure up to here leaves the
  // handle working as before.
  real_.Close(handle.file, nullptr);
  real_.CloseDir(handle.dir);
  handle.in_memory = true;
  handle.file = *file;
  auto s = shadows_.find(handle.key);
  // The name may take the copy if it is just as it was at opening: the same shadow, or still none.
  // If it was deleted or given to another file since, the writes go to this handle's copy alone,
  // as they do to an unlinked file that is still open.
  bool same = handle.via ? s != shadows_.end() && s->second == *handle.via
                         : s == shadows_.end();
  if (same) shadows_[handle.key] = {Shadow::kMade, *made, Dir{}, ""};
  return true;
}

std::optional<Stat> DryRunFileSystem::AsSeen(std::optional<Stat> st) const {
  if (st) {
    // A file the run created itself has no origin and keeps the identity that memory_ gave it.
    auto origin = origins_.find(st->id.ino);
    if (origin != origins_.end()) {
      st->id.dev = origin->second.first;
      st->id.ino = origin->second.second;
    }
  }
  return st;
}

// Whether the real directory `dir` is the directory `st` stats or lies below
// it, which a directory cannot be renamed into.
bool DryRunFileSystem::Below(Dir dir, const Stat& st) {
  // Climbs by ".." from a descriptor of its own until it meets the directory or the root, whose
  // ".." is the root again. For moving "/a" to "/a/b/c" the climb starts in "/a/b" and finds "/a"
  // one step up. A directory that cannot be read ends the climb as not inside, and so does the
  // limit of 4096 steps.
  std::optional<Dir> cur = real_.OpenDir(dir, "", nullptr);
  for (int depth = 0; cur && depth < 4096; ++depth) {
    std::optional<Stat> here = real_.StatAt(*cur, "", true, nullptr);
    std::optional<Stat> up = real_.StatAt(*cur, "..", true, nullptr);
    bool inside = here && here->id.SameFile(st.id);
    bool root = !here || !up || up->id.SameFile(here->id);
    if (inside || root) {
      real_.CloseDir(*cur);
      return inside;
    }
    std::optional<Dir> next = real_.OpenDir(*cur, "..", nullptr);
    real_.CloseDir(*cur);
    cur = next;
  }
  if (cur) real_.CloseDir(*cur);
  return false;
}

// The shadow that makes another name lead where `target` does.
std::optional<DryRunFileSystem::Shadow> DryRunFileSystem::Carry(
    const Target& target, HostError* error) {
  if (target.where == Target::kMemory) {
    return Shadow{Shadow::kMade, target.name, Dir{}, ""};
  }
  // One directory held open for all the names that lead into it: a run
  // renames every message it deletes.
  std::optional<Key> key = KeyOf(target.dir, "", error);
  if (!key) return std::nullopt;
  auto held = held_.find(*key);
  if (held == held_.end()) {
    std::optional<Dir> dir = real_.OpenDir(target.dir, "", error);
    if (!dir) return std::nullopt;
    held = held_.emplace(*key, *dir).first;
  }
  // The shadow takes over the final target, so no chains arise: after renaming a to b and b to c,
  // c leads straight to the real entry a, whose name on the disk has not changed.
  return Shadow{Shadow::kMoved, "", held->second, target.name};
}

void DryRunFileSystem::Note(const Key& key, Shadow shadow, Kind was) {
  shadows_[key] = std::move(shadow);
  // Paths can run through a directory or a link, so from now on OpenParent must go component by
  // component; the flag is never reset. A changed plain file leads to nothing below it and leaves
  // the quick way valid.
  if (was == Kind::kDirectory || was == Kind::kLink) walk_ = true;
}

std::optional<Dir> DryRunFileSystem::OpenDir(Dir at, const std::string& path,
                                             HostError* error) {
  if (path.empty()) return real_.OpenDir(at, path, error);
  std::optional<Place> place = Resolve(at, path, error);
  if (!place) return std::nullopt;
  Target t = TargetOf(*place);
  if (t.where == Target::kReal) return real_.OpenDir(t.dir, t.name, error);
  // Memory holds no directories that a shadow could lead to, so a name found there exists but is
  // the wrong kind.
  Fail(error, t.where == Target::kMemory ? ENOTDIR : ENOENT);
  return std::nullopt;
}

void DryRunFileSystem::CloseDir(Dir dir) { real_.CloseDir(dir); }

bool DryRunFileSystem::List(
    Dir dir, const std::function<void(std::string_view name, Kind kind)>& visit,
    HostError* error) {
  std::optional<Key> key = KeyOf(dir, "", error);
  if (!key) return false;
  std::vector<std::pair<std::string, Kind>> real;
  if (!real_.List(
          dir,
          [&](std::string_view name, Kind kind) {
            real.emplace_back(std::string(name), kind);
          },
          error)) {
    return false;
  }
  std::vector<std::pair<std::string, Kind>> listed;
  std::set<std::string> seen;
  // Adds what a shadow shows under `name`: a regular file for one in memory, the moved entry with
  // its own kind, and nothing for a removed name.
  auto add = [&](const std::string& name, Kind kind, const Shadow& s) {
    if (s.state == Shadow::kMade) listed.emplace_back(name, Kind::kRegular);
    if (s.state != Shadow::kMoved) return;
    std::optional<Stat> st = real_.StatAt(s.dir, s.name, false, nullptr);
    listed.emplace_back(name, st ? st->kind : kind);
  };
  for (auto& [name, kind] : real) {
    seen.insert(name);
    auto s = shadows_.find(Key{key->dev, key->ino, name});
    if (s == shadows_.end()) {
      listed.emplace_back(name, kind);
    } else {
      add(name, kind, s->second);
    }
  }
  // Adds the names that exist through shadows alone; those in `seen` were dealt with above and
  // would appear twice. With a and b on the disk, b deleted and c created, the result is a and c.
  for (auto s = shadows_.lower_bound(Key{key->dev, key->ino, ""});
       s != shadows_.end() && s->first.dev == key->dev &&
       s->first.ino == key->ino;
       ++s) {
    if (!seen.count(s->first.name))
      add(s->first.name, Kind::kUnknown, s->second);
  }
  // The visits start when the list is complete, so `visit` may create, move or delete entries
  // without disturbing the walk through shadows_.
  for (auto& [name, kind] : listed) visit(name, kind);
  return true;
}

bool DryRunFileSystem::FlushDir(Dir, HostError*) { return true; }

bool DryRunFileSystem::MayCreateIn(Dir dir, HostError* error) {
  return real_.MayCreateIn(dir, error);
}

// Reports success without taking a lock, so a lock held by another process goes unnoticed here.
Locked DryRunFileSystem::LockDir(Dir, HostError*) { return Locked::kTaken; }

std::optional<File> DryRunFileSystem::Open(Dir at, const std::string& path,
                                           OpenHow how, HostError* error) {
  std::optional<Place> place = ResolveEntry(at, path, error);
  if (!place) return std::nullopt;
  Target t = TargetOf(*place);
  OpenHow plain = how;
  // The wish to create is kept from real_, which would make the file on the disk; a missing file
  // is made in memory further down.
  plain.create = false;
  if (t.where == Target::kMemory) {
    return KeepMemory(memory_.Open(Dir::Cwd(), t.name, plain, error));
  }
  // A name without a target starts with the error that a failed real open would give, so both
  // cases reach the creation below by the same test.
  HostError why{ENOENT, std::strerror(ENOENT)};
  if (t.where == Target::kReal) {
    std::optional<File> file = real_.Open(t.dir, t.name, plain, &why);
    std::optional<Stat> st =
        file && how.create ? real_.StatOf(*file, &why) : std::nullopt;
    // With creation asked for, open(2) refuses a directory even for reading, whereas the plain
    // open above may have accepted it.
    if (st && st->kind == Kind::kDirectory) {
      real_.Close(*file, nullptr);
      why = {EISDIR, std::strerror(EISDIR)};
      file.reset();
    }
    if (file) return KeepReal(*place, t, *file, how, false, error);
  }
  if (!how.create || why.code != ENOENT) {
    Fail(error, why);
    return std::nullopt;
  }
  std::string made;
  std::optional<File> file = MakeFile(*place, 0644, &made, error);
  if (!file) return std::nullopt;
  // The file exists now, so it is opened again in the way the caller asked for, and MakeFile's own
  // handle is not needed any more.
  memory_.Close(*file, nullptr);
  return KeepMemory(memory_.Open(Dir::Cwd(), made, plain, error));
}

std::optional<File> DryRunFileSystem::Create(Dir at, const std::string& path,
                                             unsigned perms, HostError* error) {
  std::optional<Place> place = ResolveEntry(at, path, error);
  if (!place) return std::nullopt;
  HostError why;
  // Existence is tested without following links, so a link that leads nowhere also counts as
  // taken. `why` ends up empty just when the name is free.
  if (Exists(TargetOf(*place), &why)) why = {EEXIST, std::strerror(EEXIST)};
  if (why.code) {
    Fail(error, why);
    return std::nullopt;
  }
  std::string made;
  return KeepMemory(MakeFile(*place, perms, &made, error));
}

std::optional<File> DryRunFileSystem::OpenAppend(Dir at,
                                                 const std::string& path,
                                                 HostError* error) {
  std::optional<Place> place = ResolveEntry(at, path, error);
  if (!place) return std::nullopt;
  Target t = TargetOf(*place);
  if (t.where == Target::kMemory) {
    return KeepMemory(memory_.OpenAppend(Dir::Cwd(), t.name, error));
  }
  HostError why;
  std::optional<Stat> st = StatTarget(t, false, &why);
  if (st) {
    // The kinds that cannot be appended to are refused by their stat, before the open: a link is
    // not followed, and another special file is not opened at all.
    int code = st->kind == Kind::kLink        ? ELOOP
               : st->kind == Kind::kDirectory ? EISDIR
               : st->kind == Kind::kOther     ? ENXIO
                                              : 0;
    if (code) why = {code, std::strerror(code)};
    std::optional<File> file =
        code ? std::nullopt : real_.Open(t.dir, t.name, {true, false}, &why);
    // The real file is opened as an ordinary one; the append flag in the handle makes CopyToMemory
    // open the copy for appending at the first write.
    if (file) return KeepReal(*place, t, *file, {true, false}, true, error);
  }
  if (why.code != ENOENT) {
    Fail(error, why);
    return std::nullopt;
  }
  std::string made;
  std::optional<File> file = MakeFile(*place, 0666, &made, error);
  if (!file) return std::nullopt;
  memory_.Close(*file, nullptr);
  return KeepMemory(memory_.OpenAppend(Dir::Cwd(), made, error));
}

std::optional<std::size_t> DryRunFileSystem::Read(File file, char* data,
                                                  std::size_t size,
                                                  HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return std::nullopt;
  if (h->in_memory) return memory_.Read(h->file, data, size, error);
  std::optional<std::size_t> n = real_.Read(h->file, data, size, error);
  // The offset is counted while the file is real, so that its copy can go on from the same byte.
  // After the switch memory_ keeps the position itself.
  if (n) h->offset += *n;
  return n;
}

bool DryRunFileSystem::Write(File file, const char* data, std::size_t size,
                             HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return false;
  // The access is checked before the size, so an empty write through a read-only handle still
  // fails, while one through a writable handle succeeds without copying the file.
  if (!h->in_memory && !h->write) return Fail(error, EBADF);
  if (size == 0) return true;
  return CopyToMemory(*h, error) && memory_.Write(h->file, data, size, error);
}

bool DryRunFileSystem::WriteAt(File file, std::uint64_t offset,
                               const char* data, std::size_t size,
                               HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return false;
  if (!h->in_memory && !h->write) return Fail(error, EBADF);
  if (size == 0) return true;
  // The handle's own position plays no part in where the bytes go, yet the first such write still
  // copies the whole file and carries the position over for later reads.
  return CopyToMemory(*h, error) &&
         memory_.WriteAt(h->file, offset, data, size, error);
}

bool DryRunFileSystem::Truncate(File file, std::uint64_t size,
                                HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return false;
  // EINVAL and not EBADF, as ftruncate(2) gives for a descriptor that is not open for writing.
  if (!h->in_memory && !h->write) return Fail(error, EINVAL);
  return CopyToMemory(*h, error) && memory_.Truncate(h->file, size, error);
}

bool DryRunFileSystem::SetMode(File file, unsigned mode, HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return false;
  // Changing the mode depends on who owns the file, not on how it was opened, so `write` is not
  // looked at. The owner is checked on the real file, before a copy is made.
  if (!h->in_memory) {
    std::optional<Stat> st = real_.StatOf(h->file, error);
    if (!st) return false;
    if (!st->owned) return Fail(error, EPERM);
  }
  return CopyToMemory(*h, error) && memory_.SetMode(h->file, mode, error);
}

bool DryRunFileSystem::Flush(File file, HostError* error) {
  // Nothing has to reach the disk, so the number is checked and that is all.
  return Find(file, error) != nullptr;
}

bool DryRunFileSystem::StartFlush(File file, HostError* error) {
  return Find(file, error) != nullptr;
}

bool DryRunFileSystem::Close(File file, HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return false;
  bool closed = true;
  if (h->in_memory) {
    closed = memory_.Close(h->file, error);
  } else {
    closed = real_.Close(h->file, error);
    real_.CloseDir(h->dir);
  }
  // The number is dropped even when the close failed, so it cannot be closed twice. A copy in
  // memory outlives its handle as long as a shadow leads to it.
  files_.erase(file);
  return closed;
}

Locked DryRunFileSystem::LockFile(File file, bool, bool, HostError* error) {
  return Find(file, error) ? Locked::kTaken : Locked::kFailed;
}

std::optional<Stat> DryRunFileSystem::StatOf(File file, HostError* error) {
  Handle* h = Find(file, error);
  if (!h) return std::nullopt;
  return h->in_memory ? AsSeen(memory_.StatOf(h->file, error))
                      : real_.StatOf(h->file, error);
}

std::optional<Stat> DryRunFileSystem::StatAt(Dir at, const std::string& path,
                                             bool follow, HostError* error) {
  if (path.empty()) return real_.StatAt(at, path, follow, error);
  std::optional<Place> place = Resolve(at, path, error);
  if (!place) return std::nullopt;
  return StatTarget(TargetOf(*place), follow, error);
}

// The two names of a rename or a link, resolved, and what is to move.
std::optional<DryRunFileSystem::Ends> DryRunFileSystem::EndsOf(
    Dir from_at, const std::string& from, Dir to_at, const std::string& to,
    HostError* error) {
  if (from.empty() || to.empty()) {
    Fail(error, ENOENT);
    return std::nullopt;
  }
  std::optional<Place> source = Resolve(from_at, from, error);
  if (!source) return std::nullopt;
  std::optional<Place> dest = Resolve(to_at, to, error);
  if (!dest) return std::nullopt;
  Target s = TargetOf(*source), d = TargetOf(*dest);
  std::optional<Stat> st = StatTarget(s, false, error);
  if (!st) return std::nullopt;
  // The targets refer to the directories that the two places hold open. Moving the places into
  // Ends keeps those descriptors open until the operation is over.
  return Ends{std::move(*source), std::move(*dest), s, d, *st};
}

// The end of a rename or a replace that may go on: both directories must
// let it, a directory may not go below itself, and the source's entry moves
// to the destination's name, over `old` where one was there.
bool DryRunFileSystem::MoveEntry(Ends& e, const std::optional<Stat>& old,
                                 HostError* error) {
  if (!real_.MayCreateIn(e.source.dir, error) ||
      !real_.MayCreateIn(e.dest.dir, error)) {
    return false;
  }
  if (e.stat.kind == Kind::kDirectory && Below(e.dest.dir, e.stat)) {
    return Fail(error, EINVAL);
  }
  // Everything that can fail comes before the first change, so a refused move leaves the shadows
  // as they were.
  std::optional<Shadow> carried = Carry(e.from, error);
  if (!carried) return false;
  // The replaced file in memory loses its only name there; a real one stays on the disk and is
  // hidden by the new shadow.
  if (old && e.to.where == Target::kMemory) {
    memory_.Unlink(Dir::Cwd(), e.to.name, nullptr);
  }
  Note(e.dest.key, *carried, old ? old->kind : e.stat.kind);
  // After a is renamed to b, b leads to the old target and a is marked as removed. Without that
  // mark the real entry would still show under a.
  Note(e.source.key, Shadow{}, e.stat.kind);
  return true;
}

bool DryRunFileSystem::Rename(Dir from_at, const std::string& from, Dir to_at,
                              const std::string& to, HostError* error) {
  std::optional<Ends> ends = EndsOf(from_at, from, to_at, to, error);
  if (!ends) return false;
  HostError why;
  if (Exists(ends->to, &why) || IsDot(ends->dest.name)) {
    return Fail(error, EEXIST);
  }
  // Exists gives false for a failed stat as well, and a name whose state is unknown must not be
  // taken for a free one.
  if (why.code) return Fail(error, why);
  if (IsDot(ends->source.name)) return Fail(error, EBUSY);
  return MoveEntry(*ends, std::nullopt, error);
}

// Why a file of `from`'s stat may not replace `old` (nullopt when nothing
// has the name), as rename(2) tells: 0 when it may.
int DryRunFileSystem::ReplaceRefusal(const Stat& from,
                                     const std::optional<Stat>& old, Dir to_at,
                                     const std::string& to) {
  if (!old) return 0;
  bool from_dir = from.kind == Kind::kDirectory;
  bool to_dir = old->kind == Kind::kDirectory;
  if (from_dir && !to_dir) return ENOTDIR;
  if (!from_dir && to_dir) return EISDIR;
  if (!to_dir) return 0;
  HostError why;
  // This class's own OpenDir and List are used and not those of real_, so a directory whose files
  // the run has deleted counts as empty although they are still on the disk.
  std::optional<Dir> dir = OpenDir(to_at, to, &why);
  if (!dir) return why.code;
  bool empty = true;
  bool listed = List(
      *dir, [&](std::string_view, Kind) { empty = false; }, &why);
  CloseDir(*dir);
  return !listed ? why.code : empty ? 0 : ENOTEMPTY;
}

bool DryRunFileSystem::Replace(Dir from_at, const std::string& from, Dir to_at,
                               const std::string& to, HostError* error) {
  std::optional<Ends> ends = EndsOf(from_at, from, to_at, to, error);
  if (!ends) return false;
  if (IsDot(ends->source.name) || IsDot(ends->dest.name)) {
    return Fail(error, EBUSY);
  }
  HostError why;
  std::optional<Stat> old = StatTarget(ends->to, false, &why);
  if (!old && why.code != ENOENT) return Fail(error, why);
  // Two names of one file: nothing is done, and both stay.
  if (old && old->id.SameFile(ends->stat.id)) return true;
  if (int code = ReplaceRefusal(ends->stat, old, to_at, to)) {
    return Fail(error, code);
  }
  return MoveEntry(*ends, old, error);
}

bool DryRunFileSystem::Link(Dir from_at, const std::string& from, Dir to_at,
                            const std::string& to, HostError* error) {
  std::optional<Ends> ends = EndsOf(from_at, from, to_at, to, error);
  if (!ends) return false;
  const Place& source = ends->source;
  const Place& dest = ends->dest;
  Target& s = ends->from;
  const Stat* st = &ends->stat;
  HostError why;
  if (Exists(ends->to, &why) || IsDot(dest.name)) return Fail(error, EEXIST);
  if (why.code) return Fail(error, why);
  if (st->kind == Kind::kDirectory) return Fail(error, EPERM);
  if (!real_.MayCreateIn(dest.dir, error)) return false;
  // Two names of one real file: it moves to memory under both, so that a
  // change through one is seen through the other.
  if (s.where == Target::kReal && st->kind == Kind::kRegular) {
    std::optional<std::string> made = Copy(s.dir, s.name, false, error);
    if (!made) return false;
    Note(source.key, Shadow{Shadow::kMade, *made, Dir{}, ""}, st->kind);
    // From here on the source counts as a file in memory, so the next branch gives it its second
    // name.
    s = {Target::kMemory, Dir::Cwd(), *made};
  }
  if (s.where == Target::kMemory) {
    // Each linked name gets a name of its own in memory_. If both shadows shared one, Unlink or a
    // replacing move of either would take the file away from the other.
    std::string made = "/" + std::to_string(++next_made_);
    if (!memory_.Link(Dir::Cwd(), s.name, Dir::Cwd(), made, error)) {
      return false;
    }
    Note(dest.key, Shadow{Shadow::kMade, made, Dir{}, ""}, st->kind);
    return true;
  }
  // What is left is a real entry that is no regular file, such as a symbolic link: it is not
  // copied, and both names lead to the same entry.
  std::optional<Shadow> carried = Carry(s, error);
  if (!carried) return false;
  Note(dest.key, *carried, st->kind);
  return true;
}

bool DryRunFileSystem::Unlink(Dir at, const std::string& path,
                              HostError* error) {
  std::optional<Place> place = ResolveEntry(at, path, error);
  if (!place) return false;
  std::string suffix = std::move(place->suffix);
  Target t = TargetOf(*place);
  std::optional<Stat> st = StatTarget(t, false, error);
  if (!st) return false;
  // The kind is tested before the slash: "in/" fails with EISDIR when it is a directory and with
  // ENOTDIR when it is a file.
  if (st->kind == Kind::kDirectory || place->name.empty()) {
    return Fail(error, EISDIR);
  }
  if (!suffix.empty()) return Fail(error, ENOTDIR);
  if (!real_.MayCreateIn(place->dir, error)) return false;
  // A file in memory really loses its name, while for a real one the shadow noted next is the
  // whole deletion.
  if (t.where == Target::kMemory) memory_.Unlink(Dir::Cwd(), t.name, nullptr);
  Note(place->key, Shadow{}, st->kind);
  return true;
}

// A dry run makes no directory of its own: what would go into one is only
// told.
bool DryRunFileSystem::MakeDir(Dir, const std::string&, unsigned,
                               HostError* error) {
  return Fail(error, EROFS);
}

bool DryRunFileSystem::RemoveDir(Dir, const std::string&, HostError* error) {
  // Refused in the same way as MakeDir, with the shadows left untouched.
  return Fail(error, EROFS);
}

}  // namespace kivra::platform
