// The Host on a POSIX system.
#ifndef KIVRA_PLATFORM_POSIX_HOST_H_
#define KIVRA_PLATFORM_POSIX_HOST_H_

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/host.h"

namespace kivra::platform {

/// Installs the user-break handler (SIGINT sets the break flag) and makes a
/// write beyond the file-size limit fail instead of killing the process.
void InstallSignalHandlers();

/// True once a user break has been requested.
bool BreakRequested();

struct PosixHostOptions {
  /// Directory that relative host paths start from; empty for the process's
  /// current directory.
  std::string cwd;
  /// The environment; nullopt for the process's own.
  std::optional<std::map<std::string, std::string>> env;
  /// When set, console output is appended here instead of standard output.
  std::string* console = nullptr;
  /// When set, standard-error lines are appended here.
  std::string* diag = nullptr;
};

class PosixHost : public Host {
 public:
  explicit PosixHost(PosixHostOptions options = {});
  ~PosixHost() override;
  PosixHost(const PosixHost&) = delete;
  PosixHost& operator=(const PosixHost&) = delete;

  void Write(std::string_view text) override;
  void WriteName(std::string_view text) override;
  void Diag(std::string_view text) override;
  void Finish() override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  void InferDrive(const std::string& fd,
                  const std::string& system_path) override;
  std::string HostPath(const std::string& dos_path) override;
  File OpenFound(const FoundFile& found) override;
  std::optional<std::uint64_t> SharedSize(File file) override;
  File OpenRead(const std::string& dos_path) override;
  File CreateReplacing(const std::string& dos_path) override;
  File CreateNew(const std::string& dos_path) override;
  bool Exists(const std::string& dos_path) override;
  std::size_t Read(File file, char* data, std::size_t size) override;
  bool WriteFile(File file, const char* data, std::size_t size) override;
  bool Sync(File file) override;
  bool Close(File file) override;
  bool Delete(const std::string& dos_path) override;
  std::optional<std::vector<FoundFile>> Search(
      const std::string& dos_dir, std::string_view suffix) override;

 private:
  void CheckBreak();
  void Emit(std::string_view text);
  void FlushConsole();
  /// The host path of a DOS-form path, drive mapped, separators turned; nullopt
  /// for an unmapped drive (reported once per drive).
  std::optional<std::string> Map(const std::string& dos_path);
  /// `Map` followed by the case-insensitive match of existing components.
  std::optional<std::string> Resolve(const std::string& dos_path);
  /// Like Resolve, but the last component is taken as it stands.
  std::optional<std::string> ResolveDirOnly(const std::string& dos_path);
  /// The directories of a path, matched ignoring case. The program creates
  /// no directories, so a run keeps what it has found.
  std::string ResolveDir(const std::string& dir);
  /// The entry of `dir` that equals `name` ignoring case, the first in byte
  /// order when several do; empty when none does. A directory is read once
  /// a run; what the run itself creates and deletes is kept up to date.
  std::string Match(const std::string& dir, const std::string& name);
  void Learn(const std::string& path, bool exists);
  /// The host path of an existing entry for a file name (exactly, else
  /// ignoring case), empty when there is none, nullopt for a path that
  /// names no file. `target` gets the path to create when there is none.
  std::optional<std::string> Existing(const std::string& dos_path,
                                      std::string* target);
  /// Creates a file where no entry of that name exists, with normal mode.
  File CreateAt(const std::string& path);

  PosixHostOptions options_;
  bool to_terminal_ = false;
  bool line_open_ = false;
  bool breaking_ = false;
  std::string out_;
  std::map<char, std::string> inferred_;
  std::set<char> reported_drives_;
  std::set<File> open_;
  int search_dir_ = -1;  // the directory of the last Search
  std::map<std::string, std::string> dirs_;
  using Listing =
      std::map<std::string, std::set<std::string>>;  // folded -> names
  std::map<std::string, Listing> listings_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_POSIX_HOST_H_
