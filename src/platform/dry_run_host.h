// A host over another one that reads through it and keeps every write in
// memory: a run over it shows the console of the real run and changes
// nothing.
#ifndef KIVRA_PLATFORM_DRY_RUN_HOST_H_
#define KIVRA_PLATFORM_DRY_RUN_HOST_H_

#include <map>
#include <set>
#include <string>

#include "platform/host.h"

namespace kivra::platform {

/// Files the run creates live in memory for the run and are seen by later
/// opens, existence tests and the free-name search; a deleted message is no
/// longer found by a later search; syncs, the lock and the run's own files
/// succeed without touching anything. Whether a create would succeed is
/// asked of the real host.
class DryRunHost : public Host {
 public:
  explicit DryRunHost(Host& real) : real_(real) {}

  void Write(std::string_view text) override { real_.Write(text); }
  void WriteName(std::string_view text) override { real_.WriteName(text); }
  void EndLine() override { real_.EndLine(); }
  void Diag(std::string_view text) override { real_.Diag(text); }
  void Silence() override { real_.Silence(); }
  void CopyDiag(std::function<void(std::string_view)> copy) override {
    real_.CopyDiag(std::move(copy));
  }
  bool Finish(HostError* error) override { return real_.Finish(error); }
  File OpenLog(const std::string& host_path, HostError* error) override {
    return real_.OpenLog(host_path, error);
  }
  LocalTime Now() override { return real_.Now(); }
  long ProcessId() override { return real_.ProcessId(); }
  std::optional<std::string> GetEnv(const std::string& name) override {
    return real_.GetEnv(name);
  }
  void InferDrive(const std::string& fd,
                  const std::string& system_path) override {
    real_.InferDrive(fd, system_path);
  }
  std::string HostPath(const std::string& dos_path) override {
    return real_.HostPath(dos_path);
  }

  Opened Open(const std::string& dos_path, Access access) override;
  Opened OpenFound(const FoundFile& found, Access access) override {
    return real_.OpenFound(found, access);
  }
  Head ReadHead(const FoundFile& found, char* data, std::size_t size) override {
    return real_.ReadHead(found, data, size);
  }
  File CreatePart(const std::string& dos_path, const MayReplace& may_replace,
                  PartRefusal* why, HostError* error) override;
  bool ProbePart(const std::string& dos_path, const MayReplace& may_replace,
                 PartRefusal* why, HostError* error) override {
    return real_.ProbePart(dos_path, may_replace, why, error);
  }
  bool RemovePart(const std::string& dos_path,
                  const std::function<bool(std::string_view)>& still_holds,
                  HostError* error) override;
  std::optional<Pending> CreateTemporary(const std::string& dos_path,
                                         HostError* error) override;
  bool ProbeTemporary(const std::string& dos_path, HostError* error) override {
    return real_.ProbeTemporary(dos_path, error);
  }
  bool Publish(const Pending& pending, const std::string& dos_path,
               HostError* error) override;
  bool Discard(const Pending& pending, HostError* error) override;
  std::optional<std::vector<std::string>> ListNames(const std::string& dos_dir,
                                                    HostError* error) override {
    return real_.ListNames(dos_dir, error);
  }
  // A dry run removes nothing.
  bool RemoveUnheld(const std::string&, const std::string&,
                    HostError*) override {
    return false;
  }
  bool Exists(const std::string& dos_path) override;
  std::optional<std::size_t> Read(File file, char* data, std::size_t size,
                                  HostError* error) override;
  bool WriteFile(File file, const char* data, std::size_t size,
                 HostError* error) override;
  bool Sync(File file, HostError* error) override;
  bool SyncDir(const std::string&, HostError*) override { return true; }
  bool Close(File file, HostError* error) override;
  std::optional<std::vector<FoundFile>> Search(const std::string& dos_dir,
                                               std::string_view suffix,
                                               HostError* error) override;
  bool DeleteFound(const FoundFile& found, const FileId&, HostError*) override {
    deleted_.insert(found.name);
    return true;
  }
  void RestoreHidden(const std::string&) override {}
  std::optional<FileId> DirectoryId(const std::string& dos_dir) override {
    return real_.DirectoryId(dos_dir);
  }
  LockState Lock(const std::string&, bool, HostError*) override {
    return LockState::kLocked;
  }
  std::optional<WorkFile> ReadWorkFile(const std::string& name,
                                       std::size_t limit,
                                       HostError* error) override {
    return real_.ReadWorkFile(name, limit, error);
  }
  std::optional<FileStat> StatWorkDir(HostError* error) override {
    return real_.StatWorkDir(error);
  }
  bool WriteWorkFile(const std::string&, const std::string&,
                     HostError*) override {
    return true;
  }
  bool RemoveWorkFile(const std::string&, HostError*) override { return true; }

 private:
  struct Handle {
    std::string key;  // of the file it reads or writes
    std::size_t pos = 0;
  };
  static bool IsOurs(File file) { return file >= kFirstHandle; }
  std::string Key(const std::string& dos_path);
  File NewHandle(std::string key);

  static constexpr File kFirstHandle = 1 << 30;
  Host& real_;
  std::map<std::string, std::string> files_;  // by folded host path
  std::map<File, Handle> handles_;
  std::set<std::string> deleted_;  // messages of the searched directory
  File next_ = kFirstHandle;
  unsigned temps_ = 0;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DRY_RUN_HOST_H_
