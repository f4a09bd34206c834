// A power cut for the tests. StableStorage watches a station's directories
// and remembers what of them is on stable storage, as the flushes a run
// makes put it there; at a cut it tells the ways the directories may then
// be found, and puts one of them back on the disk. The cut itself is the
// test's: a run stopped at a call of its file system, as the machine stops.
//
// What is on stable storage follows the flushes the process really makes:
// this test program puts its own fsync() in front of the C library's, so a
// flush that the program's code leaves out is missed here too. The rules:
// - a flush of a file puts its bytes on stable storage, and the names that
//   link it in a watched directory (a journalling file system commits a
//   new file's entry with its first flush);
// - a flush of a directory puts its entries on stable storage as they are
//   now, each with the bytes its file had at its last flush (none for a
//   file never flushed);
// - a file renamed from one watched directory into another moves in one
//   step: a cut keeps both of its changes or loses both, as a journalling
//   file system commits a rename;
// - nothing else: bytes written since a file's last flush and entries made,
//   renamed or removed since their directory's last flush may be lost.
// The bytes reach no disk while a StableStorage watches: the trees are
// thrown away, and the cut is the test's own.
#ifndef KIVRA_TESTS_STABLE_STORAGE_H_
#define KIVRA_TESTS_STABLE_STORAGE_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kivra::testing {

/// One way of finding the watched directories after a cut: for each, its
/// files by name, with their bytes and mode.
struct DiskImage {
  struct File {
    std::string bytes;
    mode_t mode = 0644;
    bool operator<(const File& o) const {
      return std::tie(bytes, mode) < std::tie(o.bytes, o.mode);
    }
    bool operator==(const File& o) const {
      return bytes == o.bytes && mode == o.mode;
    }
  };
  std::map<std::string, std::map<std::string, File>> dirs;
  std::string what;  // which way, for messages: "all lost", ...
};

class StableStorage {
 public:
  /// Watches `dirs` (host paths of directories that hold only files); all
  /// they hold now counts as on stable storage. One at a time.
  explicit StableStorage(std::vector<std::string> dirs);
  ~StableStorage();
  StableStorage(const StableStorage&) = delete;
  StableStorage& operator=(const StableStorage&) = delete;

  /// The ways a cut now may leave the directories: every change since the
  /// last flushes lost; every change kept; and each single change of an
  /// entry kept where all others are lost, or lost where all others are
  /// kept (a disk writes back what it holds in no order). Kept entries of
  /// files never flushed are empty, as a cut leaves them.
  std::vector<DiskImage> AfterCut() const;

  /// Called by the fsync() of this program.
  void Flushed(int fd);
  /// How many flushes it was told of.
  long flushes() const { return flushes_; }

 private:
  struct Entry {
    ino_t ino = 0;
    mode_t mode = 0;
    bool operator==(const Entry& o) const {
      return ino == o.ino && mode == o.mode;
    }
  };
  using Listing = std::map<std::string, Entry>;
  /// The files of a watched directory now; each file seen stays held, so
  /// that its inode number names no other file while the test runs.
  Listing List(const std::string& dir) const;
  void Hold(ino_t ino, int fd) const;
  DiskImage::File Content(const Entry& e) const;

  std::vector<std::string> dirs_;
  std::map<std::string, std::pair<dev_t, ino_t>> dir_ids_;
  std::map<std::string, Listing> stable_;  // entries on stable storage
  std::map<ino_t, std::string> bytes_;     // a file's bytes there
  mutable std::map<ino_t, int> held_;
  long flushes_ = 0;
};

/// Makes the directories of `image` hold just the files it says.
void Restore(const DiskImage& image);

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_STABLE_STORAGE_H_
