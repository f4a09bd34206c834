// Finding existing host files by DOS names, which ignore case.
#ifndef KIVRA_PLATFORM_CASE_LOOKUP_H_
#define KIVRA_PLATFORM_CASE_LOOKUP_H_

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/file_system.h"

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
  /// A name as it stands, the key of the names equal to it ignoring case.
  struct Folded {
    std::string_view name;
  };
  /// Orders names by their upper-case form, then in byte order: the names
  /// equal ignoring case stand together, the least first, and a Folded key
  /// finds all of them.
  struct FoldedOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
    bool operator()(Folded a, std::string_view b) const;
    bool operator()(std::string_view a, Folded b) const;
  };
  /// The names of a directory, each once, in one node each: a directory of
  /// many files costs no more than its names.
  using Listing = std::set<std::string, FoldedOrder>;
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
