// The plain types of the host's calls, which the host and the readers under
// it share: a file found by a search, an open and why it failed, a file
// being rebuilt, the run lock.
#ifndef KIVRA_PLATFORM_HOST_TYPES_H_
#define KIVRA_PLATFORM_HOST_TYPES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_types.h"

namespace kivra::platform {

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

/// kFailed: the directory opened but cannot be locked (no lock service on
/// that file system, an I/O error); the error says why.
enum class LockState { kLocked, kBusy, kNoDirectory, kFailed };

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HOST_TYPES_H_
