// The host of the sending program: the host with the program's own name on
// standard error, messages named by a link, flushes started ahead, the
// files of its own that it holds by their locks (temporaries, and the list
// of a file's staged messages) and the reading of one under its lock. All
// of it is made of the calls of the host's file system.
#ifndef KIVRA_PLATFORM_SENDER_HOST_H_
#define KIVRA_PLATFORM_SENDER_HOST_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host.h"

namespace kivra::platform {

/// A message the program takes back is moved aside under this and its
/// name while it is removed: a name of its own, which the receiver never
/// gives back.
constexpr std::string_view kSenderAsidePrefix = ".kivra-send-gone-";

/// A file of the program's own in a directory, open and locked while the
/// call that wrote it lives: another call that can take its lock knows
/// that its writer is gone.
struct HeldFile {
  File file = kNoFile;
  std::string name;  // in the directory
};

/// A held file whose writer is gone, locked now by this call.
struct LeftFile {
  HeldFile held;
  std::string bytes;
};

class SenderHost : public Host {
 public:
  /// Its standard-error lines start with "kivra-send: ". Its own files are
  /// made and read on the file system of the options, as all else is.
  explicit SenderHost(HostOptions options);
  /// Lets go of the directory its temporaries were last made in.
  ~SenderHost();
  /// The sending host of a dry run of this call: the same console and
  /// environment over a file system that reads this one's files and keeps
  /// every change in memory, so that the call does all it would do and the
  /// disk is left as it was.
  std::unique_ptr<SenderHost> DrySender();

  /// As CreateTemporary, but the new file is held from before any other
  /// call that cleans up can take it for a dead call's temporary.
  std::optional<Pending> CreateHeldTemporary(const std::string& dos_path,
                                             HostError* error);

  /// Gives a staged temporary file the name `dos_path` as well, by a new
  /// link, never replacing a file (EEXIST when any entry of that name
  /// exists, ignoring case); the temporary name stays until it is
  /// discarded. So a power cut never loses both names, as a rename could
  /// where the disk writes the directory back in any order. Where the file
  /// system has no links, the temporary is renamed as Publish does.
  bool Link(const Pending& pending, const std::string& dos_path,
            HostError* error);

  /// Starts writing the data of an open file to stable storage and returns
  /// without waiting for it, so that the flushes of several files overlap;
  /// Sync then waits.
  bool StartSync(File file, HostError* error);
  /// The identity of an open file.
  std::optional<FileId> Identify(File file, HostError* error);

  /// Creates a new temporary (the program's prefix, PID, '-', N) in `dir`,
  /// with the permission bits `mode` less the umask, locked from before
  /// any other call can take it for a dead call's; its name in `*name`.
  std::optional<File> CreateLocked(Dir dir, unsigned mode, std::string* name,
                                   HostError* error);
  /// The whole of a regular file (at most 64 KB), read under its lock,
  /// `shared` or exclusive, which is waited for.
  std::optional<std::string> ReadLocked(File file, bool shared,
                                        HostError* error);

  /// A number from the random source of the options.
  std::optional<std::uint64_t> RandomNumber(HostError* error);

  /// Writes `bytes` into a new file of `dos_dir` whose name is `prefix` and
  /// a number: under a temporary name first, flushed, then renamed without
  /// replacing, so that the file is whole wherever it is seen. Readable and
  /// writable by the owner alone; held until RemoveHeld. On failure
  /// nothing of it is left.
  std::optional<HeldFile> WriteHeld(const std::string& dos_dir,
                                    const std::string& prefix,
                                    const std::string& bytes, HostError* error);
  /// WriteHeld in two steps, so that the flush of the file is waited for
  /// together with others: StageHeld writes `bytes` under a temporary name
  /// and starts its flush; NameStagedHeld waits for it and gives the file
  /// its name, and lets nothing of it be left when it cannot. A staged one
  /// that is not to be named is closed and discarded as a temporary is.
  std::optional<Pending> StageHeld(const std::string& dos_dir,
                                   const std::string& bytes, HostError* error);
  std::optional<HeldFile> NameStagedHeld(const std::string& dos_dir,
                                         const Pending& staged,
                                         const std::string& prefix,
                                         HostError* error);
  /// Adds `bytes` at the end of a held file, flushed to stable storage.
  bool AppendHeld(const HeldFile& held, const std::string& bytes,
                  HostError* error);
  /// Removes a held file and lets it go.
  bool RemoveHeld(const std::string& dos_dir, const HeldFile& held,
                  HostError* error);
  /// Lets a held file go without removing it.
  void Release(const HeldFile& held);
  /// Holds an open file as a held file is held, so that no other call
  /// takes it for one whose writer is gone. False when another holds it.
  bool Hold(File file);
  /// The held files of `dos_dir` whose names start with `prefix` and whose
  /// writers are gone, locked and read. One that is not a regular file of
  /// one link, owned by this user, written by no one else and at most
  /// 64 KB is left as it is, with its name and why in `*refused`.
  /// `*busy` tells whether another call holds one of them.
  std::vector<LeftFile> LeftHeld(const std::string& dos_dir,
                                 const std::string& prefix,
                                 std::vector<std::string>* refused, bool* busy);

 private:
  /// A host of the run of `run` over `file_system`, which it owns.
  SenderHost(const SenderHost& run, std::unique_ptr<FileSystem> file_system);
  /// What became of one file LeftHeld looked at.
  struct Left {
    enum { kTaken, kBusy, kGone, kRefused } what;
    LeftFile file;
    std::string why;  // for kRefused
  };
  Left TakeLeft(Dir dir, const std::string& name);
  /// Whether `name` in `dir` is still the file `id` names.
  bool StillNamed(Dir dir, const std::string& name, const FileId& id);
  /// A flushed temporary `temp` of `dir` renamed to `prefix` and its number.
  std::optional<HeldFile> NameHeld(Dir dir, const std::string& temp,
                                   const std::string& prefix, File file,
                                   HostError* error);
  /// The file's bytes from where it is to its end, at most 64 KB.
  std::optional<std::string> ReadToEnd(File file, HostError* error);

  /// The directory of `dir_path`, opened once a call for the temporaries
  /// made in it; nullopt where it cannot be opened.
  std::optional<Dir> TemporaryDir(const std::string& dir_path,
                                  HostError* error);

  FileSystem& fs_;  // the host's
  unsigned temp_count_ = 0;
  long pid_ = 0;  // of this process, asked for once
  // The directory the last temporary was made in, kept open.
  std::optional<Dir> temp_dir_;
  std::string temp_dir_path_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SENDER_HOST_H_
