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
// One host, the system host, gives these services, built from the few calls
// of a FileSystem (platform/file_system.h). What a test or a dry run needs
// to change is the file system under it: one in memory, one that keeps the
// changes of a dry run, one that fails the calls a test names.
#ifndef KIVRA_PLATFORM_HOST_H_
#define KIVRA_PLATFORM_HOST_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/break_flag.h"
#include "platform/console.h"
#include "platform/file_types.h"
#include "platform/local_time.h"

namespace kivra::platform {

class FileSystem;

/// One file found by a directory search, by its name as the directory
/// holds it.
struct FoundFile {
  std::string name;
};

/// What a Search found: the files, and their directory, which the host
/// holds open until EndSearch (at the latest until the host goes). Every
/// call about a file found names the directory with it.
struct Searched {
  Dir dir;
  std::vector<FoundFile> files;
};

/// Why an open failed.
enum class Refusal {
  kNone,
  kReadOnly,    // the shared mode asks for write access; the file is marked
  kNotRegular,  // a directory, a device, a FIFO, a link
  kFailed,      // the host refused; the error says why
};

/// The open modes: the shared mode of the message files asks for write
/// access; the setup and the part files are only ever read.
enum class Access { kShared, kReadOnly };

/// The start of a file found, as ReadHead gives it.
struct Head {
  Refusal refusal = Refusal::kNone;  // why it did not open; kNone when it did
  std::optional<std::size_t> size;   // bytes read; nullopt when reading failed
  HostError error;                   // why, when it did not open or read
};

struct Opened {
  File file = kNoFile;
  std::uint64_t size = 0;
  FileId id;
  Refusal refusal = Refusal::kNone;
  HostError error;  // why, when it did not open
  bool ok() const { return file != kNoFile; }
};

/// A file being rebuilt: written under a temporary name until it is
/// published under its own.
struct Pending {
  File file = kNoFile;
  std::string temp;  // host path of the temporary name
};

enum class PartRefusal { kNone, kNotPartFile, kFailed };

/// Whether an existing file may be replaced, told by its size and its
/// first bytes (at most kFirstBytes of them).
using MayReplace =
    std::function<bool(std::string_view first_bytes, std::uint64_t size)>;
constexpr std::size_t kFirstBytes = 64;

/// kFailed: the directory opened but cannot be locked (no lock service on
/// that file system, an I/O error); the error says why.
enum class LockState { kLocked, kBusy, kNoDirectory, kFailed };

/// A small file of the program's own in the current directory, as found.
struct WorkFile {
  bool found = false;  // false: there is no entry of that name
  Stat stat;
  std::string bytes;  // empty unless it is a regular file within the limit
};

class Host {
 public:
  virtual ~Host() = default;

  /// The console of the run, which every host of the run shares. The calls
  /// below are its own, for the code that holds the host.
  virtual Console& console() = 0;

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
  virtual std::unique_ptr<Host> DryRun() = 0;

  /// The value of an environment variable, or nullopt when it is not set.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  /// Tells the path mapping where the mailer's system directory lies: `fd`
  /// is the trimmed value of FD, `system_path` the setup's SYSTEMPATH. A
  /// drive that the two give is mapped unless its variable is set.
  virtual void InferDrive(const std::string& fd,
                          const std::string& system_path) = 0;

  /// The host path a DOS-form path maps to, for messages; the DOS path
  /// itself when its drive is not mapped.
  virtual std::string HostPath(const std::string& dos_path) = 0;

  // Files.

  /// Opens an existing file for reading in the mode given and tells its
  /// size. In the shared mode a file whose owner write bit is clear counts
  /// as marked read-only and does not open, and no link is followed;
  /// neither mode opens anything but a regular file or waits on a FIFO.
  virtual Opened Open(const std::string& dos_path, Access access) = 0;
  /// Open, for a file a Search found in `dir`, by its name there; in
  /// either mode it follows no link and waits on no FIFO.
  virtual Opened OpenFound(Dir dir, const FoundFile& found, Access access) = 0;
  /// Reads up to `size` bytes from the start of a file a Search found in
  /// `dir`, through an open for reading only that asks for nothing more (a
  /// letter is told by its header alone); it follows no link, and what
  /// proves not to be a regular file counts as kNotRegular.
  virtual Head ReadHead(Dir dir, const FoundFile& found, char* data,
                        std::size_t size) = 0;
  /// ReadHead for each of `count` files found in `dir` at once: `heads[i]`
  /// and the `size` bytes at `data + i * size` are those of `found[i]`.
  /// The break is looked at before the batch; a host may read the files
  /// side by side, the default reads them one by one.
  virtual void ReadHeads(Dir dir, const FoundFile* found, std::size_t count,
                         char* data, std::size_t size, Head* heads) {
    for (std::size_t i = 0; i < count; ++i) {
      heads[i] = ReadHead(dir, found[i], data + i * size, size);
    }
  }

  /// Creates a part file, or replaces an existing regular file of the same
  /// name (ignoring case) that `may_replace` accepts. Any other file is left
  /// alone (kNotPartFile); a link or anything but a regular file counts as a
  /// name under which nothing can be created.
  virtual File CreatePart(const std::string& dos_path,
                          const MayReplace& may_replace, PartRefusal* why,
                          HostError* error) = 0;
  /// Whether CreatePart would succeed, creating and changing nothing.
  virtual bool ProbePart(const std::string& dos_path,
                         const MayReplace& may_replace, PartRefusal* why,
                         HostError* error) = 0;
  /// Removes the part file of that name (found as CreatePart finds it) only
  /// while it is a regular file of at most `largest` bytes whose bytes
  /// `still_holds` accepts; false, leaving it as it is, otherwise. Nothing
  /// is flushed.
  virtual bool RemovePart(
      const std::string& dos_path, std::uint64_t largest,
      const std::function<bool(std::string_view bytes)>& still_holds,
      HostError* error) = 0;
  /// Creates a file under a new temporary name (the program's own names,
  /// which the host was given) in the directory of `dos_path`.
  virtual std::optional<Pending> CreateTemporary(const std::string& dos_path,
                                                 HostError* error) = 0;
  /// Once a run is over: removes the directories of temporaries it used,
  /// where they are empty, so that it leaves nothing of its own behind. One
  /// that holds a killed run's temporary stays until a run removes that.
  virtual void RemoveTemporaryDirs() = 0;
  /// Whether CreateTemporary would succeed, creating nothing.
  virtual bool ProbeTemporary(const std::string& dos_path,
                              HostError* error) = 0;
  /// Gives a closed temporary file the name `dos_path`; fails, leaving the
  /// temporary as it is, when any entry of that name exists.
  virtual bool Publish(const Pending& pending, const std::string& dos_path,
                       HostError* error) = 0;
  /// Gives a file that Publish named its temporary name back, so that
  /// Discard removes it.
  virtual bool Withdraw(const Pending& pending, const std::string& dos_path,
                        HostError* error) = 0;
  /// Removes a temporary file.
  virtual bool Discard(const Pending& pending, HostError* error) = 0;
  /// The names of every entry of a directory, hidden ones too, in no
  /// particular order; nullopt when it cannot be read.
  virtual std::optional<std::vector<std::string>> ListNames(
      const std::string& dos_dir, HostError* error) = 0;
  /// Removes the regular file `name` of a directory when no one holds its
  /// lock (a file being written is held so); false, leaving it, otherwise.
  virtual bool RemoveUnheld(const std::string& dos_dir, const std::string& name,
                            HostError* error) = 0;

  /// True when any directory entry matches the name ignoring case.
  virtual bool Exists(const std::string& dos_path) = 0;
  /// Reads up to `size` bytes; returns the number read (fewer only at the
  /// end of the file), nullopt when the read failed: a failed read is never
  /// an end of file.
  virtual std::optional<std::size_t> Read(File file, char* data,
                                          std::size_t size,
                                          HostError* error) = 0;
  /// Writes all bytes; false on a short or failed write.
  virtual bool WriteFile(File file, const char* data, std::size_t size,
                         HostError* error) = 0;
  /// Writes all bytes at `offset` of the file, wherever it was written up
  /// to; false on a short or failed write.
  virtual bool WriteFileAt(File file, std::uint64_t offset, const char* data,
                           std::size_t size, HostError* error) = 0;
  /// Flushes the file to stable storage.
  virtual bool Sync(File file, HostError* error) = 0;
  /// Flushes a directory's entries to stable storage.
  virtual bool SyncDir(const std::string& dos_dir, HostError* error) = 0;
  /// Closes the file; false when the close reported an error.
  virtual bool Close(File file, HostError* error) = 0;

  /// The names of the regular, not hidden files of the directory `dos_dir`
  /// (empty for the current one, ending in '\' or ':' otherwise) whose names
  /// end in `suffix` ignoring case, in message-number order. nullopt when
  /// the directory cannot be read. The directory is held open, for the
  /// calls about the files found, until EndSearch or the host's end.
  virtual std::optional<Searched> Search(const std::string& dos_dir,
                                         std::string_view suffix,
                                         HostError* error) = 0;
  /// Lets go of the directory of a Search.
  virtual void EndSearch(Dir dir) = 0;
  /// Deletes a file found in `dir` by its name there, only while that
  /// entry still names the file `id`: the entry is first moved aside to a
  /// private hidden name, without replacing anything, checked there, and
  /// unlinked, or moved back when it is another file.
  virtual bool DeleteFound(Dir dir, const FoundFile& found, const FileId& id,
                           HostError* error) = 0;
  /// Gives back their names to the files a run that was killed in the
  /// middle of DeleteFound left under a private name in `dos_dir`, at the
  /// latest in the next Search of it, whose names they are among.
  virtual void RestoreHidden(const std::string& dos_dir) = 0;
  /// The device and inode of a directory (empty for the current one);
  /// nullopt when it does not exist or cannot be looked at.
  virtual std::optional<FileId> DirectoryId(const std::string& dos_dir) = 0;

  /// Takes the run lock on a directory. With `wait`, waits for it as long
  /// as the host allows, then gives kBusy; kFailed when the directory
  /// opens but the lock cannot be taken.
  virtual LockState Lock(const std::string& dos_dir, bool wait,
                         HostError* error) = 0;

  /// Opens a log file for appending: a host path, not mapped, created with
  /// mode 0666 less the umask when missing, never through a symbolic link,
  /// never anything but a regular file. kNoFile on failure. Each WriteFile
  /// to it is one write at its end.
  virtual File OpenLog(const std::string& host_path, HostError* error) = 0;
  /// The local time now.
  virtual LocalTime Now() = 0;
  /// The id of the running process.
  virtual long ProcessId() = 0;

  // Small files of the program's own in the current directory.

  /// The file as found, following no link, with its bytes when it is a
  /// regular file of at most `limit` bytes; nullopt, with the reason, when
  /// it is there but cannot be opened or read.
  virtual std::optional<WorkFile> ReadWorkFile(const std::string& name,
                                               std::size_t limit,
                                               HostError* error) = 0;
  /// The current directory as found; nullopt when it cannot be looked at.
  virtual std::optional<Stat> StatWorkDir(HostError* error) = 0;
  /// Writes the whole file in place of any earlier one, on stable storage
  /// when this returns true.
  virtual bool WriteWorkFile(const std::string& name, const std::string& bytes,
                             HostError* error) = 0;
  /// Removes the file; the removal is not flushed.
  virtual bool RemoveWorkFile(const std::string& name, HostError* error) = 0;

  // For the protocols that the program builds on the file system itself
  // (the deletions of /K, in the directory a Search holds open).

  /// The file system under the host. Its calls look for no break: call
  /// LookForBreak before each step that must not begin after one.
  virtual FileSystem& Files() = 0;
  /// Opens the directory of a DOS-form path, mapped and found as any path
  /// is; close it with Files().CloseDir. nullopt, with the reason, when it
  /// cannot be opened (an unmapped drive: ENOENT).
  virtual std::optional<Dir> OpenDirectory(const std::string& dos_dir,
                                           HostError* error) = 0;
  /// When a break is pending, writes "^C" and a line end and throws Break.
  virtual void LookForBreak() = 0;
  /// Fills `size` bytes from the system's random source; false, with the
  /// reason, when it gives none.
  virtual bool Random(void* data, std::size_t size, HostError* error) = 0;
};

inline bool Host::Finish(HostError* error) {
  std::string reason;
  if (console().Finish(&reason)) return true;
  if (error) *error = {EIO, reason};
  return false;
}

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HOST_H_
