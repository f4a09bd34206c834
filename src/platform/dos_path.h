// DOS-form paths and the host paths they stand for. Pure functions.
#ifndef KIVRA_PLATFORM_DOS_PATH_H_
#define KIVRA_PLATFORM_DOS_PATH_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::platform {

/// True when `dos` starts with a drive "X:" (a letter A to Z, either case).
bool HasDrive(std::string_view dos);

/// The non-empty components of a path, split at '\' and '/'.
std::vector<std::string> SplitComponents(std::string_view path);

/// The non-empty components of a host path, split at '/' alone: on the
/// host, '\' is a character of a name.
std::vector<std::string> HostComponents(std::string_view path);

/// `dir` + '/' + `name`, without doubling a '/'; `name` alone for an empty
/// `dir`.
std::string JoinPath(const std::string& dir, const std::string& name);

/// `name` in the host directory `dir` as HostPath gives it ("." for the
/// current one, which then adds nothing), for messages.
std::string InHostDirectory(const std::string& dir, const std::string& name);

struct MappedPath {
  std::string path;    // the host path; relative ones start from `cwd`
  char drive = 0;      // the drive of the DOS path, upper case; 0 for none
  bool mapped = true;  // false when the drive has no directory
};

/// The host path of a DOS-form path: a drive "X:" stands for `drives`'s
/// directory of X (a relative rest is taken from that directory), '\'
/// becomes '/', and a relative result is put under `cwd` when it is set.
MappedPath MapDosPath(std::string_view dos,
                      const std::map<char, std::string>& drives,
                      const std::string& cwd);

/// The host directory of the drive of `system_path` ("X:\A\B\...") when
/// the last components of `fd_dir` (an absolute host directory) equal A,
/// B, ... ignoring case: the directory above them. nullopt when they do
/// not, or either path is not of that form.
std::optional<std::string> InferDriveRoot(const std::string& fd_dir,
                                          const std::string& system_path);

/// The absolute form of a host path: relative ones from `cwd`, "." and
/// ".." taken out.
std::string AbsolutePath(const std::string& path, const std::string& cwd);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DOS_PATH_H_
