// The operating-system services the program uses, spoken in DOS-form paths.
//
// Every path handed to a Host is a DOS-form path ("C:\FD\MAIL\", "X.UUA",
// "SETUP.FD"); the host maps it to a file of its own system. Every call that
// touches the console or a file first looks at the user-break source: when a
// break is pending, the call writes "^C" and a line end to the console and
// throws Break. From then on the host carries out every call, so that the
// caller can finish what it has begun.
//
// Failures are results, never exceptions, and each call that can fail
// gives its HostError with it: why a call failed is never kept on the side,
// where a call in between could change it.
//
// The host is one concrete class, built from the few calls of a FileSystem
// (platform/file_system.h); the hosts of kivra-send and kivra-setup add
// their own calls to it. What a test or a dry run needs to change is the
// file system under it (one in memory, one that keeps the changes of a dry
// run, one that fails the calls a test names) and the sources its options
// give: the environment, the console, the break, the clock, random bytes.
#ifndef KIVRA_PLATFORM_HOST_H_
#define KIVRA_PLATFORM_HOST_H_

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/case_lookup.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/file_types.h"
#include "platform/head_reader.h"
#include "platform/host_types.h"
#include "platform/local_time.h"
#include "platform/temporaries.h"

namespace kivra::platform {

class MessageNames;

/// The names the program gives the files it keeps for itself. The layer
/// knows none of its own: whoever makes the host says them.
struct OwnNames {
  /// Of a temporary: this, the process id, '-' and a count. Its next run
  /// removes one whose lock it can take.
  std::string temporary;
  /// Of a message moved aside while it is deleted: this and its name.
  std::string aside;
  /// Where set, the directory of the program's own, inside the directory
  /// of the file being written, that holds its temporaries: finding stale
  /// ones then lists that alone. Made when first needed.
  std::string temporaries;
};

struct HostOptions {
  /// The names of the program's own files; both must be set.
  OwnNames names;
  /// The file system the host works on, which must outlive it; nullptr for
  /// the system's own.
  FileSystem* file_system = nullptr;
  /// The name in front of every standard-error line.
  std::string program = "kivra";
  /// Directory that relative host paths start from; empty for the process's
  /// current directory.
  std::string cwd;
  /// The environment; nullopt for the process's own.
  std::optional<std::map<std::string, std::string>> env;
  /// When set, console output is appended here instead of standard output.
  std::string* console = nullptr;
  /// When set, standard-error lines are appended here.
  std::string* diag = nullptr;
  /// Where breaks come from; the break signals when empty.
  std::function<bool()> break_source;
  /// Where random bytes come from; the system's random source when empty.
  std::function<bool(void* data, std::size_t size)> random_source;
  /// Where the local time comes from; the system's clock when empty.
  std::function<LocalTime()> clock;
  /// How long Lock waits for another run.
  std::chrono::milliseconds lock_wait{std::chrono::minutes(10)};
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// The console of the run, which every host of the run shares. The calls
  /// below are its own, for the code that holds the host.
  Console& console() { return *console_; }

  // Console. Text written in sequence; the console remembers whether the
  // last line is unfinished. Write, WriteName and EndLine look for the
  // break first.

  /// Writes the program's own text as it stands.
  void Write(std::string_view text) { console().Write(text); }
  /// Writes text that came from outside (file names, part and output
  /// names): bytes below 32, 127 and 128 to 159 are shown as '?'.
  void WriteName(std::string_view text) { console().WriteName(text); }
  /// Ends the last console line when it is unfinished.
  void EndLine() { console().EndLine(); }
  /// Writes one line "kivra: " + text to standard error, control bytes
  /// shown as in WriteName.
  void Diag(std::string_view text) { console().Diag(text); }
  /// From now on the console takes nothing at all, not even the "^C" of a
  /// break; standard error is unchanged (--quiet).
  void Silence() { console().Silence(); }
  /// From now on each standard-error line is also handed to `copy`, as
  /// Diag was given it (without the program's name).
  void CopyDiag(std::function<void(std::string_view)> copy) {
    console().CopyDiag(std::move(copy));
  }
  /// Ends the console at the end of a run: an unfinished last line gets its
  /// line end, and buffered output is written out. Returns false, with the
  /// reason, when the console could not be written at some point of the
  /// run. Never throws.
  bool Finish(HostError* error);

  /// A host for a dry run: the same console and environment, over a file
  /// system that reads this one's files and keeps every change in memory,
  /// so that a run over it meets all that the real run would and changes
  /// nothing. It takes no lock and flushes nothing.
  std::unique_ptr<Host> DryRun();

  /// The value of an environment variable, or nullopt when it is not set.
  std::optional<std::string> GetEnv(const std::string& name);

  /// Tells the path mapping where the mailer's system directory lies: `fd`
  /// is the trimmed value of FD, `system_path` the setup's SYSTEMPATH. A
  /// drive that the two give is mapped unless its variable is set.
  void InferDrive(const std::string& fd, const std::string& system_path);

  /// The host path a DOS-form path maps to, for messages; the DOS path
  /// itself when its drive is not mapped.
  std::string HostPath(const std::string& dos_path);

  // Files.

  /// Opens an existing file for reading in the mode given and tells its
  /// size. In the shared mode a file whose owner write bit is clear counts
  /// as marked read-only and does not open, and no link is followed;
  /// neither mode opens anything but a regular file or waits on a FIFO.
  Opened Open(const std::string& dos_path, Access access);
  /// Open, for a file a Search found in `dir`, by its name there; in
  /// either mode it follows no link and waits on no FIFO.
  Opened OpenFound(Dir dir, const FoundFile& found, Access access);
  /// Reads up to `size` bytes from the start of a file a Search found in
  /// `dir`, through an open for reading only that asks for nothing more (a
  /// letter is told by its header alone); it follows no link, and what
  /// proves not to be a regular file counts as kNotRegular.
  Head ReadHead(Dir dir, const FoundFile& found, char* data, std::size_t size);
  /// ReadHead for each of `count` files found in `dir` at once: `heads[i]`
  /// and the `size` bytes at `data + i * size` are those of `found[i]`.
  /// The break is looked at before the batch; the files are read side by
  /// side where the file system may be called from any thread.
  void ReadHeads(Dir dir, const FoundFile* found, std::size_t count, char* data,
                 std::size_t size, Head* heads);

  /// Creates a file under a new temporary name (the program's own names,
  /// which the host was given) in the directory of `dos_path`.
  std::optional<Pending> CreateTemporary(const std::string& dos_path,
                                         HostError* error);
  /// Once a run is over: removes the directories of temporaries it used,
  /// where they are empty, so that it leaves nothing of its own behind. One
  /// that holds a killed run's temporary stays until a run removes that.
  void RemoveTemporaryDirs();
  /// Gives a closed temporary file the name `dos_path`; fails, leaving the
  /// temporary as it is, when any entry of that name exists.
  bool Publish(const Pending& pending, const std::string& dos_path,
               HostError* error);
  /// Gives a file that Publish named its temporary name back, so that
  /// Discard removes it.
  bool Withdraw(const Pending& pending, const std::string& dos_path,
                HostError* error);
  /// Removes a temporary file.
  bool Discard(const Pending& pending, HostError* error);
  /// The names of every entry of a directory, hidden ones too, in no
  /// particular order; nullopt when it cannot be read.
  std::optional<std::vector<std::string>> ListNames(const std::string& dos_dir,
                                                    HostError* error);
  /// Removes the regular file `name` of a directory when no one holds its
  /// lock (a file being written is held so); false, leaving it, otherwise.
  bool RemoveUnheld(const std::string& dos_dir, const std::string& name,
                    HostError* error);

  /// True when any directory entry matches the name ignoring case.
  bool Exists(const std::string& dos_path);

  // Entries by their host paths, for the code above the host that makes
  // and removes its files by rules of its own (the part files). They look
  // for no break, and keep the host's case-blind lookup true to the
  // directory.

  /// The host path of the file a DOS-form path names, in `*target`: the
  /// entry of that name, exactly or else ignoring case, with `*exists`;
  /// where there is none, the path a new file of that name takes. False,
  /// with the reason, for a path that names no file (an unmapped drive, a
  /// directory).
  bool Locate(const std::string& dos_path, std::string* target, bool* exists,
              HostError* error);
  /// Whether the directory of the host path `path` takes new entries.
  bool MayCreateIn(const std::string& path, HostError* error);
  /// Creates the new file `path` with the permission bits `perms` less the
  /// umask, held by the host until Close. EEXIST when any entry has the
  /// name; the directory is then read again at the next lookup.
  std::optional<File> CreateEntry(const std::string& path, unsigned perms,
                                  HostError* error);
  /// Removes the name `path` (not a directory's). The name counts as gone
  /// where the removal finds none as well (ENOENT), which still fails.
  bool RemoveEntry(const std::string& path, HostError* error);

  // Open files.

  /// Reads up to `size` bytes; returns the number read (fewer only at the
  /// end of the file), nullopt when the read failed: a failed read is never
  /// an end of file.
  std::optional<std::size_t> Read(File file, char* data, std::size_t size,
                                  HostError* error);
  /// Writes all bytes; false on a short or failed write.
  bool WriteFile(File file, const char* data, std::size_t size,
                 HostError* error);
  /// Writes all bytes at `offset` of the file, wherever it was written up
  /// to; false on a short or failed write.
  bool WriteFileAt(File file, std::uint64_t offset, const char* data,
                   std::size_t size, HostError* error);
  /// Flushes the file to stable storage.
  bool Sync(File file, HostError* error);
  /// Flushes a directory's entries to stable storage.
  bool SyncDir(const std::string& dos_dir, HostError* error);
  /// Closes the file; false when the close reported an error.
  bool Close(File file, HostError* error);

  /// The names of the regular, not hidden files of the directory `dos_dir`
  /// (empty for the current one, ending in '\' or ':' otherwise) whose names
  /// end in `suffix` ignoring case, in message-number order. nullopt when
  /// the directory cannot be read. The directory is held open, for the
  /// calls about the files found, until EndSearch or the host's end.
  std::optional<Searched> Search(const std::string& dos_dir,
                                 std::string_view suffix, HostError* error);
  /// Lets go of the directory of a Search.
  void EndSearch(Dir dir);
  /// Deletes a file found in `dir` by its name there, only while that
  /// entry still names the file `id`: the entry is first moved aside to a
  /// private hidden name, without replacing anything, checked there, and
  /// unlinked, or moved back when it is another file.
  bool DeleteFound(Dir dir, const FoundFile& found, const FileId& id,
                   HostError* error);
  /// Gives back their names to the files a run that was killed in the
  /// middle of DeleteFound left under a private name in `dos_dir`, at the
  /// latest in the next Search of it, whose names they are among.
  void RestoreHidden(const std::string& dos_dir);
  /// The device and inode of a directory (empty for the current one);
  /// nullopt when it does not exist or cannot be looked at.
  std::optional<FileId> DirectoryId(const std::string& dos_dir);

  /// Takes the run lock on a directory. With `wait`, waits for it as long
  /// as the host allows, then gives kBusy; kFailed when the directory
  /// opens but the lock cannot be taken.
  LockState Lock(const std::string& dos_dir, bool wait, HostError* error);

  /// Opens a log file for appending: a host path, not mapped, created with
  /// mode 0666 less the umask when missing, never through a symbolic link,
  /// never anything but a regular file. kNoFile on failure. Each WriteFile
  /// to it is one write at its end.
  File OpenLog(const std::string& host_path, HostError* error);
  /// The local time now, by the clock of the options.
  LocalTime Now();
  /// The id of the running process.
  long ProcessId();

  /// The host path of `name` in the run's current directory (the options'
  /// cwd, else the process's own); the directory itself for an empty name.
  std::string WorkPath(const std::string& name) const;

  // For the protocols that the program builds on the file system itself
  // (the deletions of /K, in the directory a Search holds open).

  /// The file system under the host. Its calls look for no break: call
  /// LookForBreak before each step that must not begin after one.
  FileSystem& Files() { return fs_; }
  /// Opens the directory of a DOS-form path, mapped and found as any path
  /// is; close it with Files().CloseDir. nullopt, with the reason, when it
  /// cannot be opened (an unmapped drive: ENOENT).
  std::optional<Dir> OpenDirectory(const std::string& dos_dir,
                                   HostError* error);
  /// When a break is pending, writes "^C" and a line end and throws Break.
  void LookForBreak() { CheckBreak(); }
  /// Fills `size` bytes from the random source of the options; false, with
  /// the reason, when it gives none.
  bool Random(void* data, std::size_t size, HostError* error);

 protected:
  const OwnNames& names() const { return options_.names; }
  /// The file system under the host, for the hosts built on this one.
  FileSystem& file_system() { return fs_; }
  /// A host for the same run as `run` (its options, its console, the drives
  /// it inferred and reported) over `file_system`, which it owns: for a
  /// dry run of a host built on this one.
  Host(const Host& run, std::unique_ptr<FileSystem> file_system);
  /// Counts an open file among the host's own, which it closes when it
  /// goes unless Close closed it first.
  File Track(File file);
  /// Takes a file off the host's own without closing it; false when it was
  /// not among them.
  bool Untrack(File file);

 private:
  /// A host for the same run, over `file_system`, which it owns, writing to
  /// `console`.
  Host(HostOptions options, std::unique_ptr<FileSystem> file_system,
       std::shared_ptr<Console> console);
  void CheckBreak();
  // Each helper below that can fail says why in its `error` (which may be
  // nullptr where the caller does not ask), the way the calls of Host do.

  /// The host path of a DOS-form path, drive mapped, separators turned;
  /// nullopt for an unmapped drive (reported once per drive).
  std::optional<std::string> Map(const std::string& dos_path, HostError* error);
  Opened OpenAt(Dir dir, const std::string& path, Access access, bool found,
                HostError* error);
  /// Why an open of `path` failed with the error `code`.
  Refusal RefusalOf(Dir dir, const std::string& path, OpenHow how, int code);
  /// Opens a file, again after a signal once no break is pending.
  std::optional<File> OpenRetrying(Dir dir, const std::string& path,
                                   OpenHow how, HostError* error);
  /// The directory of a host path, open.
  std::optional<Dir> OpenHostDir(const std::string& path, HostError* error);
  // A directory named by its DOS path, mapped and found without regard to
  // case.
  std::optional<Dir> OpenDosDir(const std::string& dos_dir, HostError* error);
  bool IsAsideName(std::string_view name) const;
  /// Whether two names of `dir` are links to one regular file.
  bool NamesOneFile(Dir dir, const std::string& a, const std::string& b);
  bool IsFileEntry(Dir dir, std::string_view name, Kind kind);
  void GiveBackNames(Dir dir, const std::vector<std::string>& hidden,
                     std::string_view suffix, MessageNames* names);
  /// Where a message is moved while it is deleted.
  std::string AsideName(const std::string& name) const;
  /// Never nullptr `error`: an open that fails says why in Opened.
  Opened OpenPath(const std::string& dos_path, Access access, HostError* error);
  /// Whether `dir` is the directory of a Search not yet ended.
  bool IsSearched(Dir dir) const;
  std::string Cwd();

  HostOptions options_;
  std::unique_ptr<FileSystem> own_fs_;  // when the options give none
  FileSystem& fs_;
  std::shared_ptr<Console> console_;  // shared with a dry run's host
  std::map<char, std::string> inferred_;
  std::set<char> reported_drives_;
  std::set<File> open_;
  std::set<int> searched_;  // the directories of the Searches not ended
  // RestoreHidden's directory, restored by the next Search of it.
  std::string restore_in_;
  bool restore_pending_ = false;
  std::optional<Dir> lock_dir_;  // holds the run lock
  Temporaries temporaries_;
  CaseLookup lookup_;
  // Each directory published into, as it was after this run's last rename
  // into it (its identity, size and modification time): unchanged since,
  // its listing is still true.
  std::map<std::string, FileId> published_in_;
  HeadReader heads_;  // reads the heads of a search's files side by side
};

inline bool Host::Finish(HostError* error) {
  std::string reason;
  if (console().Finish(&reason)) return true;
  if (error) *error = {EIO, reason};
  return false;
}

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HOST_H_
