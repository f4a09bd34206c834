// What the file system in memory does beyond the POSIX one's answers: its
// current directory, its set-up helpers, its clock, its waiting locks, and
// what a power cut leaves of it.
#include "platform/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kivra::platform {
namespace {

using Names = std::vector<std::string>;

// Reads on until a read of 0 bytes. The buffer is small, so longer files take several reads. A
// failed read also ends the loop and gives back what was read before it, with no sign of the
// failure.
std::string ReadAll(FileSystem& fs, File file) {
  std::string bytes;
  char buf[16];
  while (std::optional<std::size_t> n =
             fs.Read(file, buf, sizeof buf, nullptr)) {
    if (*n == 0) break;
    bytes.append(buf, *n);
  }
  return bytes;
}

// Makes `name` in `dir` holding `bytes`, flushing the file when asked.
void Make(MemoryFileSystem& fs, Dir dir, const std::string& name,
          const std::string& bytes, bool flush) {
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  std::optional<File> file = fs.Create(dir, name, 0644, nullptr);
  ASSERT_TRUE(file);
  ASSERT_TRUE(fs.Write(*file, bytes.data(), bytes.size(), nullptr));
  if (flush) {
    ASSERT_TRUE(fs.Flush(*file, nullptr));
  }
  ASSERT_TRUE(fs.Close(*file, nullptr));
}

TEST(MemoryFileSystemTest, RelativePathsStartAtTheCurrentDirectory) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.AddFile("/top/a/file", "a"));
  ASSERT_TRUE(fs.AddFile("rooted", "r"));  // from "/" at first
  EXPECT_EQ(fs.Bytes("/rooted"), "r");
  ASSERT_TRUE(fs.SetCwd("/top/a"));
  std::optional<File> file = fs.Open(Dir::Cwd(), "file", {}, nullptr);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(fs, *file), "a");
  fs.Close(*file, nullptr);
  // From /top/a the two steps up lead to "/", where "rooted" was made before the current directory
  // was set.
  EXPECT_TRUE(fs.StatAt(Dir::Cwd(), "../../rooted", true, nullptr));
  EXPECT_EQ(fs.StatAt(Dir::Cwd(), "", true, nullptr)->kind, Kind::kDirectory);
  EXPECT_FALSE(fs.SetCwd("/top/a/file"));
  EXPECT_FALSE(fs.SetCwd("/nowhere"));

  Names listed;
  EXPECT_TRUE(fs.List(
      Dir::Cwd(),
      [&](std::string_view name, Kind) { listed.emplace_back(name); },
      nullptr));
  // Still the listing of /top/a: the two refused SetCwd calls left the current directory alone.
  EXPECT_EQ(listed, Names{"file"});
}

TEST(MemoryFileSystemTest, HelpersRefuseTakenNamesAndListInOrderMade) {
  MemoryFileSystem fs;
  EXPECT_TRUE(fs.AddFile("/d/zeta", "z"));
  EXPECT_TRUE(fs.AddLink("/d/alpha", "zeta"));
  EXPECT_TRUE(fs.AddOther("/d/mid"));
  EXPECT_TRUE(fs.AddDir("/d/sub", 0700));
  EXPECT_FALSE(fs.AddFile("/d/zeta", "again"));
  EXPECT_FALSE(fs.AddFile("/d/zeta/under", "x"));  // not a directory
  EXPECT_FALSE(fs.AddDir("/"));
  // In the order made, not sorted: "zeta" comes before "alpha". The refused calls added nothing.
  EXPECT_EQ(fs.Names("/d"), (Names{"zeta", "alpha", "mid", "sub"}));
  EXPECT_EQ(fs.Bytes("/d/alpha"), "z");  // through the link
  EXPECT_EQ(fs.Bytes("/d/mid"), std::nullopt);
  EXPECT_EQ(fs.StatAt(Dir::Cwd(), "/d/sub", true, nullptr)->mode, 0700u);
  // The last argument makes the file someone else's. Mode 0666 still lets it be opened for
  // writing, so the refusal below comes from ownership, not from the open.
  ASSERT_TRUE(fs.AddFile("/d/theirs", "t", 0666, false));
  File theirs = *fs.Open(Dir::Cwd(), "/d/theirs", {true, true}, nullptr);
  HostError error;
  EXPECT_FALSE(fs.SetMode(theirs, 0600, &error));  // only the owner may
  EXPECT_EQ(error.code, EPERM);
  EXPECT_FALSE(fs.StatOf(theirs, nullptr)->owned);
  fs.Close(theirs, nullptr);
  ASSERT_TRUE(fs.Unlink(Dir::Cwd(), "/d/theirs", nullptr));
  ASSERT_TRUE(
      fs.Rename(Dir::Cwd(), "/d/zeta", Dir::Cwd(), "/d/omega", nullptr));
  // A renamed file counts as newly made and moves to the end of the list.
  EXPECT_EQ(fs.Names("/d"), (Names{"alpha", "mid", "sub", "omega"}));
}

TEST(MemoryFileSystemTest, EveryWriteMovesTheClockAndFlushesAreCounted) {
  MemoryFileSystem fs;
  fs.AddFile("/f", "abc");
  std::optional<File> file = fs.Open(Dir::Cwd(), "/f", {true, true}, nullptr);
  ASSERT_TRUE(file);
  FileId before = fs.StatOf(*file, nullptr)->id;
  // Overwrites the "a" of "abc", so the size stays 3 and the time alone can show that the file
  // changed.
  ASSERT_TRUE(fs.Write(*file, "x", 1, nullptr));  // the size stays
  FileId after = fs.StatOf(*file, nullptr)->id;
  EXPECT_EQ(after.size, before.size);
  EXPECT_GT(after.mtime_ns, before.mtime_ns);
  EXPECT_EQ(fs.flushes(), 0);
  EXPECT_TRUE(fs.Flush(*file, nullptr));
  EXPECT_TRUE(fs.StartFlush(*file, nullptr));  // no promise: not counted
  EXPECT_TRUE(fs.FlushDir(Dir::Cwd(), nullptr));
  EXPECT_EQ(fs.flushes(), 1);
  EXPECT_EQ(fs.dir_flushes(), 1);
  fs.Close(*file, nullptr);
  // A flush that fails, here on a closed file, must not be counted.
  EXPECT_FALSE(fs.Flush(*file, nullptr));
  EXPECT_EQ(fs.flushes(), 1);
}

TEST(MemoryFileSystemTest, AWaitForALockHeldHereFailsAtOnce) {
  MemoryFileSystem fs;
  fs.AddFile("/f", "");
  File a = *fs.Open(Dir::Cwd(), "/f", {}, nullptr);
  File b = *fs.Open(Dir::Cwd(), "/f", {}, nullptr);
  ASSERT_EQ(fs.LockFile(a, true, true, nullptr), Locked::kTaken);
  // Both locks are shared, so they stand side by side.
  EXPECT_EQ(fs.LockFile(b, true, true, nullptr), Locked::kTaken);
  HostError error;
  // Now `b` asks for an exclusive lock and is willing to wait, but `a` is held by this same test
  // and would never be released. The answer is EDEADLK instead of a hang.
  EXPECT_EQ(fs.LockFile(b, false, true, &error), Locked::kFailed);
  EXPECT_EQ(error.code, EDEADLK);
  fs.Close(a, nullptr);
  // Closing `a` dropped its lock. The shared lock that `b` holds itself does not stand in its way.
  EXPECT_EQ(fs.LockFile(b, false, true, &error), Locked::kTaken);
}

TEST(MemoryFileSystemTest, ACrashKeepsOnlyWhatWasFlushed) {
  struct Row {
    const char* what;
    bool flush_file, flush_dir;
    std::optional<std::string> left;  // the new file's bytes after the crash
  };
  // Bytes and name are kept separately: flushing the file saves its bytes, flushing the directory
  // saves the entry. With the directory alone the name survives with an empty file; with the file
  // alone there is no name to find the bytes by.
  const Row rows[] = {
      {"both flushed", true, true, "new"},
      {"the file alone", true, false, std::nullopt},
      {"the directory alone", false, true, ""},
      {"neither", false, false, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemoryFileSystem fs;
    // Files from the set-up helpers count as already on disk: "old" survives in every row without
    // a flush.
    fs.AddFile("/mail/old", "old");
    Dir mail = *fs.OpenDir(Dir::Cwd(), "/mail", nullptr);
    Make(fs, mail, "new", "new", r.flush_file);
    if (r.flush_dir) {
      ASSERT_TRUE(fs.FlushDir(mail, nullptr));
    }
    fs.Crash();
    EXPECT_EQ(fs.Bytes("/mail/new"), r.left);
    EXPECT_EQ(fs.Bytes("/mail/old"), "old");
    // A directory opened before the crash is no longer usable after it.
    EXPECT_FALSE(fs.List(
        mail, [](std::string_view, Kind) {}, nullptr));
  }
}

TEST(MemoryFileSystemTest, ACrashUndoesRenamesUnlinksAndWritesNotFlushed) {
  MemoryFileSystem fs;
  fs.AddFile("/d/kept", "kept");
  fs.AddFile("/d/gone", "gone");
  fs.AddFile("/d/moved", "moved");
  fs.AddFile("/d/linked", "linked");
  Dir d = *fs.OpenDir(Dir::Cwd(), "/d", nullptr);
  File kept = *fs.Open(d, "kept", {true, true}, nullptr);
  ASSERT_TRUE(fs.Write(kept, "KE", 2, nullptr));
  ASSERT_TRUE(fs.Flush(kept, nullptr));
  // Goes on at offset 2, after "KE", and makes "KEPT and more". It is not flushed, so the crash
  // takes the file back to "KEpt", the state at the flush.
  ASSERT_TRUE(fs.Write(kept, "PT and more", 11, nullptr));
  ASSERT_TRUE(fs.Unlink(d, "gone", nullptr));
  ASSERT_TRUE(fs.Rename(d, "moved", d, "there", nullptr));
  ASSERT_TRUE(fs.Link(d, "linked", d, "twice", nullptr));
  fs.Crash();
  EXPECT_EQ(fs.Bytes("/d/kept"), "KEpt");
  // No FlushDir was called, so the unlink, the rename and the link are all undone, and the names
  // are back in their first order.
  EXPECT_EQ(fs.Names("/d"), (Names{"kept", "gone", "moved", "linked"}));
  EXPECT_EQ(fs.StatAt(Dir::Cwd(), "/d/linked", false, nullptr)->links, 1u);
  // The open file went with the crash, its lock too.
  EXPECT_FALSE(fs.Close(kept, nullptr));
  File again = *fs.Open(Dir::Cwd(), "/d/kept", {}, nullptr);
  EXPECT_EQ(fs.LockFile(again, false, false, nullptr), Locked::kTaken);
}

}  // namespace
}  // namespace kivra::platform
