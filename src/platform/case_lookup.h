// Finding existing host files by DOS names, which ignore case.
#ifndef KIVRA_PLATFORM_CASE_LOOKUP_H_
#define KIVRA_PLATFORM_CASE_LOOKUP_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/name_set.h"

namespace kivra::platform {

/// Each component of a path is matched exactly first, then ignoring case
/// (ASCII letters); when several entries match, the first in byte order is
/// taken. A directory is read once; what the run itself creates and
/// deletes is kept up to date with Learn.
class CaseLookup {
 public:
  explicit CaseLookup(FileSystem& fs) : fs_(fs) {}

  /// The entry of `dir` that equals `name` ignoring case, the exact name
  /// when it is there; empty when none does.
  std::string Match(const std::string& dir, const std::string& name);
  /// Notes that `path` now exists, or no longer does.
  void Learn(const std::string& path, bool exists);
  /// A host directory path with each component matched.
  std::string ResolveDir(const std::string& dir);
  /// A host path with every component matched, the last one too.
  std::string Resolve(const std::string& path);
  /// A host path with its directories matched, the last component as given.
  std::string ResolveDirOnly(const std::string& path);
  /// Forgets what is known of the entries of `dir`.
  void Forget(const std::string& dir);

 private:
  /// The names of a directory, each once: a directory of many files costs
  /// little more than its names.
  using Listing = NameSet;
  bool Lexists(const std::string& path);

  FileSystem& fs_;
  std::map<std::string, std::string> dirs_;
  std::map<std::string, Listing> listings_;
};

/// Splits a host path into its directory ("" for none, "/" for the root)
/// and its last component.
void SplitLast(const std::string& path, std::string* dir, std::string* name);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_CASE_LOOKUP_H_
