// The file system of a dry run: the real one to read, and memory for every
// change, so that a run over it does all it would do and leaves the disk as
// it was.
#ifndef KIVRA_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
#define KIVRA_PLATFORM_DRY_RUN_FILE_SYSTEM_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/memory_file_system.h"

namespace kivra::platform {

/// Reads fall through to the real file system. What the run changes is kept
/// here and seen by its later calls: a file it makes or writes lives in
/// memory (a real file is copied there at its first change, so it keeps its
/// identity until then); a name it removes or renames away is gone from
/// opens, stats and lists; a name it renames a real entry to leads to that
/// entry. Whether a change would be allowed (a name taken, a directory
/// this user may not write in) is asked of the real file system. Locks are
/// always taken, flushes always succeed. Nothing calls a changing call of
/// the real file system.
///
/// Where a single name cannot say it: a link's target is looked up in the
/// real tree; an open that creates through a link that leads nowhere makes
/// the file under the link's own name; of two files open on one real file,
/// the first to change it gives its copy the name, and the second's copy
/// has none. A real file given a second name moves to memory under both.
class DryRunFileSystem : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real);
  ~DryRunFileSystem() override;
  DryRunFileSystem(const DryRunFileSystem&) = delete;
  DryRunFileSystem& operator=(const DryRunFileSystem&) = delete;

  std::optional<Dir> OpenDir(Dir at, const std::string& path,
                             HostError* error) override;
  void CloseDir(Dir dir) override;
  bool List(Dir dir,
            const std::function<void(std::string_view name, Kind kind)>& visit,
            HostError* error) override;
  bool FlushDir(Dir dir, HostError* error) override;
  bool MayCreateIn(Dir dir, HostError* error) override;
  Locked LockDir(Dir dir, HostError* error) override;
  std::optional<File> Open(Dir at, const std::string& path, OpenHow how,
                           HostError* error) override;
  std::optional<File> Create(Dir at, const std::string& path, unsigned perms,
                             HostError* error) override;
  std::optional<File> OpenAppend(Dir at, const std::string& path,
                                 HostError* error) override;
  std::optional<std::size_t> Read(File file, char* data, std::size_t size,
                                  HostError* error) override;
  bool Write(File file, const char* data, std::size_t size,
             HostError* error) override;
  bool WriteAt(File file, std::uint64_t offset, const char* data,
               std::size_t size, HostError* error) override;
  bool Truncate(File file, std::uint64_t size, HostError* error) override;
  bool SetMode(File file, unsigned mode, HostError* error) override;
  bool Flush(File file, HostError* error) override;
  bool StartFlush(File file, HostError* error) override;
  bool Close(File file, HostError* error) override;
  Locked LockFile(File file, bool shared, bool wait, HostError* error) override;
  std::optional<Stat> StatOf(File file, HostError* error) override;
  std::optional<Stat> StatAt(Dir at, const std::string& path, bool follow,
                             HostError* error) override;
  bool Rename(Dir from_at, const std::string& from, Dir to_at,
              const std::string& to, HostError* error) override;
  bool Replace(Dir from_at, const std::string& from, Dir to_at,
               const std::string& to, HostError* error) override;
  bool Link(Dir from_at, const std::string& from, Dir to_at,
            const std::string& to, HostError* error) override;
  bool Unlink(Dir at, const std::string& path, HostError* error) override;
  bool MakeDir(Dir at, const std::string& path, unsigned perms,
               HostError* error) override;
  bool RemoveDir(Dir at, const std::string& path, HostError* error) override;

 private:
  // A name in a real directory, the directory told by its identity.
  struct Key {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::string name;
    bool operator<(const Key& o) const;
  };
  // What the run made of a name.
  struct Shadow {
    enum State { kRemoved, kMade, kMoved } state = kRemoved;
    std::string made;  // kMade: the file's path in memory
    Dir dir;           // kMoved: the real entry it names now
    std::string name;
    bool operator==(const Shadow& o) const;
  };
  // What a name leads to as the run sees it.
  struct Target {
    enum Where { kAbsent, kMemory, kReal } where = kAbsent;
    Dir dir;  // kReal
    std::string name;
  };
  struct Place;
  struct Handle {
    bool in_memory = false;
    File file = kNoFile;
    bool write = false;
    bool append = false;
    std::uint64_t offset = 0;  // read so far, of a real file
    // Where a real file was opened, to copy it to memory at its first
    // change and to put the copy under its name.
    Dir dir;
    std::string name;
    bool follow = true;
    Key key;
    std::optional<Shadow> via;
  };

  // Resolve for a path that must name an entry: an empty one is ENOENT.
  std::optional<Place> ResolveEntry(Dir at, const std::string& path,
                                    HostError* error);
  std::optional<Place> Resolve(Dir at, const std::string& path,
                               HostError* error);
  struct Ends;
  std::optional<Ends> EndsOf(Dir from_at, const std::string& from, Dir to_at,
                             const std::string& to, HostError* error);
  bool MoveEntry(Ends& e, const std::optional<Stat>& old, HostError* error);
  std::optional<Dir> OpenParent(Dir at, const std::string& path,
                                HostError* error);
  std::optional<Key> KeyOf(Dir dir, const std::string& name, HostError* error);
  Target TargetOf(const Place& place) const;
  bool Exists(const Target& target, HostError* error);
  std::optional<Stat> StatTarget(const Target& target, bool follow,
                                 HostError* error);
  std::optional<File> MakeFile(const Place& place, unsigned perms,
                               std::string* made, HostError* error);
  File Keep(Handle handle);
  std::optional<File> KeepMemory(std::optional<File> file);
  std::optional<File> KeepReal(const Place& place, const Target& target,
                               File file, OpenHow how, bool append,
                               HostError* error);
  int ReplaceRefusal(const Stat& from, const std::optional<Stat>& old,
                     Dir to_at, const std::string& to);
  Handle* Find(File file, HostError* error);
  std::optional<std::string> Copy(Dir dir, const std::string& name, bool follow,
                                  HostError* error);
  bool CopyToMemory(Handle& handle, HostError* error);
  std::optional<Stat> AsSeen(std::optional<Stat> st) const;
  bool Below(Dir dir, const Stat& st);
  std::optional<Shadow> Carry(const Target& target, HostError* error);
  void Note(const Key& key, Shadow shadow, Kind was);

  FileSystem& real_;
  MemoryFileSystem memory_;
  std::map<Key, Shadow> shadows_;
  std::map<File, Handle> files_;
  // The real file each copy in memory was made from, by the copy's inode:
  // a copy keeps the identity of its original.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> origins_;
  // The real directories that moved names lead into, by their identity.
  std::map<Key, Dir> held_;
  File next_file_ = 3;
  int next_made_ = 0;
  // Set once a directory or a link was renamed or removed: paths are then
  // looked up a name at a time, through what the run made of each.
  bool walk_ = false;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DRY_RUN_FILE_SYSTEM_H_
