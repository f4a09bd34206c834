// The file system in memory and the dry run's answer as the POSIX one does:
// each case makes the same calls on each, over the same small tree, and
// checks the same results and errors. The dry run's real tree must be as it
// was made when the case ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "platform/dry_run_file_system.h"
#include "platform/memory_file_system.h"
#include "platform/posix_file_system.h"
#include "test_support.h"

namespace kivra::platform {
namespace {

// A tree to test a file system over, made by means of its own.
class Tree {
 public:
  virtual ~Tree() = default;
  virtual FileSystem& fs() = 0;
  virtual std::string top() const = 0;  // absolute path of the tree
  virtual void MakeFile(const std::string& name, const std::string& bytes,
                        unsigned mode = 0644) = 0;
  /// A directory, with the file `inner` in it made before its mode is set.
  virtual void MakeDir(const std::string& name, unsigned mode = 0755,
                       const std::string& inner = "") = 0;
  // The target is kept as the text given: it need not exist (`dangling`) and may be the link
  // itself (`loop`).
  virtual void MakeLink(const std::string& name, const std::string& to) = 0;
  // An entry that is no file, directory or link: on a real disk, a fifo.
  virtual void MakeOther(const std::string& name) = 0;
  /// Whether permission bits refuse this user: root passes them all.
  virtual bool BitsRefuse() const = 0;
  /// Whether a lock held through one open file keeps out another.
  virtual bool HoldsLocks() const { return true; }
  /// Whether links and link counts follow the changes made: the dry run's
  /// come from the real tree.
  virtual bool LinksFollowChanges() const { return true; }
};

// Every entry under `top`: its kind, mode, mtime and bytes (a link's
// target), so that any change to the tree shows.
std::map<std::string, std::string> Snapshot(const std::string& top) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  // A directory this user may not read would otherwise throw; it is still recorded itself, only
  // what lies under it is left out.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(
           top, fs::directory_options::skip_permission_denied)) {
    fs::file_status st = e.symlink_status();
    std::string& what = entries[e.path().string()];
    what = std::to_string(static_cast<int>(st.type())) + " " +
           std::to_string(static_cast<unsigned>(st.permissions()));
    // A link is recorded by its target's name and goes no further: the last write time is that of
    // the file it leads to, and asking for it throws on a link such as `dangling` that leads
    // nowhere.
    if (fs::is_symlink(st)) {
      what += " -> " + fs::read_symlink(e.path()).string();
      continue;
    }
    // A fifo counts by kind and mode alone.
    if (fs::is_fifo(st)) continue;
    what += " " + std::to_string(
                      fs::last_write_time(e.path()).time_since_epoch().count());
    if (fs::is_regular_file(st)) {
      // A file this user may not read opens as a failed stream and adds no bytes; its kind, mode
      // and time are still compared.
      std::ifstream in(e.path(), std::ios::binary);
      what += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// The POSIX file system over a temporary directory. The tree is built by helpers and plain system
// calls, not through the file system under test, so a fault there cannot hide itself in the setup.
class PosixTree : public Tree {
 public:
  // `rename_calls` replaces system calls that the file system makes for a rename, so that one
  // variant can act as a disk that lacks some of them.
  explicit PosixTree(RenameCalls rename_calls = {}) : fs_(rename_calls) {}
  // The body runs before dir_ is destroyed, so directories made 0555 or 0000 are open again by the
  // time their contents must go. A directory that a case moved away makes chmod fail, which does
  // no harm and is ignored.
  ~PosixTree() override {
    for (const std::string& p : modes_) ::chmod(p.c_str(), 0755);
  }
  FileSystem& fs() override { return fs_; }
  std::string top() const override { return dir_.path(); }
  void MakeFile(const std::string& name, const std::string& bytes,
                unsigned mode) override {
    // The bytes go in first because a file of mode 0000 could not be opened for them afterwards.
    // The separate chmod also gives the exact mode, whatever the umask is.
    testing::WriteFile(Path(name), bytes);
    ::chmod(Path(name).c_str(), mode);
  }
  void MakeDir(const std::string& name, unsigned mode,
               const std::string& inner) override {
    testing::MakeDirs(Path(name));
    if (!inner.empty()) testing::WriteFile(Path(name + "/" + inner), inner);
    ::chmod(Path(name).c_str(), mode);
    // Only directories need their mode given back: removing a file asks for write permission on
    // its directory, not on the file.
    modes_.push_back(Path(name));
  }
  void MakeLink(const std::string& name, const std::string& to) override {
    ASSERT_EQ(::symlink(to.c_str(), Path(name).c_str()), 0);
  }
  void MakeOther(const std::string& name) override {
    ASSERT_EQ(::mkfifo(Path(name).c_str(), 0644), 0);
  }
  // The effective user decides, as it does in the kernel's own permission checks.
  bool BitsRefuse() const override { return ::geteuid() != 0; }

 private:
  std::string Path(const std::string& name) const {
    return dir_.path() + "/" + name;
  }
  // Declared before fs_, so the directory is there for as long as the file system is.
  testing::TempDir dir_;
  PosixFileSystem fs_;
  std::vector<std::string> modes_;  // given back 0755, so they can be removed
};

// The dry run over a real tree: it must answer as the real one would and
// leave it exactly as it was made.
class DryRunTree : public PosixTree {
 public:
  // Runs before the destructor of PosixTree, which changes modes back to 0755 and would itself
  // show up as a change. If fs() was not called, there is no snapshot and nothing to compare.
  ~DryRunTree() override {
    if (made_) {
      EXPECT_EQ(Snapshot(top()), *made_) << "the real tree changed";
    }
  }
  // The first use takes the snapshot, so everything made before it belongs to the starting tree.
  // From then on a change on the disk is a failure unless one of the Make calls made it.
  FileSystem& fs() override {
    if (!made_) made_ = Snapshot(top());
    return dry_;
  }
  void MakeFile(const std::string& name, const std::string& bytes,
                unsigned mode) override {
    PosixTree::MakeFile(name, bytes, mode);
    Made();
  }
  void MakeDir(const std::string& name, unsigned mode,
               const std::string& inner) override {
    PosixTree::MakeDir(name, mode, inner);
    Made();
  }
  void MakeLink(const std::string& name, const std::string& to) override {
    PosixTree::MakeLink(name, to);
    Made();
  }
  void MakeOther(const std::string& name) override {
    PosixTree::MakeOther(name);
    Made();
  }
  bool HoldsLocks() const override { return false; }
  bool LinksFollowChanges() const override { return false; }

 private:
  // An entry added after the first use of fs() changes the disk on purpose, so the snapshot is
  // taken anew; the permission test adds `secret` this way after SetUp has opened the top. Before
  // the first use there is nothing to renew.
  void Made() {
    if (made_) made_ = Snapshot(top());
  }
  // The call is qualified because a plain fs() would pick this class's own override, which hands
  // out dry_ while it is still being built. The base class, and with it the real file system, is
  // complete by now.
  DryRunFileSystem dry_{PosixTree::fs()};
  std::optional<std::map<std::string, std::string>> made_;
};

// The file system in memory. Its entries are put in by the Add calls, which take absolute paths,
// and no disk is touched.
class MemoryTree : public Tree {
 public:
  // The top must exist before anything can be added under it. Called from a constructor, top() is
  // this class's own.
  MemoryTree() { fs_.AddDir(top()); }
  FileSystem& fs() override { return fs_; }
  std::string top() const override { return "/top"; }
  void MakeFile(const std::string& name, const std::string& bytes,
                unsigned mode) override {
    ASSERT_TRUE(fs_.AddFile(top() + "/" + name, bytes, mode));
  }
  void MakeDir(const std::string& name, unsigned mode,
               const std::string& inner) override {
    // Here the directory has its final mode before `inner` is added, so AddFile has to work even
    // in a directory of mode 0555, which the permission test makes.
    ASSERT_TRUE(fs_.AddDir(top() + "/" + name, mode));
    if (!inner.empty()) {
      ASSERT_TRUE(fs_.AddFile(top() + "/" + name + "/" + inner, inner));
    }
  }
  void MakeLink(const std::string& name, const std::string& to) override {
    ASSERT_TRUE(fs_.AddLink(top() + "/" + name, to));
  }
  void MakeOther(const std::string& name) override {
    ASSERT_TRUE(fs_.AddOther(top() + "/" + name));
  }
  // The bits are expected to refuse whoever runs the test, root too, so the permission test needs
  // no other user here.
  bool BitsRefuse() const override { return true; }

 private:
  MemoryFileSystem fs_;
};

// One file system to run the cases over. `make` is a plain function pointer, so the lambdas given
// for it may capture nothing.
struct Variant {
  const char* name;
  std::unique_ptr<Tree> (*make)();
};
// Its name, not its bytes (which hold addresses), wherever it is printed.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

// Turns the codes the tables expect into their names, so that a mismatch reads as `ENOENT` against
// `EEXIST`; a code outside the map comes out as its number.
std::string ErrnoName(int code) {
  static const std::map<int, std::string> names = {
      {ENOENT, "ENOENT"},      {EEXIST, "EEXIST"}, {EISDIR, "EISDIR"},
      {ENOTDIR, "ENOTDIR"},    {ELOOP, "ELOOP"},   {EACCES, "EACCES"},
      {EBADF, "EBADF"},        {ENXIO, "ENXIO"},   {EPERM, "EPERM"},
      {EINVAL, "EINVAL"},      {EBUSY, "EBUSY"},   {EAGAIN, "EAGAIN"},
      {ENOTEMPTY, "ENOTEMPTY"}};
  auto n = names.find(code);
  return n == names.end() ? "errno " + std::to_string(code) : n->second;
}

// The name of a failure, checking that its text is strerror's.
std::string Failure(const HostError& error) {
  EXPECT_EQ(error.text, std::strerror(error.code)) << error.code;
  return ErrnoName(error.code);
}

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kRegular:
      return "file";
    case Kind::kDirectory:
      return "dir";
    case Kind::kLink:
      return "link";
    case Kind::kOther:
      return "other";
    case Kind::kUnknown:
      break;
  }
  return "unknown";
}

// Runs each case over each variant. The helpers turn a result into one string, either the name of
// the error or what the call found, so a table row can state both outcomes the same way and one
// table serves all the variants.
class FileSystemTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override { Fresh(); }
  // top_ is a handle of the file system that tree_ owns, so it is closed while that still exists.
  void TearDown() override {
    if (tree_) fs().CloseDir(top_);
  }

  // A new tree of one entry of every kind, with `top_` open on it.
  void Fresh() {
    // The old handle is closed before its file system goes. Assigning tree_ then destroys the
    // former tree, so for the dry run the check that the disk is unchanged is made at each Fresh,
    // not just at the end of a case.
    if (tree_) fs().CloseDir(top_);
    tree_ = GetParam().make();
    tree_->MakeFile("file", "abc");
    tree_->MakeFile("file2", "xyz");
    tree_->MakeDir("dir");
    tree_->MakeFile("dir/inner", "in");
    tree_->MakeDir("empty");
    tree_->MakeLink("link", "file");
    tree_->MakeLink("dangling", "missing");
    tree_->MakeLink("dirlink", "dir");
    tree_->MakeLink("loop", "loop");
    tree_->MakeOther("fifo");
    HostError error;
    // For the dry run this is the first use of the new tree's fs(), so the snapshot holds all the
    // entries made above.
    std::optional<Dir> top = fs().OpenDir(Dir::Cwd(), tree_->top(), &error);
    ASSERT_TRUE(top) << error.text;
    top_ = *top;
  }

  FileSystem& fs() { return tree_->fs(); }

  // What reading the whole of an open file gives: its bytes, or the error.
  std::string ReadAll(File file) {
    std::string bytes;
    // A small buffer makes longer contents take several reads, which also tests that the offset
    // moves: the ten bytes of ` two three` come as 4, 4 and 2. An error at any of them is returned
    // in place of the bytes already read.
    char buf[4];
    HostError error;
    for (;;) {
      std::optional<std::size_t> n = fs().Read(file, buf, sizeof buf, &error);
      if (!n) return Failure(error);
      if (*n == 0) return bytes;
      bytes.append(buf, *n);
    }
  }

  // What opening a name gives: the error, or the kind it stats as and what
  // reading it gives.
  std::string OpenOutcome(const std::string& name, OpenHow how) {
    HostError error;
    std::optional<File> file = fs().Open(top_, name, how, &error);
    if (!file) return Failure(error);
    std::optional<Stat> st = fs().StatOf(*file, &error);
    // The place of an error tells which call failed: `dir EISDIR` means that the open succeeded
    // and the read was refused, a bare `EISDIR` that the open itself was. An empty file gives
    // `file ` with the space at its end.
    std::string outcome = st ? KindName(st->kind) : Failure(error);
    outcome += " " + ReadAll(*file);
    EXPECT_TRUE(fs().Close(*file, &error)) << error.text;
    return outcome;
  }

  // The file's bytes read through a new open, or the error.
  std::string Contents(const std::string& name) {
    // The last component is not followed, so a name that holds a link gives ELOOP instead of the
    // bytes of its target. The tables rely on this to tell a link from a file.
    return OpenOutcome(name, OpenHow{false, false});
  }

  std::string StatOutcome(const std::string& name, bool follow) {
    HostError error;
    std::optional<Stat> st = fs().StatAt(top_, name, follow, &error);
    return st ? KindName(st->kind) : Failure(error);
  }

  // Follows links. An open for writing can be read too, which the cases use to see where the
  // offset stands. If the open fails, the failure is recorded and kNoFile is returned, so the case
  // goes on without reading an empty optional.
  File OpenFile(const std::string& name, bool write = false) {
    HostError error;
    std::optional<File> file = fs().Open(top_, name, {write, true}, &error);
    EXPECT_TRUE(file) << name << ": " << error.text;
    return file.value_or(kNoFile);
  }

  std::unique_ptr<Tree> tree_;
  Dir top_;
};

TEST_P(FileSystemTest, OpenGivesEachKindAsPosixDoes) {
  struct Row {
    std::string name;
    std::string read, write, read_nofollow, write_nofollow;
  };
  // A fifo opened to read has no writer, so a read meets the end at once; opened to write it is
  // open for both, is its own writer, and a read finds nothing yet: EAGAIN. Without following,
  // only a link in last place is refused: `dangling` gives ELOOP before its target is looked for,
  // while `dirlink/inner` still passes through its link.
  const Row rows[] = {
      {"file", "file abc", "file abc", "file abc", "file abc"},
      {"dir", "dir EISDIR", "EISDIR", "dir EISDIR", "EISDIR"},
      {"link", "file abc", "file abc", "ELOOP", "ELOOP"},
      {"dangling", "ENOENT", "ENOENT", "ELOOP", "ELOOP"},
      {"dirlink", "dir EISDIR", "EISDIR", "ELOOP", "ELOOP"},
      {"loop", "ELOOP", "ELOOP", "ELOOP", "ELOOP"},
      {"fifo", "other ", "other EAGAIN", "other ", "other EAGAIN"},
      {"missing", "ENOENT", "ENOENT", "ENOENT", "ENOENT"},
      {"file/x", "ENOTDIR", "ENOTDIR", "ENOTDIR", "ENOTDIR"},
      {"dirlink/inner", "file in", "file in", "file in", "file in"},
      {"dir/../file", "file abc", "file abc", "file abc", "file abc"},
      {"", "ENOENT", "ENOENT", "ENOENT", "ENOENT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OpenOutcome(r.name, {false, true}), r.read);
    EXPECT_EQ(OpenOutcome(r.name, {true, true}), r.write);
    EXPECT_EQ(OpenOutcome(r.name, {false, false}), r.read_nofollow);
    EXPECT_EQ(OpenOutcome(r.name, {true, false}), r.write_nofollow);
  }
  // An absolute path does not start at the directory given.
  HostError error;
  // 12345 is a handle that no call here gave out. The absolute path must work without looking at
  // it, and the relative one below must fail on it.
  std::optional<File> file =
      fs().Open(Dir{12345}, tree_->top() + "/file", OpenHow{}, &error);
  ASSERT_TRUE(file) << error.text;
  EXPECT_EQ(ReadAll(*file), "abc");
  fs().Close(*file, nullptr);
  EXPECT_FALSE(fs().Open(Dir{12345}, "file", OpenHow{}, &error));
  EXPECT_EQ(Failure(error), "EBADF");
}

TEST_P(FileSystemTest, AnOpenThatCreatesMakesOnlyAMissingFile) {
  struct Row {
    std::string name;
    std::string read, write;  // what the open gives
    std::string made;         // a name that is then a file, or ""
  };
  // An open that may create refuses a directory even for reading, where the plain open above gives
  // `dir EISDIR`. Only the last component is made: `missing/x` stays ENOENT because its directory
  // is not there.
  const Row rows[] = {
      {"file", "file abc", "file abc", ""},
      {"dir", "EISDIR", "EISDIR", ""},
      {"fifo", "other ", "other EAGAIN", ""},
      {"missing", "file ", "file ", "missing"},
      {"dangling", "file ", "file ", "missing"},  // where the link leads
      {"dirlink/new", "file ", "file ", "dir/new"},
      {"missing/x", "ENOENT", "ENOENT", ""},
      {"file/x", "ENOTDIR", "ENOTDIR", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (bool write : {false, true}) {
      // Each open needs a new tree: the one for reading has already made the missing file, and the
      // one for writing would then find it.
      Fresh();
      EXPECT_EQ(OpenOutcome(r.name, {write, true, true}),
                write ? r.write : r.read);
      // The dry run takes its links from the real tree, so a file it made through `dangling` is
      // not looked for under the name the link leads to.
      bool through_link = r.name == "dangling";
      if (!r.made.empty() && (tree_->LinksFollowChanges() || !through_link)) {
        EXPECT_EQ(StatOutcome(r.made, false), "file");
      }
    }
  }
  // Without following, the link itself is in the way: the open must fail and make nothing at its
  // target. The tree is the one left by the `file/x` row, whose open failed, so `missing` is
  // absent beforehand.
  EXPECT_EQ(OpenOutcome("dangling", {false, false, true}), "ELOOP");
  EXPECT_EQ(StatOutcome("missing", false), "ENOENT");
}

TEST_P(FileSystemTest, CreateAndAppendOverEveryKindOfName) {
  struct Row {
    std::string name;
    std::string create, append;  // the error, or what the name then holds
  };
  // Create insists on a new name, so whatever holds it gives EEXIST, a dangling link included.
  // Append takes an existing file or makes one, but does not go through a link in last place. It
  // opens for writing only, and a fifo without a reader refuses that with ENXIO.
  const Row rows[] = {
      {"file", "EEXIST", "file abc+"},  {"dir", "EEXIST", "EISDIR"},
      {"link", "EEXIST", "ELOOP"},      {"dangling", "EEXIST", "ELOOP"},
      {"dirlink", "EEXIST", "ELOOP"},   {"fifo", "EEXIST", "ENXIO"},
      {"missing", "file +", "file +"},  {"missing/x", "ENOENT", "ENOENT"},
      {"file/x", "ENOTDIR", "ENOTDIR"}, {"dirlink/new", "file +", "file +"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (bool append : {false, true}) {
      Fresh();
      HostError error;
      std::optional<File> file = append
                                     ? fs().OpenAppend(top_, r.name, &error)
                                     : fs().Create(top_, r.name, 0600, &error);
      std::string outcome = file ? "" : Failure(error);
      if (file) {
        EXPECT_TRUE(fs().Write(*file, "+", 1, &error)) << error.text;
        char c;
        // Unlike an Open for writing, both of these give a file that cannot be read, so the
        // contents are checked through a new open once this one is closed.
        EXPECT_FALSE(fs().Read(*file, &c, 1, &error));  // opened to write
        EXPECT_EQ(Failure(error), "EBADF");
        EXPECT_TRUE(fs().Close(*file, &error)) << error.text;
        outcome = Contents(r.name);
      }
      EXPECT_EQ(outcome, append ? r.append : r.create) << "append " << append;
    }
  }
  Fresh();
  HostError error;
  std::optional<File> file = fs().Create(top_, "made", 0640, &error);
  ASSERT_TRUE(file);
  std::optional<Stat> st = fs().StatOf(*file, &error);
  ASSERT_TRUE(st);
  // 0640 has no bit that the common umask of 022 takes away, so the mode asked for is the mode
  // found.
  EXPECT_EQ(st->mode, 0640u);
  EXPECT_TRUE(st->owned);
  EXPECT_EQ(st->links, 1u);
  fs().Close(*file, nullptr);
}

TEST_P(FileSystemTest, AppendsGoToTheEndWhateverElseWrote) {
  HostError error;
  File first = *fs().OpenAppend(top_, "log", &error);
  File second = *fs().OpenAppend(top_, "log", &error);
  File whole = OpenFile("log", true);
  EXPECT_TRUE(fs().Write(first, "one ", 4, &error));
  EXPECT_TRUE(fs().Write(second, "two ", 4, &error));
  EXPECT_TRUE(fs().Write(whole, "ONE", 3, &error));  // at its own offset, 0
  // `first` has written four bytes itself, but this must land at 8, behind what `second` added; a
  // file offset of its own would put it at 4, over `two`.
  EXPECT_TRUE(fs().Write(first, "three", 5, &error));
  EXPECT_TRUE(fs().Write(first, "", 0, &error));
  EXPECT_EQ(ReadAll(whole), " two three");  // read on from offset 3
  for (File f : {first, second, whole}) fs().Close(f, nullptr);
  EXPECT_EQ(Contents("log"), "file ONE two three");
}

TEST_P(FileSystemTest, WriteAtAndTruncateLeaveTheOffsetAlone) {
  File file = OpenFile("file", true);
  HostError error;
  // `abc` is three bytes long, so a byte at 5 leaves a gap at 3 and 4 that must read as zeros.
  // ReadAll then gives all six bytes, which shows that neither write moved the offset from 0.
  EXPECT_TRUE(fs().WriteAt(file, 5, "Z", 1, &error)) << error.text;
  EXPECT_TRUE(fs().WriteAt(file, 0, "X", 1, &error)) << error.text;
  EXPECT_TRUE(fs().WriteAt(file, 1, "", 0, &error)) << error.text;
  EXPECT_EQ(ReadAll(file), std::string("Xbc\0\0Z", 6));
  EXPECT_TRUE(fs().Truncate(file, 2, &error)) << error.text;
  EXPECT_EQ(fs().StatOf(file, nullptr)->size, 2u);
  // The truncation left two bytes but the offset at 6, so bytes 2 to 5 become zeros and the size
  // 7. Truncating to 8 then lengthens the file by one more zero.
  EXPECT_TRUE(fs().Write(file, "!", 1, &error));  // at offset 6, past the end
  EXPECT_TRUE(fs().Truncate(file, 8, &error)) << error.text;
  fs().Close(file, nullptr);
  EXPECT_EQ(Contents("file"), "file " + std::string("Xb\0\0\0\0!\0", 8));

  // On Linux a file opened to append takes even a write with an offset at its end, and the other
  // file systems must do the same.
  std::optional<File> log = fs().OpenAppend(top_, "file2", &error);
  ASSERT_TRUE(log);
  EXPECT_TRUE(
      fs().WriteAt(*log, 0, "Q", 1, &error));  // at the end all the same
  fs().Close(*log, nullptr);
  EXPECT_EQ(Contents("file2"), "file xyzQ");

  File read = OpenFile("file2");
  EXPECT_FALSE(fs().WriteAt(read, 0, "x", 1, &error));
  EXPECT_EQ(Failure(error), "EBADF");
  // The error differs from that of a write: on a file opened only to read, ftruncate gives EINVAL
  // where a write gives EBADF.
  EXPECT_FALSE(fs().Truncate(read, 0, &error));
  EXPECT_EQ(Failure(error), "EINVAL");
  // Changing the mode asks for ownership, not for a file opened to write. After the close the same
  // call must fail; no open comes between, so the handle cannot have been given out again.
  EXPECT_TRUE(fs().SetMode(read, 0600, &error)) << error.text;
  EXPECT_EQ(fs().StatAt(top_, "file2", true, nullptr)->mode, 0600u);
  fs().Close(read, nullptr);
  EXPECT_FALSE(fs().SetMode(read, 0600, &error));
  EXPECT_EQ(Failure(error), "EBADF");
}

TEST_P(FileSystemTest, ReplaceTakesTheNameOfAFileInOneStep) {
  struct Row {
    std::string from, to;
    std::string outcome;  // the error, or what the new name holds
  };
  // The name itself is replaced, not what it leads to: `file` onto `link` leaves a plain file
  // there, and moving `link` moves the link, which Contents then reports as ELOOP. A directory can
  // only take the place of an empty directory, and cannot go inside itself.
  const Row rows[] = {
      {"file", "file2", "file abc"},
      {"file", "missing", "file abc"},
      {"file", "link", "file abc"},
      {"link", "file2", "ELOOP"},  // a link now
      {"file", "fifo", "file abc"},
      {"file", "dir", "EISDIR"},
      {"dir", "file", "ENOTDIR"},
      {"dir", "empty", "dir EISDIR"},
      {"empty", "dir", "ENOTEMPTY"},
      {"dir", "dir/sub", "EINVAL"},
      {"missing", "file", "ENOENT"},
      {"file", "missing/x", "ENOENT"},
      {"dir/inner", "file", "file in"},
      {".", "file2", "EBUSY"},  // a directory's own name is not moved
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    Fresh();
    // Both names are recorded first, because a replacement that fails must leave each as it was,
    // the old file at the target above all.
    std::string from_before = StatOutcome(r.from, false);
    std::string to_before = Contents(r.to);
    HostError error;
    bool replaced = fs().Replace(top_, r.from, top_, r.to, &error);
    EXPECT_EQ(replaced ? Contents(r.to) : Failure(error), r.outcome);
    if (replaced) {
      EXPECT_EQ(StatOutcome(r.from, false), "ENOENT");
    } else {
      EXPECT_EQ(StatOutcome(r.from, false), from_before);
      EXPECT_EQ(Contents(r.to), to_before);
    }
  }
  // Onto itself, or onto another name of the same file: both names stay.
  Fresh();
  // When both names are already one file, POSIX has the rename succeed and do nothing, so the old
  // name does not go as it does in the rows above.
  ASSERT_TRUE(fs().Link(top_, "file", top_, "same", nullptr));
  for (const char* to : {"file", "same"}) {
    EXPECT_TRUE(fs().Replace(top_, "file", top_, to, nullptr)) << to;
    EXPECT_EQ(Contents("file"), "file abc");
    EXPECT_EQ(Contents("same"), "file abc");
  }
}

TEST_P(FileSystemTest, RenameNeverReplaces) {
  struct Row {
    std::string from, to;
    std::string outcome;  // the error, or how the new name stats unfollowed
  };
  // Any entry at the new name refuses the move, even a dangling link or, unlike Replace, the file
  // itself. Links are moved as links, and a link on the way to the last component is followed:
  // `dirlink/inner` takes the file out of `dir`.
  const Row rows[] = {
      {"file", "new", "file"},          {"file", "file2", "EEXIST"},
      {"file", "file", "EEXIST"},       {"file", "dir", "EEXIST"},
      {"file", "link", "EEXIST"},       {"file", "dangling", "EEXIST"},
      {"file", "fifo", "EEXIST"},       {"dir", "dir/sub", "EINVAL"},
      {"missing", "new", "ENOENT"},     {"file", "missing/x", "ENOENT"},
      {"file", "file2/x", "ENOTDIR"},   {"link", "new", "link"},
      {"dangling", "new", "link"},      {"dir", "new", "dir"},
      {"fifo", "dir/new", "other"},     {"dir/inner", "new", "file"},
      {"dirlink/inner", "new", "file"}, {".", "new", "EBUSY"},
      {"dir/.", "new", "EBUSY"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    Fresh();
    std::string from_before = StatOutcome(r.from, false);
    // Recorded for the renames that fail. Where a rename first claims the new name with an empty
    // file, a failure such as `missing` to `new` must take that file away again, or the name would
    // stat as a file where it gave ENOENT before.
    std::string to_before = StatOutcome(r.to, false);
    HostError error;
    bool renamed = fs().Rename(top_, r.from, top_, r.to, &error);
    EXPECT_EQ(renamed ? StatOutcome(r.to, false) : Failure(error), r.outcome);
    if (renamed) {
      EXPECT_EQ(StatOutcome(r.from, false), "ENOENT");
    } else {
      EXPECT_EQ(StatOutcome(r.from, false), from_before);
      EXPECT_EQ(StatOutcome(r.to, false), to_before);
    }
  }
  Fresh();
  ASSERT_TRUE(fs().Rename(top_, "dir", top_, "moved", nullptr));
  EXPECT_EQ(Contents("moved/inner"), "file in");
  // `dirlink` holds the name `dir`, not the directory, so it leads nowhere once that has moved.
  // The dry run is left out because it resolves links on the real tree, where `dir` still stands.
  if (tree_->LinksFollowChanges()) {
    EXPECT_EQ(Contents("dirlink/inner"), "ENOENT");
  }
}

TEST_P(FileSystemTest, LinkGivesTheSameFileANewName) {
  struct Row {
    std::string from, to, outcome;
  };
  // A directory cannot have a second name. A link gets one for itself, not for its target, so even
  // `dangling` can be linked.
  const Row rows[] = {
      {"file", "new", "file"},        {"file", "file2", "EEXIST"},
      {"file", "dangling", "EEXIST"}, {"dir", "new", "EPERM"},
      {"missing", "new", "ENOENT"},   {"link", "new", "link"},
      {"dangling", "new", "link"},    {"file", "dir/new", "file"},
      {"file", "file2/x", "ENOTDIR"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from + " -> " + r.to);
    Fresh();
    HostError error;
    bool linked = fs().Link(top_, r.from, top_, r.to, &error);
    EXPECT_EQ(linked ? StatOutcome(r.to, false) : Failure(error), r.outcome);
    if (linked) {
      EXPECT_EQ(StatOutcome(r.from, false), r.outcome);
    }
  }
  Fresh();
  ASSERT_TRUE(fs().Link(top_, "file", top_, "new", nullptr));
  std::optional<Stat> a = fs().StatAt(top_, "file", false, nullptr);
  std::optional<Stat> b = fs().StatAt(top_, "new", false, nullptr);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->links, 2u);
  // A write through one name must show under the other: `abc` becomes `Abc`. A copy would pass the
  // rows above but not this.
  File file = OpenFile("new", true);
  fs().Write(file, "A", 1, nullptr);
  fs().Close(file, nullptr);
  EXPECT_EQ(Contents("file"), "file Abc");
}

TEST_P(FileSystemTest, UnlinkRemovesANameThatIsNoDirectorys) {
  struct Row {
    std::string name, outcome;  // the error, or "" when it went
  };
  // A link is removed itself, even one that leads nowhere or in a circle. A slash at the end asks
  // for a directory, so `file/` and `dirlink/` fail with ENOTDIR and remove neither the file nor
  // the link.
  const Row rows[] = {
      {"file", ""},          {"link", ""},
      {"dangling", ""},      {"loop", ""},
      {"fifo", ""},          {"dir/inner", ""},
      {"dir", "EISDIR"},     {"dirlink/", "ENOTDIR"},
      {"dir/", "EISDIR"},    {"file/", "ENOTDIR"},
      {"missing", "ENOENT"}, {"file/x", "ENOTDIR"},
      {"", "ENOENT"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    HostError error;
    bool gone = fs().Unlink(top_, r.name, &error);
    EXPECT_EQ(gone ? "" : Failure(error), r.outcome);
    if (gone) {
      EXPECT_EQ(StatOutcome(r.name, false), "ENOENT");
    }
  }
  Fresh();
  ASSERT_TRUE(fs().Unlink(top_, "link", nullptr));
  EXPECT_EQ(Contents("file"), "file abc");  // what it named stays
}

TEST_P(FileSystemTest, AnUnlinkedFileStaysReadableThroughItsOpenFiles) {
  File file = OpenFile("file", true);
  ASSERT_TRUE(fs().Unlink(top_, "file", nullptr));
  HostError error;
  std::optional<Stat> st = fs().StatOf(file, &error);
  ASSERT_TRUE(st) << error.text;
  // In the dry run the file still has its name on the disk, so its link count does not drop to 0.
  if (tree_->LinksFollowChanges()) {
    EXPECT_EQ(st->links, 0u);
  }
  // The write takes byte 0 and leaves the offset at 1, so the read gives the other two bytes of
  // `abc`.
  EXPECT_TRUE(fs().Write(file, "A", 1, &error));
  EXPECT_EQ(ReadAll(file), "bc");
  EXPECT_TRUE(fs().Close(file, &error));
  EXPECT_EQ(StatOutcome("file", true), "ENOENT");
}

TEST_P(FileSystemTest, ReadsAtTheEndGiveNothingAndClosedFilesFail) {
  File file = OpenFile("file");
  HostError error;
  char buf[8];
  // Of three bytes, the first read takes 2, and the second asks for 8 but gets the 1 that is left.
  // The end gives 0, not an error, however often it is read.
  const std::size_t sizes[] = {2, 8, 8, 1};
  const std::size_t got[] = {2, 1, 0, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(fs().Read(file, buf, sizes[i], &error), got[i]) << i;
  }
  EXPECT_FALSE(fs().Write(file, "x", 1, &error));  // opened to read
  EXPECT_EQ(Failure(error), "EBADF");
  EXPECT_TRUE(fs().Close(file, &error));
  // Nothing is opened after the first close, so the number cannot belong to another file and each
  // call below must report EBADF.
  EXPECT_FALSE(fs().Close(file, &error));
  EXPECT_EQ(Failure(error), "EBADF");
  EXPECT_FALSE(fs().Read(file, buf, 1, &error));
  EXPECT_EQ(Failure(error), "EBADF");
  EXPECT_FALSE(fs().StatOf(file, &error));
  EXPECT_EQ(Failure(error), "EBADF");
}

TEST_P(FileSystemTest, StatAtFollowsALastLinkOnlyWhenAsked) {
  struct Row {
    std::string name, followed, unfollowed;
  };
  // An empty path means the directory given, where Open answers ENOENT. A slash at the end follows
  // the link even when following is not asked for, so `dirlink/` is a directory in both columns.
  const Row rows[] = {
      {"file", "file", "file"},
      {"dir", "dir", "dir"},
      {"link", "file", "link"},
      {"dangling", "ENOENT", "link"},
      {"dirlink", "dir", "link"},
      {"loop", "ELOOP", "link"},
      {"fifo", "other", "other"},
      {"missing", "ENOENT", "ENOENT"},
      {"file/x", "ENOTDIR", "ENOTDIR"},
      {"dirlink/inner", "file", "file"},
      {"", "dir", "dir"},
      {"file/", "ENOTDIR", "ENOTDIR"},
      {"dirlink/", "dir", "dir"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(StatOutcome(r.name, true), r.followed);
    EXPECT_EQ(StatOutcome(r.name, false), r.unfollowed);
  }
}

TEST_P(FileSystemTest, AFileIdChangesWithTheFile) {
  std::optional<Stat> named = fs().StatAt(top_, "file", true, nullptr);
  File file = OpenFile("file", true);
  std::optional<Stat> opened = fs().StatOf(file, nullptr);
  ASSERT_TRUE(named && opened);
  EXPECT_EQ(named->id, opened->id);
  EXPECT_EQ(named->id.size, 3u);
  EXPECT_EQ(named->mode, 0644u);
  EXPECT_EQ(named->links, 1u);
  EXPECT_TRUE(named->owned);
  // One byte more than `abc`, so the id differs at least in its size, even if the clock has not
  // moved on since the file was made. The inode stays the same: it is still the same file.
  fs().Write(file, "abcd", 4, nullptr);
  std::optional<Stat> written = fs().StatOf(file, nullptr);
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->id == named->id);
  EXPECT_EQ(written->id.ino, named->id.ino);
  std::optional<Stat> other = fs().StatAt(top_, "file2", true, nullptr);
  ASSERT_TRUE(other);
  EXPECT_NE(other->id.ino, named->id.ino);
  fs().Close(file, nullptr);
}

TEST_P(FileSystemTest, ListGivesEveryEntryWithItsKind) {
  std::map<std::string, std::string> listed;
  HostError error;
  ASSERT_TRUE(fs().List(
      top_,
      [&](std::string_view name, Kind kind) {
        listed[std::string(name)] = KindName(kind);
      },
      &error));
  // Links are listed as links, not as what they lead to, and the entries `.` and `..` must not
  // appear.
  const std::map<std::string, std::string> want = {
      {"file", "file"}, {"file2", "file"},    {"dir", "dir"},
      {"link", "link"}, {"dangling", "link"}, {"dirlink", "link"},
      {"loop", "link"}, {"fifo", "other"},    {"empty", "dir"}};
  EXPECT_EQ(listed, want);
  ASSERT_TRUE(fs().Unlink(top_, "file", nullptr));
  ASSERT_TRUE(fs().Rename(top_, "file2", top_, "dir/file2", nullptr));
  listed.clear();
  // The same open directory is listed a second time, so the listing must start over and show the
  // changes made since. Both names have left the top, one removed and one moved into `dir`, which
  // leaves seven of nine.
  ASSERT_TRUE(fs().List(
      top_,
      [&](std::string_view name, Kind kind) {
        listed[std::string(name)] = KindName(kind);
      },
      &error));
  EXPECT_EQ(listed.count("file") + listed.count("file2"), 0u);
  EXPECT_EQ(listed.size(), want.size() - 2);
  EXPECT_FALSE(fs().List(
      Dir{12345}, [](std::string_view, Kind) {}, &error));
  EXPECT_EQ(Failure(error), "EBADF");
}

TEST_P(FileSystemTest, OpenDirFollowsLinksAndRefusesTheRest) {
  struct Row {
    std::string path, outcome;  // the error, or a name listed in it
  };
  // Where the open succeeds, the outcome is a name that the directory must list, which shows that
  // the right one was opened. The empty path opens the top a second time.
  const Row rows[] = {
      {"dir", "inner"},       {"dirlink", "inner"}, {"dir/../dir", "inner"},
      {"", "file"},           {"file", "ENOTDIR"},  {"missing", "ENOENT"},
      {"dangling", "ENOENT"}, {"fifo", "ENOTDIR"},  {"loop", "ELOOP"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    HostError error;
    std::optional<Dir> dir = fs().OpenDir(top_, r.path, &error);
    if (!dir) {
      EXPECT_EQ(Failure(error), r.outcome);
      continue;
    }
    // Even for the top itself the handle must be a new one: closing it below would otherwise close
    // top_ under the rest of the case.
    EXPECT_NE(*dir, top_);
    std::set<std::string> names;
    fs().List(
        *dir,
        [&](std::string_view name, Kind) { names.insert(std::string(name)); },
        nullptr);
    EXPECT_EQ(names.count(r.outcome), 1u) << r.outcome;
    EXPECT_TRUE(fs().FlushDir(*dir, &error)) << error.text;
    fs().CloseDir(*dir);
  }
}

TEST_P(FileSystemTest, LocksAreHeldPerOpenFile) {
  if (!tree_->HoldsLocks()) GTEST_SKIP() << "every lock is taken at once";
  File a = OpenFile("file");
  File b = OpenFile("file");
  HostError error;
  // The arguments are `shared`, then `wait`. Nothing here waits, so a lock held elsewhere gives
  // kBusy where waiting would hang the test. Taking a lock again through the same open file is no
  // conflict.
  EXPECT_EQ(fs().LockFile(a, false, false, &error), Locked::kTaken);
  EXPECT_EQ(fs().LockFile(a, false, false, &error), Locked::kTaken);
  EXPECT_EQ(fs().LockFile(b, false, false, &error), Locked::kBusy);
  EXPECT_EQ(fs().LockFile(b, true, false, &error), Locked::kBusy);
  // `a` turns its exclusive lock into a shared one, which lets `b` share it; `b` still cannot have
  // it alone until `a` is closed.
  EXPECT_EQ(fs().LockFile(a, true, false, &error), Locked::kTaken);
  EXPECT_EQ(fs().LockFile(b, true, false, &error), Locked::kTaken);
  EXPECT_EQ(fs().LockFile(b, false, false, &error), Locked::kBusy);
  fs().Close(a, nullptr);
  EXPECT_EQ(fs().LockFile(b, false, false, &error), Locked::kTaken);
  File c = OpenFile("file2");  // another file's lock is its own
  EXPECT_EQ(fs().LockFile(c, false, false, &error), Locked::kTaken);
  fs().Close(b, nullptr);
  fs().Close(c, nullptr);
  // A closed file is an error, which callers must be able to tell from a lock that someone else
  // holds.
  EXPECT_EQ(fs().LockFile(b, false, false, &error), Locked::kFailed);
  EXPECT_EQ(Failure(error), "EBADF");

  // `dirlink` leads to `dir`, so the two handles are of one directory and compete for one lock,
  // though the paths differ.
  std::optional<Dir> d1 = fs().OpenDir(top_, "dir", &error);
  std::optional<Dir> d2 = fs().OpenDir(top_, "dirlink", &error);
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(fs().LockDir(*d1, &error), Locked::kTaken);
  EXPECT_EQ(fs().LockDir(*d2, &error), Locked::kBusy);
  fs().CloseDir(*d1);
  EXPECT_EQ(fs().LockDir(*d2, &error), Locked::kTaken);
  fs().CloseDir(*d2);
}

TEST_P(FileSystemTest, PermissionBitsRefuseAUserWhoIsNotRoot) {
  if (!tree_->BitsRefuse()) {
    // Root passes every permission bit: the test runs again as a user whom
    // they refuse.
    if (!testing::CanRunAsUser()) GTEST_SKIP() << testing::WhyNotAsUser();
    const ::testing::TestInfo* self =
        ::testing::UnitTest::GetInstance()->current_test_info();
    // The other run executes this same test, but there BitsRefuse() is true and it goes on to the
    // checks below, so it does not start a further run.
    testing::RunResult r = testing::RunTestAsUser(
        std::string(self->test_suite_name()) + "." + self->name());
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The exit code is not enough: a filter that matches no test, or a test that was skipped, also
    // ends with 0.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos)
        << r.out << r.err;
    return;
  }
  // `shut` can be entered and listed but not changed. `hidden` can be entered but not read, which
  // OpenDir needs. `closed` cannot even be entered, so a name in it gives EACCES whether it exists
  // or not.
  tree_->MakeFile("secret", "s", 0000);
  tree_->MakeFile("readonly", "r", 0444);
  tree_->MakeDir("shut", 0555, "in");
  tree_->MakeDir("hidden", 0300);
  tree_->MakeDir("closed", 0000);
  HostError error;
  EXPECT_EQ(Contents("secret"), "EACCES");
  EXPECT_EQ(OpenOutcome("readonly", {true, true}), "EACCES");
  EXPECT_EQ(Contents("readonly"), "file r");
  EXPECT_FALSE(fs().Create(top_, "shut/new", 0600, &error));
  EXPECT_EQ(Failure(error), "EACCES");
  // A name that is already there is reported as such, before the missing permission to create.
  EXPECT_FALSE(fs().Create(top_, "shut/in", 0600, &error));
  EXPECT_EQ(Failure(error), "EEXIST");
  EXPECT_FALSE(fs().OpenAppend(top_, "shut/new", &error));
  EXPECT_EQ(Failure(error), "EACCES");
  EXPECT_FALSE(fs().Unlink(top_, "shut/in", &error));
  EXPECT_EQ(Failure(error), "EACCES");
  // A rename changes both directories, so a shut one refuses it as the source here and as the
  // destination below.
  EXPECT_FALSE(fs().Rename(top_, "shut/in", top_, "out", &error));
  EXPECT_EQ(Failure(error), "EACCES");
  EXPECT_FALSE(fs().Rename(top_, "file", top_, "shut/new", &error));
  EXPECT_EQ(Failure(error), "EACCES");
  EXPECT_FALSE(fs().OpenDir(top_, "hidden", &error));
  EXPECT_EQ(Failure(error), "EACCES");
  EXPECT_FALSE(fs().StatAt(top_, "closed/x", true, &error));
  EXPECT_EQ(Failure(error), "EACCES");
  std::optional<Dir> shut = fs().OpenDir(top_, "shut", &error);
  ASSERT_TRUE(shut);
  // The answer must agree with the Create that failed in `shut` above, but is had without making a
  // file.
  EXPECT_FALSE(fs().MayCreateIn(*shut, &error));
  EXPECT_EQ(Failure(error), "EACCES");
  EXPECT_TRUE(fs().MayCreateIn(top_, &error));
  fs().CloseDir(*shut);
}

// A station's tree as the dry run finds it: mail, a file area, a log.
class DryRunFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = dir_.path();
    testing::MakeDirs(top_ + "/mail");
    testing::MakeDirs(top_ + "/files");
    testing::WriteFile(top_ + "/mail/1.MSG", "first");
    testing::WriteFile(top_ + "/mail/2.MSG", "second");
    testing::WriteFile(top_ + "/files/old.txt", "old text");
    testing::WriteFile(top_ + "/files/keep.txt", "kept");
    testing::WriteFile(top_ + "/run.log", "line 1\n");
    // Taken last, so that it holds the whole station; the times in it also betray a file rewritten
    // with the same bytes.
    before_ = Snapshot(top_);
  }
  // Checked after every case: the disk is as it was.
  void TearDown() override { EXPECT_EQ(Snapshot(top_), before_); }

  // Gives the bytes, or the name of the error when the open fails. A read that fails ends the loop
  // and gives what came before it.
  std::string Read(const std::string& path) {
    HostError error;
    std::optional<File> file = dry_.Open(Dir::Cwd(), path, {}, &error);
    if (!file) return ErrnoName(error.code);
    std::string bytes;
    char buf[64];
    while (std::optional<std::size_t> n =
               dry_.Read(*file, buf, sizeof buf, &error)) {
      if (*n == 0) break;
      bytes.append(buf, *n);
    }
    dry_.Close(*file, nullptr);
    return bytes;
  }

  std::vector<std::string> Names(const std::string& path) {
    std::vector<std::string> names;
    std::optional<Dir> dir = dry_.OpenDir(Dir::Cwd(), path, nullptr);
    // A directory that does not open gives an empty list, the same as an empty directory does.
    if (!dir) return names;
    dry_.List(
        *dir, [&](std::string_view name, Kind) { names.emplace_back(name); },
        nullptr);
    dry_.CloseDir(*dir);
    // A directory has no order of its own, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir_;
  std::string top_;
  std::map<std::string, std::string> before_;
  PosixFileSystem real_;
  // Declared after real_, which it reads from and which must therefore be built first and
  // destroyed last.
  DryRunFileSystem dry_{real_};
};

TEST_F(DryRunFileSystemTest, ChangesAreSeenByLaterCallsAndNeverReachTheDisk) {
  using Listing = std::vector<std::string>;
  HostError error;
  std::optional<Dir> mail = dry_.OpenDir(Dir::Cwd(), top_ + "/mail", &error);
  ASSERT_TRUE(mail) << error.text;
  // A temporary written and renamed to its name, as a rebuilt file is.
  std::optional<File> temp =
      dry_.Create(Dir::Cwd(), top_ + "/files/new.tmp", 0644, &error);
  ASSERT_TRUE(temp) << error.text;
  EXPECT_TRUE(dry_.Write(*temp, "rebuilt", 7, &error));
  EXPECT_TRUE(dry_.Flush(*temp, &error));
  EXPECT_TRUE(dry_.Close(*temp, &error));
  // The new name exists only on the disk and the old one only in the dry run: both must count for
  // the refusal, and the temporary must still be there for the rename that follows.
  EXPECT_FALSE(dry_.Rename(Dir::Cwd(), top_ + "/files/new.tmp", Dir::Cwd(),
                           top_ + "/files/keep.txt", &error));
  EXPECT_EQ(ErrnoName(error.code), "EEXIST");
  EXPECT_TRUE(dry_.Rename(Dir::Cwd(), top_ + "/files/new.tmp", Dir::Cwd(),
                          top_ + "/files/new.zip", &error));
  EXPECT_TRUE(dry_.FlushDir(*mail, &error));
  // A message deleted, another renamed, a file replaced, a log appended to.
  EXPECT_TRUE(dry_.Unlink(*mail, "1.MSG", &error));
  EXPECT_FALSE(dry_.Unlink(*mail, "1.MSG", &error));
  EXPECT_EQ(ErrnoName(error.code), "ENOENT");
  EXPECT_TRUE(dry_.Rename(*mail, "2.MSG", *mail, "3.MSG", &error));
  // The source was made in this run and the target is a real file, which from here on must read as
  // `rebuilt` while the disk keeps `old text`.
  EXPECT_TRUE(dry_.Replace(Dir::Cwd(), top_ + "/files/new.zip", Dir::Cwd(),
                           top_ + "/files/old.txt", &error));
  std::optional<File> log =
      dry_.OpenAppend(Dir::Cwd(), top_ + "/run.log", &error);
  ASSERT_TRUE(log) << error.text;
  // The text must come after the line on the disk, so a later read gives the real bytes and the
  // new ones together.
  EXPECT_TRUE(dry_.Write(*log, "line 2\n", 7, &error));
  EXPECT_TRUE(dry_.Close(*log, &error));
  // A new name for the renamed message.
  EXPECT_TRUE(dry_.Link(*mail, "3.MSG", *mail, "4.MSG", &error));

  // The disk still lists 1.MSG and 2.MSG: the listing must leave out the names removed or moved
  // and add those the run made.
  EXPECT_EQ(Names(top_ + "/mail"), (Listing{"3.MSG", "4.MSG"}));
  EXPECT_EQ(Names(top_ + "/files"), (Listing{"keep.txt", "old.txt"}));
  EXPECT_EQ(Read(top_ + "/mail/1.MSG"), "ENOENT");
  EXPECT_EQ(Read(top_ + "/mail/2.MSG"), "ENOENT");
  EXPECT_EQ(Read(top_ + "/mail/3.MSG"), "second");
  EXPECT_EQ(Read(top_ + "/mail/4.MSG"), "second");
  EXPECT_EQ(Read(top_ + "/files/old.txt"), "rebuilt");
  EXPECT_EQ(Read(top_ + "/files/new.zip"), "ENOENT");
  EXPECT_EQ(Read(top_ + "/run.log"), "line 1\nline 2\n");
  EXPECT_FALSE(dry_.StatAt(*mail, "2.MSG", false, &error));
  EXPECT_EQ(ErrnoName(error.code), "ENOENT");
  // What the run removed may be made again.
  std::optional<File> again = dry_.Create(*mail, "1.MSG", 0600, &error);
  ASSERT_TRUE(again) << error.text;
  dry_.Close(*again, nullptr);
  EXPECT_EQ(Names(top_ + "/mail"), (Listing{"1.MSG", "3.MSG", "4.MSG"}));
  // On the disk 1.MSG still holds `first`; made again, the name must be empty and not show the old
  // bytes.
  EXPECT_EQ(Read(top_ + "/mail/1.MSG"), "");
  dry_.CloseDir(*mail);
}

TEST_F(DryRunFileSystemTest, ARealFileWrittenKeepsItsIdentityAndItsOffset) {
  HostError error;
  std::string path = top_ + "/files/old.txt";
  std::optional<Stat> named = dry_.StatAt(Dir::Cwd(), path, true, &error);
  std::optional<File> file = dry_.Open(Dir::Cwd(), path, {true}, &error);
  ASSERT_TRUE(named && file) << error.text;
  char buf[4];
  ASSERT_EQ(dry_.Read(*file, buf, 4, &error), 4u);  // "old "
  // The read left the offset at 4, and it must hold when the file is first written: `TEXT` then
  // replaces `text`, the size stays 8, and the next read is at the end.
  EXPECT_TRUE(dry_.Write(*file, "TEXT", 4, &error)) << error.text;
  EXPECT_EQ(dry_.Read(*file, buf, 4, &error), 0u);
  std::optional<Stat> written = dry_.StatOf(*file, &error);
  ASSERT_TRUE(written);
  // Device and inode must stay those of the real file, since a caller may compare them to tell
  // whether it is still the same one. The name must also give the same id as the open file, so
  // that both show the change.
  EXPECT_EQ(written->id.dev, named->id.dev);
  EXPECT_EQ(written->id.ino, named->id.ino);
  EXPECT_EQ(dry_.StatAt(Dir::Cwd(), path, true, &error)->id, written->id);
  EXPECT_EQ(Read(path), "old TEXT");
  // Cuts the eight bytes `old TEXT` to `old`. The new length and mode must be found through the
  // name after the file is closed.
  EXPECT_TRUE(dry_.Truncate(*file, 3, &error));
  EXPECT_TRUE(dry_.SetMode(*file, 0600, &error));
  dry_.Close(*file, nullptr);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(dry_.StatAt(Dir::Cwd(), path, true, &error)->mode, 0600u);
}

TEST_F(DryRunFileSystemTest, LocksAreAlwaysTakenAndFlushesSucceed) {
  HostError error;
  std::string path = top_ + "/run.log";
  File a = *dry_.Open(Dir::Cwd(), path, {}, &error);
  File b = *dry_.Open(Dir::Cwd(), path, {}, &error);
  EXPECT_EQ(dry_.LockFile(a, false, false, &error), Locked::kTaken);
  EXPECT_EQ(dry_.LockFile(b, false, false, &error), Locked::kTaken);
  // `a` and `b` are open on one file and `a` has locked it, so a real lock would wait here and not
  // return.
  EXPECT_EQ(dry_.LockFile(b, false, true, &error), Locked::kTaken);
  EXPECT_TRUE(dry_.Flush(a, &error));
  EXPECT_TRUE(dry_.StartFlush(a, &error));
  Dir d1 = *dry_.OpenDir(Dir::Cwd(), top_, &error);
  Dir d2 = *dry_.OpenDir(Dir::Cwd(), top_, &error);
  EXPECT_EQ(dry_.LockDir(d1, &error), Locked::kTaken);
  EXPECT_EQ(dry_.LockDir(d2, &error), Locked::kTaken);
  EXPECT_TRUE(dry_.FlushDir(d1, &error));
  for (File f : {a, b}) dry_.Close(f, nullptr);
  for (Dir d : {d1, d2}) dry_.CloseDir(d);
  // Taking every lock does not extend to closed files: a handle no longer open is still refused.
  EXPECT_EQ(dry_.LockFile(a, false, false, &error), Locked::kFailed);
  EXPECT_EQ(ErrnoName(error.code), "EBADF");
  EXPECT_FALSE(dry_.Flush(a, &error));
}

TEST_F(DryRunFileSystemTest, ARenamedDirectoryIsFoundUnderItsNewName) {
  HostError error;
  // On the disk the messages stay under `mail`, so each path below the new name has to be led back
  // to the old place, and the old path must find nothing.
  ASSERT_TRUE(dry_.Rename(Dir::Cwd(), top_ + "/mail", Dir::Cwd(),
                          top_ + "/files/archive", &error))
      << error.text;
  EXPECT_EQ(Read(top_ + "/files/archive/1.MSG"), "first");
  EXPECT_EQ(Read(top_ + "/mail/1.MSG"), "ENOENT");
  ASSERT_TRUE(dry_.Unlink(Dir::Cwd(), top_ + "/files/archive/1.MSG", &error))
      << error.text;
  // A removal inside the moved directory must hold under its new name: only the other message is
  // left.
  EXPECT_EQ(Names(top_ + "/files/archive"), std::vector<std::string>{"2.MSG"});
  EXPECT_EQ(Names(top_), (std::vector<std::string>{"files", "run.log"}));
}

// Counts the descriptors this process has open. The one that reads the directory is counted too,
// but in each call alike, so the difference of two counts is right.
std::size_t OpenFiles() {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

TEST_F(DryRunFileSystemTest, NamesMovedAwayHoldNoFileOpenEach) {
  // A run hides every message it deletes under another name first.
  for (int i = 0; i < 300; ++i) {
    testing::WriteFile(top_ + "/mail/" + std::to_string(i) + ".MSG", "m");
  }
  // The messages were added after SetUp took its snapshot, so it is taken again. The loop wrote
  // over 1.MSG and 2.MSG, which makes 300 messages in all, each of which is removed below.
  before_ = Snapshot(top_);
  std::size_t open = OpenFiles();
  Dir mail = *dry_.OpenDir(Dir::Cwd(), top_ + "/mail", nullptr);
  for (int i = 0; i < 300; ++i) {
    std::string name = std::to_string(i) + ".MSG";
    ASSERT_TRUE(dry_.Rename(mail, name, mail, "hidden", nullptr)) << name;
    // Rename does not replace, so `hidden` must be free again before the next message can take it.
    ASSERT_TRUE(dry_.Unlink(mail, "hidden", nullptr)) << name;
  }
  // The count from before the directory was opened allows for that handle and a few more. One
  // descriptor kept for each message would add 300.
  EXPECT_LT(OpenFiles(), open + 5);
  dry_.CloseDir(mail);
  EXPECT_TRUE(Names(top_ + "/mail").empty());
}

// Each TEST_P above runs once for each variant below, so a new file system is put to all the cases
// by one more entry here.
INSTANTIATE_TEST_SUITE_P(
    BothFileSystems, FileSystemTest,
    ::testing::Values(
        Variant{"Posix", [] { return std::unique_ptr<Tree>(new PosixTree); }},
        // A file system with neither RENAME_NOREPLACE nor hard links: a
        // rename claims the name with an empty placeholder first.
        Variant{"PosixWithoutNoReplaceOrLinks",
                [] {
                  // Both errors are those Linux gives when a file system lacks the feature: EINVAL
                  // for a rename flag it does not know, EPERM for hard links. The cases for Link
                  // run on this variant too and expect links to be made, so the refusals must
                  // reach only what a rename does.
                  RenameCalls refuse;
                  refuse.rename_noreplace = [](int, const char*, int,
                                               const char*) {
                    errno = EINVAL;
                    return -1;
                  };
                  refuse.link = [](int, const char*, int, const char*) {
                    errno = EPERM;
                    return -1;
                  };
                  return std::unique_ptr<Tree>(new PosixTree(refuse));
                }},
        Variant{"Memory", [] { return std::unique_ptr<Tree>(new MemoryTree); }},
        Variant{"DryRun",
                [] { return std::unique_ptr<Tree>(new DryRunTree); }}),
    [](const ::testing::TestParamInfo<Variant>& param) {
      // The name becomes the last part of the test's own name, for which googletest takes only
      // letters, digits and underscores.
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace kivra::platform
