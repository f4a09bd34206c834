// The host of the sending program: the host with the program's own name on
// standard error, messages named by a link, flushes started ahead, and the
// mechanisms its own files are made of (a temporary locked from its
// creation, a file read under its lock, a file held by its lock). What
// those files are and when they are written is send/'s. All of it is made
// of the calls of the host's file system.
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

/// The most that ReadLocked and ReadToEnd read: the program's own files
/// are short; anything larger was not written by it.
constexpr std::uint64_t kOwnFileMax = 64 * 1024;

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
  /// How many files this process may hold open at once.
  std::uint64_t OpenFileLimit();

  /// Holds an open file by its lock, so that no other call takes it for
  /// one whose writer is gone. False when another holds it.
  bool Hold(File file);
  /// Whether `name` in `dir` is still the file `id` names.
  bool StillNamed(Dir dir, const std::string& name, const FileId& id);
  /// The file's bytes from where it is to its end; EFBIG past kOwnFileMax.
  std::optional<std::string> ReadToEnd(File file, HostError* error);
  /// The directory of `dir_path`, opened once a call for the temporaries
  /// made in it and kept open until another is asked for or the host
  /// goes; nullopt, with the reason, where it cannot be opened.
  std::optional<Dir> TemporaryDir(const std::string& dir_path,
                                  HostError* error);
  /// What the names of the program's temporaries start with; the process
  /// id, '-' and a number follow.
  const std::string& TemporaryPrefix() const { return names().temporary; }
  /// Counts an open file among the host's own, or takes it off them, as
  /// Host does for the files it opens itself.
  using Host::Track;
  using Host::Untrack;

 private:
  /// A host of the run of `run` over `file_system`, which it owns.
  SenderHost(const SenderHost& run, std::unique_ptr<FileSystem> file_system);

  FileSystem& fs_;  // the host's
  unsigned temp_count_ = 0;
  long pid_ = 0;  // of this process, asked for once
  // The directory the last temporary was made in, kept open.
  std::optional<Dir> temp_dir_;
  std::string temp_dir_path_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SENDER_HOST_H_
