// The file that holds the list of a file's staged messages in the netmail
// directory: a file of kivra-send's own, written under a temporary name,
// flushed, named without replacing, held by its lock while the call that
// wrote it lives, and taken by a later call once its writer is gone and it
// can be trusted. What the list says is journal.h's.
#ifndef KIVRA_SEND_STAGED_LIST_H_
#define KIVRA_SEND_STAGED_LIST_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/sender_host.h"

namespace kivra::send {

/// A file of the program's own in a directory, open and locked while the
/// call that wrote it lives: another call that can take its lock knows
/// that its writer is gone.
struct HeldFile {
  platform::File file = platform::kNoFile;
  std::string name;  // in the directory
};

/// A held file whose writer is gone, locked now by this call.
struct LeftFile {
  HeldFile held;
  std::string bytes;
};

/// Writes `bytes` into a new file of `dos_dir` whose name is `prefix` and
/// a number: under a temporary name first, flushed, then renamed without
/// replacing, so that the file is whole wherever it is seen. Readable and
/// writable by the owner alone; held until RemoveHeld. On failure nothing
/// of it is left.
std::optional<HeldFile> WriteHeld(platform::SenderHost& host,
                                  const std::string& dos_dir,
                                  const std::string& prefix,
                                  const std::string& bytes,
                                  platform::HostError* error);
/// WriteHeld in two steps, so that the flush of the file is waited for
/// together with others: StageHeld writes `bytes` under a temporary name
/// and starts its flush; NameStagedHeld waits for it and gives the file
/// its name, and lets nothing of it be left when it cannot. A staged one
/// that is not to be named is closed and discarded as a temporary is.
std::optional<platform::Pending> StageHeld(platform::SenderHost& host,
                                           const std::string& dos_dir,
                                           const std::string& bytes,
                                           platform::HostError* error);
std::optional<HeldFile> NameStagedHeld(platform::SenderHost& host,
                                       const std::string& dos_dir,
                                       const platform::Pending& staged,
                                       const std::string& prefix,
                                       platform::HostError* error);
/// Adds `bytes` at the end of a held file, flushed to stable storage.
bool AppendHeld(platform::SenderHost& host, const HeldFile& held,
                const std::string& bytes, platform::HostError* error);
/// Removes a held file and lets it go.
bool RemoveHeld(platform::SenderHost& host, const std::string& dos_dir,
                const HeldFile& held, platform::HostError* error);
/// Lets a held file go without removing it.
void Release(platform::SenderHost& host, const HeldFile& held);
/// The held files of `dos_dir` whose names start with `prefix` and whose
/// writers are gone, locked and read. One that is not a regular file of
/// one link, owned by this user, written by no one else and at most
/// 64 KB is left as it is, with its name and why in `*refused`.
/// `*busy` tells whether another call holds one of them.
std::vector<LeftFile> LeftHeld(platform::SenderHost& host,
                               const std::string& dos_dir,
                               const std::string& prefix,
                               std::vector<std::string>* refused, bool* busy);

}  // namespace kivra::send

#endif  // KIVRA_SEND_STAGED_LIST_H_
