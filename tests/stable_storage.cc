/*
 * Works out what a disk could hold if the power failed at a given moment. While a StableStorage
 * exists, the fsync() defined here reports to it: flushing a file records its bytes, flushing a
 * watched directory records its names. AfterCut() sets that record against the live directories
 * and returns the possible outcomes, and Restore() puts one of them on disk so that a program can
 * be run on it. The object must be made before the code under test starts writing.
 */
#include "stable_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

#include "test_support.h"

namespace kivra::testing {

namespace {

// The StableStorage that watches, if any; fsync() below tells it.
StableStorage* watching = nullptr;

// Opening through /proc gives a separate read position starting at 0, so the program's own offset
// does not move. It also works when the descriptor was opened for writing only.
std::string BytesOf(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error("cannot reopen a flushed file");
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;) bytes.append(buf, n);
  ::close(in);
  return bytes;
}

}  // namespace

// What is in the directories now counts as already on disk, names and bytes alike. watching is set
// last, so a throw in here leaves no pointer to a half-built object.
StableStorage::StableStorage(std::vector<std::string> dirs)
    : dirs_(std::move(dirs)) {
  if (watching) throw std::logic_error("one StableStorage at a time");
  for (const std::string& d : dirs_) {
    struct stat st;
    if (::stat(d.c_str(), &st) != 0) throw std::runtime_error("no " + d);
    dir_ids_[d] = {st.st_dev, st.st_ino};
    stable_[d] = List(d);
    for (const auto& [name, e] : stable_[d]) {
      bytes_[e.ino] = ReadFile(d + "/" + name);
    }
  }
  watching = this;
}

StableStorage::~StableStorage() {
  watching = nullptr;
  for (const auto& [ino, fd] : held_) ::close(fd);
}

// Takes over fd: it is kept if the inode is new and closed otherwise. An open descriptor keeps a
// deleted file's inode from being given to a new file, which would mix up their entries in bytes_.
void StableStorage::Hold(ino_t ino, int fd) const {
  if (fd < 0) return;
  if (!held_.emplace(ino, fd).second) ::close(fd);
}

StableStorage::Listing StableStorage::List(const std::string& dir) const {
  Listing out;
  for (const std::string& name : ListDir(dir)) {
    std::string path = dir + "/" + name;
    struct stat st;
    // Subdirectories are not tracked, and a name that vanished since the listing is skipped.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    out[name] = {st.st_ino, st.st_mode & 07777};
    if (!held_.count(st.st_ino)) {
      Hold(st.st_ino, ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
  }
  return out;
}

void StableStorage::Flushed(int fd) {
  ++flushes_;
  struct stat st;
  if (::fstat(fd, &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    for (const auto& [dir, id] : dir_ids_) {
      if (id.first == st.st_dev && id.second == st.st_ino) {
        // The names become stable as they are now, removals included. The bytes do not: a file
        // never flushed itself keeps its name and reads as empty after the cut.
        stable_[dir] = List(dir);
      }
    }
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  bytes_[st.st_ino] = BytesOf(fd);
  // Held through an open of its own: a duplicate would share the run's
  // lock on a temporary.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  Hold(st.st_ino, ::open(path.c_str(), O_PATH | O_CLOEXEC));
  for (const std::string& dir : dirs_) {
    for (const auto& [name, e] : List(dir)) {
      // Flushing a file adds its present names but removes none. After a later rename the old name
      // stays on record until the directory is flushed.
      if (e.ino == st.st_ino) stable_[dir][name] = e;
    }
  }
}

DiskImage::File StableStorage::Content(const Entry& e) const {
  auto it = bytes_.find(e.ino);
  // Bytes that were never flushed count as lost, the worst case for a name that survived.
  return {it == bytes_.end() ? std::string() : it->second, e.mode};
}

// For n changes this gives at most 2 + 2n images, not each of the 2^n combinations: 3 changes give
// up to 8.
std::vector<DiskImage> StableStorage::AfterCut() const {
  struct Change {
    std::string dir, name;
    ino_t gone = 0;  // the file the name had on stable storage, if other
    ino_t came = 0;  // the file it has now, if other
  };
  std::map<std::string, Listing> now;
  std::vector<Change> changes;
  for (const std::string& dir : dirs_) {
    now[dir] = List(dir);
    const Listing& was = stable_.at(dir);
    const Listing& is = now[dir];
    std::set<std::string> names;
    for (const auto& [n, e] : was) names.insert(n);
    for (const auto& [n, e] : is) names.insert(n);
    for (const std::string& n : names) {
      auto a = was.find(n);
      auto b = is.find(n);
      bool same = a != was.end() && b != is.end() && a->second == b->second;
      if (!same) {
        // 0 means no file. When inode 8 is renamed over SETUP.FD, which was inode 5, gone is 5 and
        // came is 8.
        changes.push_back({dir, n, a != was.end() ? a->second.ino : 0,
                           b != is.end() ? b->second.ino : 0});
      }
    }
  }
  // A file moved from one watched directory into another moves in one
  // step, as a journalling file system commits a rename: both of its
  // changes flip together.
  auto flips = [&](const Change* flip, const std::string& dir,
                   const std::string& n) {
    if (!flip) return false;
    if (flip->dir == dir && flip->name == n) return true;
    for (const Change& c : changes) {
      // Two changes in one directory are not paired, so a rename there may show both names or
      // neither.
      if (c.dir != dir || c.name != n || c.dir == flip->dir) continue;
      // If inode 7 left a/X and arrived as b/Y, flipping either change flips the other, so the
      // file is never in both places or in none.
      if ((c.came && c.came == flip->gone) || (c.gone && c.gone == flip->came))
        return true;
    }
    return false;
  };
  // Every change lost (`lost`) or every change kept, but the change `flip`,
  // when given, the other way.
  auto image = [&](bool lost, const Change* flip, std::string what) {
    DiskImage img;
    img.what = std::move(what);
    for (const std::string& dir : dirs_) {
      const Listing& stable = stable_.at(dir);
      const Listing& live = now.at(dir);
      std::map<std::string, DiskImage::File>& files = img.dirs[dir];
      std::set<std::string> names;
      for (const auto& [n, e] : stable) names.insert(n);
      for (const auto& [n, e] : live) names.insert(n);
      for (const std::string& n : names) {
        bool from_stable = lost;
        if (flips(flip, dir, n)) from_stable = !lost;
        const Listing& from = from_stable ? stable : live;
        auto it = from.find(n);
        if (it != from.end()) files[n] = Content(it->second);
      }
    }
    return img;
  };
  std::vector<DiskImage> out;
  std::set<std::map<std::string, std::map<std::string, DiskImage::File>>> seen;
  auto add = [&](DiskImage img) {
    // Only the contents are compared, not the description. With a single change, "all lost but" it
    // equals "every change kept" and is dropped, leaving two images.
    if (seen.insert(img.dirs).second) out.push_back(std::move(img));
  };
  add(image(true, nullptr, "every change lost"));
  add(image(false, nullptr, "every change kept"));
  for (const Change& c : changes) {
    add(image(true, &c, "all lost but " + c.dir + "/" + c.name));
    add(image(false, &c, "all kept but " + c.dir + "/" + c.name));
  }
  return out;
}

void Restore(const DiskImage& image) {
  for (const auto& [dir, files] : image.dirs) {
    // Clears the old files first, since a name absent from the image must not survive.
    // Subdirectories stay.
    for (const std::string& name : ListDir(dir)) {
      std::string path = dir + "/" + name;
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
      }
    }
    for (const auto& [name, file] : files) {
      std::string path = dir + "/" + name;
      // The mode is set after writing, so that a read-only one does not hinder the write and the
      // umask has no say in it.
      WriteFile(path, file.bytes);
      ::chmod(path.c_str(), file.mode);
    }
  }
}

}  // namespace kivra::testing

// The C library's fsync, as the program's code calls it: told to the
// StableStorage that watches instead of the disk, or passed on.
extern "C" int fsync(int fd) {
  if (kivra::testing::watching) {
    kivra::testing::watching->Flushed(fd);
    return 0;
  }
  // Goes straight to the kernel, as a call to fsync() here would come back to this function.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
