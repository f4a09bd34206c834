// The host of the setup program: the host with the program's own name on
// standard error, and the two things it does beside reading: looking at
// a directory kivra would use, and putting a new setup file in place.
#ifndef KIVRA_PLATFORM_SETUP_HOST_H_
#define KIVRA_PLATFORM_SETUP_HOST_H_

#include <string>

#include "platform/file_system.h"
#include "platform/host.h"

namespace kivra::platform {

enum class DirState { kWritable, kReadOnly, kMissing, kNotDirectory };

enum class Installed { kWritten, kExists, kFailed };

class SetupHost : public Host {
 public:
  /// Its standard-error lines start with "kivra-setup: ". Its files are
  /// looked at and written on the file system of the options.
  explicit SetupHost(HostOptions options);

  /// Whether the host directory `path` exists and this user may create
  /// and delete entries in it. Links are followed, as kivra follows them.
  DirState Directory(const std::string& path);

  /// Writes `bytes` as the file `path` (a host path): under a hidden
  /// temporary name in the same directory first, flushed, then renamed.
  /// An entry of that name is replaced only with `replace`; otherwise it
  /// gives kExists and nothing is changed. On kFailed `*error` says why,
  /// and no temporary is left.
  Installed Install(const std::string& path, const std::string& bytes,
                    bool replace, HostError* error);

 private:
  /// Writes `bytes` to a new file `name` of `dir` on stable storage.
  bool WriteNew(Dir dir, const std::string& name, const std::string& bytes,
                HostError* error);

  FileSystem& fs_;  // the host's
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SETUP_HOST_H_
