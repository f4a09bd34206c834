#include "platform/sender_host.h"

#include <cerrno>

#include "platform/dos_path.h"
#include "platform/dry_run_file_system.h"
#include "platform/host_error.h"
#include "platform/posix_files.h"

namespace kivra::platform {

namespace {

// The numbers of this program's temporaries start far above those the
// rest of the platform gives, so that the two seldom meet.
constexpr unsigned kOwnNumbers = 1000000;
// Tries at a free name before giving up.
constexpr unsigned kNameTries = 100;

HostOptions Named(HostOptions options) {
  options.program = "kivra-send";
  // Its temporaries stand beside their targets, where it looks for them.
  options.names.temporaries.clear();
  // The receiver gives its own aside names back to the messages, and would
  // so send part of a file that was taken back.
  options.names.aside = std::string(kSenderAsidePrefix);
  return options;
}

// The host directory of a DOS path and the name in it.
void SplitDos(SenderHost& host, const std::string& dos_path, std::string* dir,
              std::string* name) {
  std::size_t cut = dos_path.find_last_of("\\/:");
  *dir = cut == std::string::npos ? std::string()
                                  : host.HostPath(dos_path.substr(0, cut + 1));
  *name = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

}  // namespace

SenderHost::SenderHost(HostOptions options)
    : Host(Named(std::move(options))), fs_(file_system()) {}

SenderHost::SenderHost(const SenderHost& run,
                       std::unique_ptr<FileSystem> file_system)
    : Host(run, std::move(file_system)), fs_(Host::file_system()) {}

std::unique_ptr<SenderHost> SenderHost::DrySender() {
  return std::unique_ptr<SenderHost>(
      new SenderHost(*this, std::make_unique<DryRunFileSystem>(fs_)));
}

SenderHost::~SenderHost() {
  if (temp_dir_) fs_.CloseDir(*temp_dir_);
}

bool SenderHost::StillNamed(Dir dir, const std::string& name,
                            const FileId& id) {
  std::optional<Stat> named = fs_.StatAt(dir, name, false, nullptr);
  return named && named->id.SameFile(id);
}

std::optional<File> SenderHost::CreateLocked(Dir dir, unsigned mode,
                                             std::string* name,
                                             HostError* error) {
  if (pid_ == 0) pid_ = ProcessId();
  for (unsigned tries = 0; tries < kNameTries; ++tries) {
    *name = names().temporary + std::to_string(pid_) + "-" +
            std::to_string(kOwnNumbers + ++temp_count_);
    HostError e;
    std::optional<File> file = fs_.Create(dir, *name, mode, &e);
    if (!file && e.code == EEXIST) continue;
    if (!file) {
      Fail(error, e);
      return std::nullopt;
    }
    // Another call that cleans up may have taken the new file for a dead
    // call's between the create and the lock, and removed it: the name
    // must still be this file once the lock is held.
    if (fs_.LockFile(*file, false, false, nullptr) == Locked::kTaken) {
      std::optional<Stat> mine = fs_.StatOf(*file, nullptr);
      if (mine && StillNamed(dir, *name, mine->id)) return file;
    }
    fs_.Close(*file, nullptr);
  }
  Fail(error, EEXIST);
  return std::nullopt;
}

std::optional<Dir> SenderHost::TemporaryDir(const std::string& dir_path,
                                            HostError* error) {
  if (temp_dir_ && temp_dir_path_ == dir_path) return temp_dir_;
  if (temp_dir_) fs_.CloseDir(*temp_dir_);
  temp_dir_ = fs_.OpenDir(Dir::Cwd(), dir_path, error);
  temp_dir_path_ = dir_path;
  return temp_dir_;
}

std::optional<Pending> SenderHost::CreateHeldTemporary(
    const std::string& dos_path, HostError* error) {
  // The directory alone is looked up: a lookup of the name would read and
  // keep the directory's listing, and Publish would then miss the names a
  // tosser writes meanwhile.
  std::string dir_path, unused;
  SplitDos(*this, dos_path, &dir_path, &unused);
  std::optional<Dir> dir = TemporaryDir(dir_path, nullptr);
  // Where it cannot be made so, CreateTemporary fails too, with its reason.
  if (!dir) return CreateTemporary(dos_path, error);
  std::string name;
  std::optional<File> file = CreateLocked(*dir, 0666, &name, nullptr);
  if (!file) return CreateTemporary(dos_path, error);
  return Pending{Track(*file), JoinPath(dir_path, name)};
}

bool SenderHost::Link(const Pending& pending, const std::string& dos_path,
                      HostError* error) {
  if (Exists(dos_path)) return Fail(error, EEXIST);
  std::string dir, name;
  SplitDos(*this, dos_path, &dir, &name);
  HostError e;
  if (fs_.Link(Dir::Cwd(), pending.temp, Dir::Cwd(), JoinPath(dir, name), &e)) {
    return true;
  }
  if (e.code == EPERM || e.code == EOPNOTSUPP || e.code == ENOSYS ||
      e.code == EMLINK) {
    return Publish(pending, dos_path, error);
  }
  return Fail(error, e);
}

bool SenderHost::StartSync(File file, HostError* error) {
  HostError e;
  if (fs_.StartFlush(file, &e)) return true;
  // Where the file system cannot start a flush, Sync does all of it.
  if (e.code == ENOSYS || e.code == EINVAL || e.code == EOPNOTSUPP) {
    return true;
  }
  return Fail(error, e);
}

std::optional<FileId> SenderHost::Identify(File file, HostError* error) {
  std::optional<Stat> st = fs_.StatOf(file, error);
  if (!st) return std::nullopt;
  return st->id;
}

std::optional<std::uint64_t> SenderHost::RandomNumber(HostError* error) {
  std::uint64_t n = 0;
  if (!Random(&n, sizeof n, error)) return std::nullopt;
  return n;
}

std::uint64_t SenderHost::OpenFileLimit() { return platform::OpenFileLimit(); }

std::optional<std::string> SenderHost::ReadToEnd(File file, HostError* error) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    HostError e;
    std::optional<std::size_t> n = fs_.Read(file, buf, sizeof buf, &e);
    if (!n && e.code == EINTR) continue;
    if (!n) {
      Fail(error, e);
      return std::nullopt;
    }
    if (*n == 0) return bytes;
    bytes.append(buf, *n);
    if (bytes.size() > kOwnFileMax) {
      Fail(error, EFBIG);
      return std::nullopt;
    }
  }
}

std::optional<std::string> SenderHost::ReadLocked(File file, bool shared,
                                                  HostError* error) {
  std::optional<Stat> st = fs_.StatOf(file, error);
  if (!st) return std::nullopt;
  if (st->kind != Kind::kRegular) {
    Fail(error, EINVAL);
    return std::nullopt;
  }
  if (fs_.LockFile(file, shared, true, error) != Locked::kTaken) {
    return std::nullopt;
  }
  return ReadToEnd(file, error);
}

bool SenderHost::Hold(File file) {
  return fs_.LockFile(file, false, false, nullptr) == Locked::kTaken;
}

}  // namespace kivra::platform
