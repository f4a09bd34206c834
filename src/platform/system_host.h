// The Host over a file system: the DOS services the program asks for, built
// from the calls of a FileSystem, with the console and the environment.
#ifndef KIVRA_PLATFORM_SYSTEM_HOST_H_
#define KIVRA_PLATFORM_SYSTEM_HOST_H_

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/case_lookup.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/head_reader.h"
#include "platform/host.h"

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

struct SystemHostOptions {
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
  /// How long Lock waits for another run.
  std::chrono::milliseconds lock_wait{std::chrono::minutes(10)};
};

class SystemHost : public Host {
 public:
  explicit SystemHost(SystemHostOptions options = {});
  ~SystemHost() override;
  SystemHost(const SystemHost&) = delete;
  SystemHost& operator=(const SystemHost&) = delete;

  Console& console() override { return *console_; }
  std::unique_ptr<Host> DryRun() override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  void InferDrive(const std::string& fd,
                  const std::string& system_path) override;
  std::string HostPath(const std::string& dos_path) override;
  Opened Open(const std::string& dos_path, Access access) override;
  Opened OpenFound(Dir dir, const FoundFile& found, Access access) override;
  Head ReadHead(Dir dir, const FoundFile& found, char* data,
                std::size_t size) override;
  void ReadHeads(Dir dir, const FoundFile* found, std::size_t count, char* data,
                 std::size_t size, Head* heads) override;
  File CreatePart(const std::string& dos_path, const MayReplace& may_replace,
                  PartRefusal* why, HostError* error) override;
  bool ProbePart(const std::string& dos_path, const MayReplace& may_replace,
                 PartRefusal* why, HostError* error) override;
  bool RemovePart(const std::string& dos_path, std::uint64_t largest,
                  const std::function<bool(std::string_view)>& still_holds,
                  HostError* error) override;
  std::optional<Pending> CreateTemporary(const std::string& dos_path,
                                         HostError* error) override;
  bool ProbeTemporary(const std::string& dos_path, HostError* error) override;
  void RemoveTemporaryDirs() override;
  bool Publish(const Pending& pending, const std::string& dos_path,
               HostError* error) override;
  bool Withdraw(const Pending& pending, const std::string& dos_path,
                HostError* error) override;
  bool Discard(const Pending& pending, HostError* error) override;
  std::optional<std::vector<std::string>> ListNames(const std::string& dos_dir,
                                                    HostError* error) override;
  bool RemoveUnheld(const std::string& dos_dir, const std::string& name,
                    HostError* error) override;
  bool Exists(const std::string& dos_path) override;
  std::optional<std::size_t> Read(File file, char* data, std::size_t size,
                                  HostError* error) override;
  bool WriteFile(File file, const char* data, std::size_t size,
                 HostError* error) override;
  bool WriteFileAt(File file, std::uint64_t offset, const char* data,
                   std::size_t size, HostError* error) override;
  bool Sync(File file, HostError* error) override;
  bool SyncDir(const std::string& dos_dir, HostError* error) override;
  bool Close(File file, HostError* error) override;
  std::optional<Searched> Search(const std::string& dos_dir,
                                 std::string_view suffix,
                                 HostError* error) override;
  void EndSearch(Dir dir) override;
  bool DeleteFound(Dir dir, const FoundFile& found, const FileId& id,
                   HostError* error) override;
  void RestoreHidden(const std::string& dos_dir) override;
  std::optional<FileId> DirectoryId(const std::string& dos_dir) override;
  LockState Lock(const std::string& dos_dir, bool wait,
                 HostError* error) override;
  File OpenLog(const std::string& host_path, HostError* error) override;
  LocalTime Now() override;
  long ProcessId() override;
  std::optional<WorkFile> ReadWorkFile(const std::string& name,
                                       std::size_t limit,
                                       HostError* error) override;
  std::optional<Stat> StatWorkDir(HostError* error) override;
  bool WriteWorkFile(const std::string& name, const std::string& bytes,
                     HostError* error) override;
  bool RemoveWorkFile(const std::string& name, HostError* error) override;
  FileSystem& Files() override { return fs_; }
  void LookForBreak() override { CheckBreak(); }
  std::optional<Dir> OpenDirectory(const std::string& dos_dir,
                                   HostError* error) override;
  bool Random(void* data, std::size_t size, HostError* error) override;

 protected:
  const OwnNames& names() const { return options_.names; }
  /// The file system under the host, for the hosts built on this one.
  FileSystem& file_system() { return fs_; }
  /// A host for the same run as `run` (its options, its console, the drives
  /// it inferred and reported) over `file_system`, which it owns: for a
  /// dry run of a host built on this one.
  SystemHost(const SystemHost& run, std::unique_ptr<FileSystem> file_system);

 private:
  /// A host for the same run, over `file_system`, which it owns, writing to
  /// `console`.
  SystemHost(SystemHostOptions options, std::unique_ptr<FileSystem> file_system,
             std::shared_ptr<Console> console);
  void CheckBreak();
  // Each helper below that can fail says why in its `error` (which may be
  // nullptr where the caller does not ask), the way the calls of Host do.

  /// The host path of a DOS-form path, drive mapped, separators turned;
  /// nullopt for an unmapped drive (reported once per drive).
  std::optional<std::string> Map(const std::string& dos_path, HostError* error);
  /// The existing entry for a file name (exactly, else ignoring case) in
  /// `*target`; false for a path that names no file.
  bool Existing(const std::string& dos_path, std::string* target, bool* exists,
                HostError* error);
  File CreatePart(const std::string& dos_path, const MayReplace& may_replace,
                  PartRefusal* why, bool again, HostError* error);
  /// Where a part file of that name would go, and whether it may.
  bool PartTarget(const std::string& dos_path, const MayReplace& may_replace,
                  PartRefusal* why, std::string* target, bool* exists,
                  HostError* error);
  /// Reads the part file `target`: `*holding` is the file read when its
  /// bytes are what `still_holds` accepts. False with the reason when it
  /// does not open.
  bool ReadPart(const std::string& target, std::uint64_t largest,
                const std::function<bool(std::string_view)>& still_holds,
                std::optional<FileId>* holding, HostError* error);
  /// Whether the directory of `path` takes new entries.
  bool MayCreateIn(const std::string& path, HostError* error);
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
  File Track(File file);
  std::string Cwd();

  SystemHostOptions options_;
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
  unsigned temp_count_ = 0;
  /// The directories of temporaries used, removed at the end when empty.
  std::set<std::string> temporary_dirs_;
  CaseLookup lookup_;
  // Each directory published into, as it was after this run's last rename
  // into it (its identity, size and modification time): unchanged since,
  // its listing is still true.
  std::map<std::string, FileId> published_in_;
  HeadReader heads_;  // reads the heads of a search's files side by side
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SYSTEM_HOST_H_
