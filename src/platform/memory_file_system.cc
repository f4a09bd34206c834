/*
 * Keeps a file system in memory behind the calls of a POSIX-like host, answering failures with
 * errno codes. A path goes through Walk, which gives a Place; the call then tests kinds and
 * permissions in turn, the first error winning, and only then changes the tree. An open handle
 * holds the node itself, so a file lives on after its name is gone. Beside the live bytes and
 * entries a node keeps a stable copy, which Flush and FlushDir bring up to date and Crash goes
 * back to.
 */
#include "platform/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "platform/dos_path.h"
#include "platform/host_error.h"

namespace kivra::platform {

namespace {

// What StatOf and StatAt give as the device of every entry.
constexpr std::uint64_t kDevice = 0x6d656d;
// Links followed in one lookup before it fails with ELOOP, as on Linux.
constexpr int kMaxLinks = 40;
constexpr unsigned kMayRead = 4, kMayWrite = 2, kMaySearch = 1;

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Entry {
  std::string name;
  NodePtr node;
};

struct Node {
  Kind kind = Kind::kRegular;
  std::uint64_t ino = 0;
  unsigned mode = 0;
  bool owned = true;
  std::uint64_t names = 0;  // the hard links to it
  std::int64_t mtime_ns = 0;
  std::string bytes;           // a regular file's
  std::string target;          // a link's
  std::vector<Entry> entries;  // a directory's, in the order they were made
  // Weak, because the parent already owns this node through its entries; a shared pointer back
  // would form a cycle that is never freed.
  std::weak_ptr<Node> parent;  // a directory's
  // What a power cut leaves: as of the last Flush or FlushDir.
  std::string stable_bytes;
  std::int64_t stable_mtime_ns = 0;
  std::vector<Entry> stable_entries;
  std::map<int, bool> locks;  // the open file holding a lock -> shared
};

// Access is settled at the open: Read and Write look at these flags and not at the mode, so a
// later SetMode changes nothing for a handle already open.
struct OpenFile {
  NodePtr node;
  std::uint64_t offset = 0;
  bool read = false;
  bool write = false;
  bool append = false;
};

// Where a path leads: the directory its last name is in, that name, and what
// it names (null when nothing does); for a link followed, the directory and
// name its target gives. A path of no names ("" or "/") leads to the
// directory it starts at, with no `dir` and an empty `name`.
struct Place {
  NodePtr dir;
  std::string name;
  NodePtr node;
};

// Whether this user (who is not root) may do `what` to the node.
bool Allowed(const Node& node, unsigned what) {
  // Takes the owner's digit or the others' digit: mode 0640 gives 6 when owned, so reading and
  // writing pass, and 0 when not, so neither does.
  unsigned bits = node.owned ? (node.mode >> 6) & 7 : node.mode & 7;
  return (bits & what) == what;
}

bool IsDot(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

NodePtr Find(const Node& dir, const std::string& name) {
  for (const Entry& e : dir.entries) {
    if (e.name == name) return e.node;
  }
  return nullptr;
}

Stat StatOfNode(const Node& node) {
  Stat s;
  s.kind = node.kind;
  std::uint64_t size = node.kind == Kind::kRegular ? node.bytes.size()
                       : node.kind == Kind::kLink  ? node.target.size()
                                                   : 0;
  s.id = {kDevice, node.ino, size, node.mtime_ns};
  s.size = size;
  s.links = node.names;
  if (node.kind == Kind::kDirectory) {
    // The directory's name in its parent and its own "." make 2, and each directory in it adds one
    // through its "..": three subdirectories give 5.
    s.links = 2;
    for (const Entry& e : node.entries) {
      if (e.node->kind == Kind::kDirectory) ++s.links;
    }
  }
  s.mode = node.mode;
  s.owned = node.owned;
  return s;
}

}  // namespace

// `files` and `dirs` take their handles from one counter, so a number is in at most one of them,
// which Held and LockDir rely on.
struct MemoryFileSystem::State {
  NodePtr root;
  NodePtr cwd;
  std::map<int, OpenFile> files;
  std::map<int, NodePtr> dirs;
  int next_handle = 3;
  std::uint64_t next_ino = 2;
  std::int64_t clock = 0;
  unsigned umask = 022;
  int flushes = 0;
  int dir_flushes = 0;

  // Time moves by 1000 ns at each change and not by itself, so a later change has a later mtime,
  // however quickly it follows.
  std::int64_t Tick() { return clock += 1000; }

  NodePtr NewNode(Kind kind, unsigned mode, bool owned) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->ino = next_ino++;
    node->mode = mode & 07777;
    node->owned = owned;
    node->mtime_ns = node->stable_mtime_ns = Tick();
    return node;
  }

  // The caller has made sure that the name is not taken, since Find would see only the first of
  // two. The stable entries are left alone, so a crash before FlushDir loses the name.
  void AddEntry(const NodePtr& dir, const std::string& name,
                const NodePtr& node) {
    dir->entries.push_back({name, node});
    ++node->names;
    if (node->kind == Kind::kDirectory) node->parent = dir;
    dir->mtime_ns = Tick();
  }

  void RemoveEntry(const NodePtr& dir, const std::string& name) {
    for (auto e = dir->entries.begin(); e != dir->entries.end(); ++e) {
      if (e->name == name) {
        // Must come before the erase, after which `e` no longer points at this entry.
        --e->node->names;
        dir->entries.erase(e);
        break;
      }
    }
    dir->mtime_ns = Tick();
  }

  // The directory a path starts at: the root for an absolute one, else `at`.
  int Start(Dir at, const std::string& path, NodePtr* start) {
    if (!path.empty() && path[0] == '/') {
      *start = root;
    } else if (at == Dir::Cwd()) {
      *start = cwd;
    } else {
      auto d = dirs.find(at.handle);
      if (d == dirs.end()) return EBADF;
      *start = d->second;
    }
    return 0;
  }

  // Looks `path` up from `start`, following links in the middle of it, and
  // as its last name with `follow` (or a trailing '/'). 0 or the errno.
  int Walk(NodePtr cur, const std::string& path, bool follow, int depth,
           Place* out) {
    // Depth counts links nested in each other's targets. The path itself is walked at depth 0, so
    // a chain of 40 links still resolves at depth 40 and a 41st gives ELOOP.
    if (depth > kMaxLinks) return ELOOP;
    // This holds for a link's target too: an absolute one restarts at the root, while a relative
    // one starts in the directory that holds the link.
    if (!path.empty() && path[0] == '/') cur = root;
    std::vector<std::string> names = HostComponents(path);
    bool trailing = !path.empty() && path.back() == '/';
    if (names.empty()) {
      *out = {nullptr, "", cur};
      return 0;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (cur->kind != Kind::kDirectory) return ENOTDIR;
      // Each directory passed needs search permission, even for "." and "..". What the path
      // finally names is not tested here; that is left to the callers.
      if (!Allowed(*cur, kMaySearch)) return EACCES;
      NodePtr next = name == "."    ? cur
                     : name == ".." ? cur->parent.lock()
                                    : Find(*cur, name);
      if (name == ".." && !next) next = root;
      bool last = i + 1 == names.size();
      if (next && next->kind == Kind::kLink && (!last || follow || trailing)) {
        Place through;
        int code = Walk(cur, next->target, true, depth + 1, &through);
        if (code) return code;
        if (last) {
          // Where the link leads, even where nothing is there yet: an open
          // that creates makes the file it names.
          *out = through;
          break;
        }
        next = through.node;
      }
      // A missing last name is no error here: `node` is then null, and `dir` and `name` tell where
      // it could be made.
      if (last) {
        *out = {cur, name, next};
        break;
      }
      if (!next) return ENOENT;
      if (next->kind != Kind::kDirectory) return ENOTDIR;
      cur = next;
    }
    // A trailing '/' asks for a directory, but a name with nothing behind it passes, so that
    // MakeDir can take "new/".
    if (trailing && out->node && out->node->kind != Kind::kDirectory) {
      return ENOTDIR;
    }
    return 0;
  }

  int Lookup(Dir at, const std::string& path, bool follow, Place* out) {
    NodePtr start;
    if (int code = Start(at, path, &start)) return code;
    return Walk(start, path, follow, 0, out);
  }

  // Looks up both ends of a move or a link: 0, or the call's error. A move
  // (`moving`) refuses "." or ".." as its source before the destination is
  // looked up.
  int LookupEnds(Dir from_at, const std::string& from, Dir to_at,
                 const std::string& to, bool moving, Place* source,
                 Place* dest) {
    if (from.empty() || to.empty()) return ENOENT;
    // Neither end follows a link as its last name, so a move or a hard link acts on the link
    // itself.
    if (int code = Lookup(from_at, from, false, source)) return code;
    if (!source->node) return ENOENT;
    // This also catches "/", whose name is empty, so a move can count on `source->dir` being set.
    if (moving && IsDot(source->name)) return EBUSY;
    return Lookup(to_at, to, false, dest);
  }

  // Moves the entry `from` to the name `to`, replacing what is there.
  void Move(const Place& from, const Place& to) {
    NodePtr node = from.node;
    if (to.node) RemoveEntry(to.dir, to.name);
    RemoveEntry(from.dir, from.name);
    // Only the live entries change. Until both directories are flushed, a crash can leave both
    // names, if just the new directory was flushed, or neither, if just the old one was.
    AddEntry(to.dir, to.name, node);
  }

  // Where a new name may be made: nothing there, and this user may write in
  // the directory. 0 or the errno.
  int Free(const Place& place) {
    // The name is tested before `dir` is used, which is null for a path of no names.
    if (place.node || IsDot(place.name)) return EEXIST;
    if (!Allowed(*place.dir, kMayWrite | kMaySearch)) return EACCES;
    return 0;
  }

  // Numbers are not reused, so a closed handle gives EBADF instead of reaching a file opened
  // later.
  int NewHandle() { return next_handle++; }

  // Tests nothing: the caller has already settled kind and permission. The offset starts at 0 even
  // for appending, as Write moves it to the end.
  File OpenNode(const NodePtr& node, bool read, bool write, bool append) {
    int handle = NewHandle();
    files[handle] = {node, 0, read, write, append};
    return handle;
  }

  // The node behind an open file or directory (a lock may be taken on
  // either), or null.
  NodePtr Held(int handle) {
    auto f = files.find(handle);
    if (f != files.end()) return f->second.node;
    auto d = dirs.find(handle);
    if (d != dirs.end()) return d->second;
    return nullptr;
  }

  NodePtr DirOf(Dir dir) {
    if (dir == Dir::Cwd()) return cwd;
    auto d = dirs.find(dir.handle);
    return d == dirs.end() ? nullptr : d->second;
  }

  // Builds a tree directly, making missing parents with mode 0755. Each new entry goes into the
  // stable entries too, so it outlasts Crash without a FlushDir. Parents made before a failure
  // stay.
  bool Add(const std::string& path, const NodePtr& node) {
    std::vector<std::string> names = HostComponents(path);
    if (names.empty()) return false;
    NodePtr cur = !path.empty() && path[0] == '/' ? root : cwd;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      Place place;
      if (Walk(cur, names[i], true, 0, &place) != 0) return false;
      if (!place.node) {
        place.node = NewNode(Kind::kDirectory, 0755, true);
        AddEntry(cur, names[i], place.node);
        // Pushed singly, since copying all of `entries` would also make other unflushed changes
        // stable.
        cur->stable_entries.push_back({names[i], place.node});
      }
      if (place.node->kind != Kind::kDirectory) return false;
      cur = place.node;
    }
    if (IsDot(names.back()) || Find(*cur, names.back())) return false;
    node->stable_bytes = node->bytes;
    AddEntry(cur, names.back(), node);
    cur->stable_entries.push_back({names.back(), node});
    return true;
  }

  // Rebuilds the tree from the root by its stable entries. A new file whose name was flushed but
  // not its bytes comes back empty; one whose bytes were flushed but not its name is gone.
  void Crash() {
    files.clear();
    dirs.clear();
    std::vector<NodePtr> all{root};
    std::set<const Node*> seen{root.get()};
    // An index and a copied pointer, because the push_back below grows `all` and may move it.
    for (std::size_t i = 0; i < all.size(); ++i) {
      NodePtr node = all[i];
      node->locks.clear();
      node->names = 0;
      if (node->kind == Kind::kRegular) {
        node->bytes = node->stable_bytes;
        node->mtime_ns = node->stable_mtime_ns;
      }
      if (node->kind != Kind::kDirectory) continue;
      node->entries = node->stable_entries;
      for (const Entry& e : node->entries) {
        if (e.node->kind == Kind::kDirectory) e.node->parent = node;
        // A file with two hard links is met twice but queued once.
        if (seen.insert(e.node.get()).second) all.push_back(e.node);
      }
    }
    root->names = 1;
    // Counted in a second pass, because the first sets a node's count to 0 on reaching it, which
    // would wipe what its parent had added.
    for (const NodePtr& node : all) {
      for (const Entry& e : node->entries) ++e.node->names;
    }
  }
};

MemoryFileSystem::MemoryFileSystem() : state_(std::make_unique<State>()) {
  state_->root = state_->NewNode(Kind::kDirectory, 0755, true);
  state_->root->names = 1;
  state_->cwd = state_->root;
}

MemoryFileSystem::~MemoryFileSystem() = default;

// Needs read permission on the directory but not search permission, as opendir does; Walk tests
// the latter when a name is looked up in it.
std::optional<Dir> MemoryFileSystem::OpenDir(Dir at, const std::string& path,
                                             HostError* error) {
  Place place;
  int code = state_->Lookup(at, path, true, &place);
  if (!code && !place.node) code = ENOENT;
  if (!code && place.node->kind != Kind::kDirectory) code = ENOTDIR;
  if (!code && !Allowed(*place.node, kMayRead)) code = EACCES;
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  int handle = state_->NewHandle();
  state_->dirs[handle] = place.node;
  return Dir{handle};
}

void MemoryFileSystem::CloseDir(Dir dir) {
  auto d = state_->dirs.find(dir.handle);
  if (d == state_->dirs.end()) return;
  d->second->locks.erase(dir.handle);
  state_->dirs.erase(d);
}

bool MemoryFileSystem::List(
    Dir dir, const std::function<void(std::string_view name, Kind kind)>& visit,
    HostError* error) {
  NodePtr node = state_->DirOf(dir);
  if (!node) return Fail(error, EBADF);
  // An opened Dir had its read permission tested by OpenDir; the current directory did not go
  // through that, so it is tested here.
  if (dir == Dir::Cwd() && !Allowed(*node, kMayRead)) {
    return Fail(error, EACCES);
  }
  // A copy, so that a visit may change the directory.
  std::vector<Entry> entries = node->entries;
  for (const Entry& e : entries) visit(e.name, e.node->kind);
  return true;
}

bool MemoryFileSystem::FlushDir(Dir dir, HostError* error) {
  NodePtr node = state_->DirOf(dir);
  if (!node) return Fail(error, EBADF);
  // Makes both added and removed names last through a crash; the bytes of the files behind them
  // need a Flush of their own.
  node->stable_entries = node->entries;
  ++state_->dir_flushes;
  return true;
}

bool MemoryFileSystem::MayCreateIn(Dir dir, HostError* error) {
  NodePtr node = state_->DirOf(dir);
  if (!node) return Fail(error, EBADF);
  return Allowed(*node, kMayWrite | kMaySearch) || Fail(error, EACCES);
}

Locked MemoryFileSystem::LockDir(Dir dir, HostError* error) {
  // Exclusive and without waiting. A directory's handle can stand as a File because Held looks in
  // both maps.
  return LockFile(dir.handle, false, false, error);
}

std::optional<File> MemoryFileSystem::Open(Dir at, const std::string& path,
                                           OpenHow how, HostError* error) {
  Place place;
  // Lookup would take "" as the directory itself, so an empty path is refused first.
  int code =
      path.empty() ? ENOENT : state_->Lookup(at, path, how.follow, &place);
  NodePtr node = place.node;
  // With `follow`, a link that leads nowhere gives the place its target names, so the file is made
  // there.
  if (!code && !node && how.create && place.dir) {
    code = state_->Free(place);
    if (!code) {
      node = state_->NewNode(Kind::kRegular, 0644 & ~state_->umask, true);
      state_->AddEntry(place.dir, place.name, node);
    }
  }
  if (!code && !node) code = ENOENT;
  if (!code && node->kind == Kind::kLink) code = ELOOP;
  if (!code && node->kind == Kind::kDirectory && (how.write || how.create)) {
    code = EISDIR;
  }
  // A handle made here can always read, so opening to write needs both permissions.
  if (!code && !Allowed(*node, how.write ? kMayRead | kMayWrite : kMayRead)) {
    code = EACCES;
  }
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  return state_->OpenNode(node, true, how.write, false);
}

// Makes a new file or fails: the last name is not followed, so even a link that leads nowhere
// gives EEXIST. The new file's own mode is not tested, so perms 0400 still give a handle that can
// write.
std::optional<File> MemoryFileSystem::Create(Dir at, const std::string& path,
                                             unsigned perms, HostError* error) {
  Place place;
  int code = path.empty() ? ENOENT : state_->Lookup(at, path, false, &place);
  if (!code) code = state_->Free(place);
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  NodePtr node = state_->NewNode(Kind::kRegular, perms & ~state_->umask, true);
  state_->AddEntry(place.dir, place.name, node);
  return state_->OpenNode(node, false, true, false);
}

std::optional<File> MemoryFileSystem::OpenAppend(Dir at,
                                                 const std::string& path,
                                                 HostError* error) {
  Place place;
  int code = path.empty() ? ENOENT : state_->Lookup(at, path, false, &place);
  const NodePtr& node = place.node;
  if (!code && node) {
    if (node->kind == Kind::kLink) code = ELOOP;
    if (node->kind == Kind::kDirectory) code = EISDIR;
    if (!code && !Allowed(*node, kMayWrite)) code = EACCES;
    // The answer of a FIFO without a reader to an open for writing that does not wait.
    if (!code && node->kind == Kind::kOther) code = ENXIO;
  } else if (!code) {
    code = state_->Free(place);
  }
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  if (node) return state_->OpenNode(node, false, true, true);
  NodePtr made = state_->NewNode(Kind::kRegular, 0666 & ~state_->umask, true);
  state_->AddEntry(place.dir, place.name, made);
  return state_->OpenNode(made, false, true, true);
}

std::optional<std::size_t> MemoryFileSystem::Read(File file, char* data,
                                                  std::size_t size,
                                                  HostError* error) {
  auto f = state_->files.find(file);
  int code = f == state_->files.end() || !f->second.read ? EBADF : 0;
  if (!code && f->second.node->kind == Kind::kDirectory) code = EISDIR;
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  OpenFile& open = f->second;
  // A FIFO opened to read and write is its own writer: a read would wait.
  if (open.node->kind == Kind::kOther && open.write) {
    Fail(error, EAGAIN);
    return std::nullopt;
  }
  const std::string& bytes = open.node->bytes;
  if (open.node->kind != Kind::kRegular || open.offset >= bytes.size()) {
    return 0;
  }
  // With 10 bytes, offset 8 and size 4, n is 2 and the offset ends at 10; the next read gives 0.
  std::size_t n = std::min<std::size_t>(size, bytes.size() - open.offset);
  std::memcpy(data, bytes.data() + open.offset, n);
  open.offset += n;
  return n;
}

bool MemoryFileSystem::Write(File file, const char* data, std::size_t size,
                             HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end() || !f->second.write) return Fail(error, EBADF);
  if (size == 0) return true;
  OpenFile& open = f->second;
  if (open.node->kind != Kind::kRegular) return true;  // a FIFO takes it
  std::string& bytes = open.node->bytes;
  // Taken anew at each write, so two handles that append do not overwrite each other.
  if (open.append) open.offset = bytes.size();
  // Grown first, so that replace has exactly `size` bytes to overwrite: 6 bytes with offset 4 and
  // size 5 grow to 9. An offset past the end, as after a Truncate, leaves a gap of zero bytes.
  if (bytes.size() < open.offset + size) bytes.resize(open.offset + size);
  bytes.replace(open.offset, size, data, size);
  open.offset += size;
  open.node->mtime_ns = state_->Tick();
  return true;
}

bool MemoryFileSystem::WriteAt(File file, std::uint64_t offset,
                               const char* data, std::size_t size,
                               HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end() || !f->second.write) return Fail(error, EBADF);
  if (size == 0 || f->second.node->kind != Kind::kRegular) return true;
  std::string& bytes = f->second.node->bytes;
  // As on Linux, a file opened to append takes every write at its end.
  if (f->second.append) offset = bytes.size();
  if (bytes.size() < offset + size) bytes.resize(offset + size);
  bytes.replace(offset, size, data, size);
  f->second.node->mtime_ns = state_->Tick();
  return true;
}

bool MemoryFileSystem::Truncate(File file, std::uint64_t size,
                                HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end()) return Fail(error, EBADF);
  if (!f->second.write || f->second.node->kind != Kind::kRegular) {
    return Fail(error, EINVAL);
  }
  // Growing fills with zero bytes. The offsets of open handles stay, even past the new end.
  f->second.node->bytes.resize(size);
  f->second.node->mtime_ns = state_->Tick();
  return true;
}

bool MemoryFileSystem::SetMode(File file, unsigned mode, HostError* error) {
  NodePtr node = state_->Held(file);
  if (!node) return Fail(error, EBADF);
  if (!node->owned) return Fail(error, EPERM);
  node->mode = mode & 07777;
  return true;
}

bool MemoryFileSystem::Flush(File file, HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end()) return Fail(error, EBADF);
  Node& node = *f->second.node;
  if (node.kind == Kind::kOther) return Fail(error, EINVAL);
  node.stable_bytes = node.bytes;
  node.stable_mtime_ns = node.mtime_ns;
  ++state_->flushes;
  return true;
}

// Makes nothing stable and is not counted: a Flush must still follow before the bytes outlast a
// crash.
bool MemoryFileSystem::StartFlush(File file, HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end()) return Fail(error, EBADF);
  if (f->second.node->kind == Kind::kOther) return Fail(error, ESPIPE);
  return true;
}

bool MemoryFileSystem::Close(File file, HostError* error) {
  auto f = state_->files.find(file);
  if (f == state_->files.end()) return Fail(error, EBADF);
  f->second.node->locks.erase(file);
  state_->files.erase(f);
  return true;
}

Locked MemoryFileSystem::LockFile(File file, bool shared, bool wait,
                                  HostError* error) {
  NodePtr node = state_->Held(file);
  if (!node) {
    Fail(error, EBADF);
    return Locked::kFailed;
  }
  // Two shared locks go together; any other pair of handles conflicts. A handle's own lock is
  // passed over, so asking again turns it from shared to exclusive or back.
  for (const auto& [holder, holder_shared] : node->locks) {
    if (holder == file || (shared && holder_shared)) continue;
    if (!wait) return Locked::kBusy;
    // This call does not block; where it would have to wait, it answers as for a deadlock.
    Fail(error, EDEADLK);
    return Locked::kFailed;
  }
  node->locks[file] = shared;
  return Locked::kTaken;
}

std::optional<Stat> MemoryFileSystem::StatOf(File file, HostError* error) {
  // Goes by the handle and not by a path, so it still answers when the file's last name is gone,
  // with 0 links.
  NodePtr node = state_->Held(file);
  if (!node) {
    Fail(error, EBADF);
    return std::nullopt;
  }
  return StatOfNode(*node);
}

std::optional<Stat> MemoryFileSystem::StatAt(Dir at, const std::string& path,
                                             bool follow, HostError* error) {
  Place place;
  int code = state_->Lookup(at, path, follow, &place);
  if (!code && !place.node) code = ENOENT;
  if (code) {
    Fail(error, code);
    return std::nullopt;
  }
  return StatOfNode(*place.node);
}

namespace {

// Whether moving `source` to `dest` would put a directory into itself or
// below it.
bool IntoItself(const Place& source, const Place& dest) {
  // Climbs from the destination towards the root, whose parent is null. Moving /a to /a/b/c starts
  // at /a/b, reaches /a and gives true.
  for (NodePtr d = dest.dir; d; d = d->parent.lock()) {
    if (d == source.node) return true;
  }
  return false;
}

}  // namespace

bool MemoryFileSystem::Rename(Dir from_at, const std::string& from, Dir to_at,
                              const std::string& to, HostError* error) {
  Place source, dest;
  int code = state_->LookupEnds(from_at, from, to_at, to, true, &source, &dest);
  // A name already taken gives EEXIST here, where Replace would put the source in its place.
  if (!code) code = state_->Free(dest);
  if (!code && !Allowed(*source.dir, kMayWrite | kMaySearch)) code = EACCES;
  if (!code && IntoItself(source, dest)) code = EINVAL;
  if (code) return Fail(error, code);
  state_->Move(source, dest);
  return true;
}

bool MemoryFileSystem::Replace(Dir from_at, const std::string& from, Dir to_at,
                               const std::string& to, HostError* error) {
  Place source, dest;
  int code = state_->LookupEnds(from_at, from, to_at, to, true, &source, &dest);
  // Two names of one file: nothing is done, and both stay.
  if (!code && dest.node == source.node) return true;
  // Comes before the permission test, since a destination of "/" has no `dir`.
  if (!code && IsDot(dest.name)) code = EBUSY;
  if (!code && (!Allowed(*source.dir, kMayWrite | kMaySearch) ||
                !Allowed(*dest.dir, kMayWrite | kMaySearch))) {
    code = EACCES;
  }
  if (!code && IntoItself(source, dest)) code = EINVAL;
  bool from_dir = !code && source.node->kind == Kind::kDirectory;
  if (!code && dest.node) {
    bool to_dir = dest.node->kind == Kind::kDirectory;
    if (from_dir && !to_dir) code = ENOTDIR;
    if (!from_dir && to_dir) code = EISDIR;
    if (from_dir && to_dir && !dest.node->entries.empty()) code = ENOTEMPTY;
  }
  if (code) return Fail(error, code);
  state_->Move(source, dest);
  return true;
}

bool MemoryFileSystem::Link(Dir from_at, const std::string& from, Dir to_at,
                            const std::string& to, HostError* error) {
  Place source, dest;
  int code =
      state_->LookupEnds(from_at, from, to_at, to, false, &source, &dest);
  if (!code) code = state_->Free(dest);
  // Keeps each directory under a single parent, which `parent` and IntoItself depend on.
  if (!code && source.node->kind == Kind::kDirectory) code = EPERM;
  if (code) return Fail(error, code);
  state_->AddEntry(dest.dir, dest.name, source.node);
  return true;
}

bool MemoryFileSystem::Unlink(Dir at, const std::string& path,
                              HostError* error) {
  // A trailing '/' follows no link here: it only asks for a directory,
  // which is never unlinked.
  std::string name = path;
  bool trailing = false;
  while (name.size() > 1 && name.back() == '/') {
    name.pop_back();
    trailing = true;
  }
  Place place;
  int code = name.empty() ? ENOENT : state_->Lookup(at, name, false, &place);
  if (!code && !place.node) code = ENOENT;
  if (!code && !place.dir) code = EISDIR;
  if (!code && !Allowed(*place.dir, kMayWrite | kMaySearch)) code = EACCES;
  if (!code && place.node->kind == Kind::kDirectory) code = EISDIR;
  // So "f/" gives ENOTDIR for a file, while a directory has already got EISDIR.
  if (!code && trailing) code = ENOTDIR;
  if (code) return Fail(error, code);
  state_->RemoveEntry(place.dir, place.name);
  return true;
}

bool MemoryFileSystem::MakeDir(Dir at, const std::string& path, unsigned perms,
                               HostError* error) {
  Place place;
  int code = path.empty() ? ENOENT : state_->Lookup(at, path, false, &place);
  if (!code) code = state_->Free(place);
  if (code) return Fail(error, code);
  // Perms 0777 with umask 022 make 0755. The new name outlasts a crash only after a FlushDir of
  // the parent.
  NodePtr node =
      state_->NewNode(Kind::kDirectory, perms & ~state_->umask & 07777, true);
  state_->AddEntry(place.dir, place.name, node);
  return true;
}

bool MemoryFileSystem::RemoveDir(Dir at, const std::string& path,
                                 HostError* error) {
  Place place;
  int code = path.empty() ? ENOENT : state_->Lookup(at, path, false, &place);
  if (!code && !place.node) code = ENOENT;
  // A path of no names, such as "/", has no parent entry that could be removed.
  if (!code && !place.dir) code = EBUSY;
  if (!code && place.node->kind != Kind::kDirectory) code = ENOTDIR;
  if (!code && !Allowed(*place.dir, kMayWrite | kMaySearch)) code = EACCES;
  if (!code && !place.node->entries.empty()) code = ENOTEMPTY;
  if (code) return Fail(error, code);
  state_->RemoveEntry(place.dir, place.name);
  return true;
}

// The mode is taken as given, without the umask.
bool MemoryFileSystem::AddDir(const std::string& path, unsigned mode,
                              bool owned) {
  return state_->Add(path, state_->NewNode(Kind::kDirectory, mode, owned));
}

bool MemoryFileSystem::AddFile(const std::string& path, std::string_view bytes,
                               unsigned mode, bool owned) {
  NodePtr node = state_->NewNode(Kind::kRegular, mode, owned);
  // Set before Add, which copies the bytes to the stable ones.
  node->bytes = std::string(bytes);
  return state_->Add(path, node);
}

bool MemoryFileSystem::AddLink(const std::string& path,
                               const std::string& target) {
  NodePtr node = state_->NewNode(Kind::kLink, 0777, true);
  node->target = target;
  return state_->Add(path, node);
}

bool MemoryFileSystem::AddOther(const std::string& path) {
  return state_->Add(path, state_->NewNode(Kind::kOther, 0644, true));
}

std::optional<std::string> MemoryFileSystem::Bytes(const std::string& path) {
  Place place;
  if (state_->Walk(state_->cwd, path, true, 0, &place) != 0 || !place.node ||
      place.node->kind != Kind::kRegular) {
    return std::nullopt;
  }
  return place.node->bytes;
}

// In the order the names were made, a renamed one last. A failed lookup and an empty directory
// both give an empty list.
std::vector<std::string> MemoryFileSystem::Names(const std::string& path) {
  Place place;
  std::vector<std::string> names;
  if (state_->Walk(state_->cwd, path, true, 0, &place) == 0 && place.node) {
    for (const Entry& e : place.node->entries) names.push_back(e.name);
  }
  return names;
}

bool MemoryFileSystem::SetCwd(const std::string& path) {
  Place place;
  if (state_->Walk(state_->cwd, path, true, 0, &place) != 0 || !place.node ||
      place.node->kind != Kind::kDirectory) {
    return false;
  }
  // Holds the node and not the path, so the current directory stays the same one when it is
  // renamed.
  state_->cwd = place.node;
  return true;
}

// Counts for what is made from now on; nodes already there keep their modes.
void MemoryFileSystem::SetUmask(unsigned umask) { state_->umask = umask; }

// Counts successful Flush calls alone, not failures or StartFlush.
int MemoryFileSystem::flushes() const { return state_->flushes; }

int MemoryFileSystem::dir_flushes() const { return state_->dir_flushes; }

// Handles from before are gone afterwards and must be opened again.
void MemoryFileSystem::Crash() { state_->Crash(); }

}  // namespace kivra::platform
