#include "platform/sender_host.h"

#include <cerrno>

#include "platform/dry_run_file_system.h"
#include "platform/left_file.h"
#include "platform/strings.h"

namespace kivra::platform {

namespace {

// A held file is a short list; anything larger was not written here.
constexpr std::uint64_t kHeldMax = 64 * 1024;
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

// Hands `e` to the caller's `error`, which may be nullptr; false, so that a
// failure reads as one.
bool Give(HostError* error, const HostError& e) {
  if (error) *error = e;
  return false;
}

// A name in a host directory. Named so, and not through the DOS path of
// the name, so that no listing of the directory is read and kept: the
// names a tosser writes meanwhile stay visible to Publish.
std::string InDir(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The host directory of a DOS path and the name in it.
void SplitDos(SenderHost& host, const std::string& dos_path, std::string* dir,
              std::string* name) {
  std::size_t cut = dos_path.find_last_of("\\/:");
  *dir = cut == std::string::npos ? std::string()
                                  : host.HostPath(dos_path.substr(0, cut + 1));
  *name = cut == std::string::npos ? dos_path : dos_path.substr(cut + 1);
}

// Why a file left in the netmail directory is not to be trusted as one of
// this program's, or empty.
std::string DistrustHeld(const Stat& st) {
  if (std::string why = Distrust(st); !why.empty()) return why;
  if (st.size > kHeldMax) return "it is larger than 64 KB";
  return "";
}

// Files the sending host opens for its own use.
constexpr OpenHow kUpdating{true, false, false};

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
      Give(error, e);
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
  Give(error, ErrorOf(EEXIST));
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
  return Pending{Track(*file), InDir(dir_path, name)};
}

bool SenderHost::Link(const Pending& pending, const std::string& dos_path,
                      HostError* error) {
  if (Exists(dos_path)) return Give(error, ErrorOf(EEXIST));
  std::string dir, name;
  SplitDos(*this, dos_path, &dir, &name);
  HostError e;
  if (fs_.Link(Dir::Cwd(), pending.temp, Dir::Cwd(), InDir(dir, name), &e)) {
    return true;
  }
  if (e.code == EPERM || e.code == EOPNOTSUPP || e.code == ENOSYS ||
      e.code == EMLINK) {
    return Publish(pending, dos_path, error);
  }
  return Give(error, e);
}

bool SenderHost::StartSync(File file, HostError* error) {
  HostError e;
  if (fs_.StartFlush(file, &e)) return true;
  // Where the file system cannot start a flush, Sync does all of it.
  if (e.code == ENOSYS || e.code == EINVAL || e.code == EOPNOTSUPP) {
    return true;
  }
  return Give(error, e);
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

std::optional<std::string> SenderHost::ReadToEnd(File file, HostError* error) {
  std::string bytes;
  char buf[4096];
  for (;;) {
    HostError e;
    std::optional<std::size_t> n = fs_.Read(file, buf, sizeof buf, &e);
    if (!n && e.code == EINTR) continue;
    if (!n) {
      Give(error, e);
      return std::nullopt;
    }
    if (*n == 0) return bytes;
    bytes.append(buf, *n);
    if (bytes.size() > kHeldMax) {
      Give(error, ErrorOf(EFBIG));
      return std::nullopt;
    }
  }
}

std::optional<std::string> SenderHost::ReadLocked(File file, bool shared,
                                                  HostError* error) {
  std::optional<Stat> st = fs_.StatOf(file, error);
  if (!st) return std::nullopt;
  if (st->kind != Kind::kRegular) {
    Give(error, ErrorOf(EINVAL));
    return std::nullopt;
  }
  if (fs_.LockFile(file, shared, true, error) != Locked::kTaken) {
    return std::nullopt;
  }
  return ReadToEnd(file, error);
}

std::optional<HeldFile> SenderHost::NameHeld(Dir dir, const std::string& temp,
                                             const std::string& prefix,
                                             File file, HostError* error) {
  const std::string id = temp.substr(names().temporary.size());
  HeldFile held{file, prefix + id};
  for (unsigned tries = 0;;) {
    HostError e;
    if (fs_.Rename(dir, temp, dir, held.name, &e)) return held;
    if (e.code != EEXIST || ++tries == kNameTries) {
      Give(error, e);
      return std::nullopt;
    }
    held.name = prefix + id + "-" + std::to_string(tries);
  }
}

std::optional<Pending> SenderHost::StageHeld(const std::string& dos_dir,
                                             const std::string& bytes,
                                             HostError* error) {
  const std::string dir_path = HostPath(dos_dir);
  std::optional<Dir> dir = TemporaryDir(dir_path, error);
  if (!dir) return std::nullopt;
  // Under a temporary name until it is whole on stable storage: a call
  // killed before then leaves a temporary that the next call removes.
  std::string temp;
  std::optional<File> file = CreateLocked(*dir, 0600, &temp, error);
  if (!file) return std::nullopt;
  // A file system without permission bits (FAT through FUSE) has none to
  // set, and none to open to others either.
  HostError mode;
  bool private_ = fs_.SetMode(*file, 0600, &mode) || mode.code == ENOSYS ||
                  mode.code == EOPNOTSUPP;
  if (!private_) Give(error, mode);
  if (private_ && fs_.WriteAt(*file, 0, bytes.data(), bytes.size(), error) &&
      StartSync(*file, error)) {
    Track(*file);
    return Pending{*file, InDir(dir_path, temp)};
  }
  fs_.Unlink(*dir, temp, nullptr);
  fs_.Close(*file, nullptr);
  return std::nullopt;
}

std::optional<HeldFile> SenderHost::NameStagedHeld(const std::string& dos_dir,
                                                   const Pending& staged,
                                                   const std::string& prefix,
                                                   HostError* error) {
  std::optional<Dir> dir = TemporaryDir(HostPath(dos_dir), error);
  const std::string temp(LastComponent(staged.temp));
  std::optional<HeldFile> held;
  if (dir && fs_.Flush(staged.file, error)) {
    held = NameHeld(*dir, temp, prefix, staged.file, error);
  }
  if (!held) {  // nothing of it is left
    fs_.Unlink(Dir::Cwd(), staged.temp, nullptr);
    Untrack(staged.file);
    fs_.Close(staged.file, nullptr);
  }
  return held;
}

std::optional<HeldFile> SenderHost::WriteHeld(const std::string& dos_dir,
                                              const std::string& prefix,
                                              const std::string& bytes,
                                              HostError* error) {
  std::optional<Pending> staged = StageHeld(dos_dir, bytes, error);
  if (!staged) return std::nullopt;
  return NameStagedHeld(dos_dir, *staged, prefix, error);
}

bool SenderHost::AppendHeld(const HeldFile& held, const std::string& bytes,
                            HostError* error) {
  std::optional<Stat> st = fs_.StatOf(held.file, error);
  return st &&
         fs_.WriteAt(held.file, st->size, bytes.data(), bytes.size(), error) &&
         fs_.Flush(held.file, error);
}

bool SenderHost::Hold(File file) {
  return fs_.LockFile(file, false, false, nullptr) == Locked::kTaken;
}

bool SenderHost::RemoveHeld(const std::string& dos_dir, const HeldFile& held,
                            HostError* error) {
  bool ok = fs_.Unlink(Dir::Cwd(), InDir(HostPath(dos_dir), held.name), error);
  Release(held);
  return ok;
}

void SenderHost::Release(const HeldFile& held) {
  if (Untrack(held.file)) fs_.Close(held.file, nullptr);
}

SenderHost::Left SenderHost::TakeLeft(Dir dir, const std::string& name) {
  HostError e;
  std::optional<File> file = fs_.Open(dir, name, kUpdating, &e);
  if (!file) return {Left::kRefused, {}, e.text};
  std::optional<Stat> st = fs_.StatOf(*file, &e);
  std::string why = st ? DistrustHeld(*st) : e.text;
  if (why.empty()) {
    switch (fs_.LockFile(*file, false, false, &e)) {
      case Locked::kTaken:
        break;
      case Locked::kBusy:  // its writer is alive and holds it
        fs_.Close(*file, nullptr);
        return {Left::kBusy, {}, ""};
      case Locked::kFailed:
        why = "cannot lock it: " + e.text;
    }
  }
  // Taken by another call meanwhile, which removed it when it was done.
  if (why.empty() && !StillNamed(dir, name, st->id)) {
    fs_.Close(*file, nullptr);
    return {Left::kGone, {}, ""};
  }
  std::optional<std::string> bytes;
  if (why.empty() && !(bytes = ReadToEnd(*file, &e))) why = e.text;
  if (!why.empty()) {
    fs_.Close(*file, nullptr);
    return {Left::kRefused, {}, why};
  }
  return {Left::kTaken, {{*file, name}, std::move(*bytes)}, ""};
}

std::vector<LeftFile> SenderHost::LeftHeld(const std::string& dos_dir,
                                           const std::string& prefix,
                                           std::vector<std::string>* refused,
                                           bool* busy) {
  std::vector<LeftFile> left;
  *busy = false;
  std::optional<Dir> dir = fs_.OpenDir(Dir::Cwd(), HostPath(dos_dir), nullptr);
  if (!dir) return left;
  std::vector<std::string> found;
  if (!fs_.List(
          *dir,
          [&](std::string_view name, Kind) {
            if (StartsWith(name, prefix)) found.emplace_back(name);
          },
          nullptr)) {
    found.clear();
  }
  for (const std::string& name : found) {
    Left l = TakeLeft(*dir, name);
    if (l.what == Left::kBusy) *busy = true;
    if (l.what == Left::kRefused) refused->push_back(name + ": " + l.why);
    if (l.what != Left::kTaken) continue;
    Track(l.file.held.file);
    left.push_back(std::move(l.file));
  }
  fs_.CloseDir(*dir);
  return left;
}

}  // namespace kivra::platform
