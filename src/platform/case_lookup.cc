/*
 * Finds the host entry that a name of any letter case stands for. An exact name is tried on the
 * file system first, and Match searches the directory's names when that fails. Two caches carry
 * the work: listings_ holds the names of a directory and follows Learn and Forget, while dirs_
 * holds finished answers of ResolveDir, which those two leave alone.
 */
#include "platform/case_lookup.h"

#include <algorithm>

#include "platform/dos_path.h"
#include "platform/strings.h"

namespace kivra::platform {

// "a/b" gives "a" and "b", "/b" gives "/" and "b", and "a/b/" gives "a/b" and an empty name.
void SplitLast(const std::string& path, std::string* dir, std::string* name) {
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) {
    dir->clear();
    *name = path;
  } else {
    *dir = path.substr(0, cut == 0 ? 1 : cut);
    *name = path.substr(cut + 1);
  }
}

bool CaseLookup::Lexists(const std::string& path) {
  return fs_.StatAt(Dir::Cwd(), path, false, nullptr).has_value();
}

std::string CaseLookup::Match(const std::string& dir, const std::string& name) {
  auto listing = listings_.find(dir);
  if (listing == listings_.end()) {
    Listing names;
    if (std::optional<Dir> d = fs_.OpenDir(Dir::Cwd(), dir, nullptr)) {
      // A directory that cannot be read matches nothing, as an empty one.
      Listing read;
      // The names are gathered in `read` and taken over after the whole listing succeeded, so a
      // directory that fails halfway counts as empty, not as half known.
      if (fs_.List(
              *d,
              [&](std::string_view entry, Kind) { read.AddUnsorted(entry); },
              nullptr)) {
        read.Sorted();
        names = std::move(read);
      }
      fs_.CloseDir(*d);
    }
    // An empty result is kept too: a directory that could not be opened is not tried again until
    // Forget drops it.
    listing = listings_.emplace(dir, std::move(names)).first;
  }
  const Listing& names = listing->second;
  std::string first = names.FirstFolded(name);
  if (first.empty()) return {};
  if (names.Contains(name)) return name;
  return first;
}

void CaseLookup::Learn(const std::string& path, bool exists) {
  std::string dir, name;
  SplitLast(path, &dir, &name);
  auto listing = listings_.find(dir);
  // A directory not listed yet needs no note, since Match will read its entries as they are by
  // then.
  if (listing == listings_.end()) return;
  Listing& names = listing->second;
  if (exists) {
    names.Insert(name);
  } else {
    names.Erase(name);
  }
}

void CaseLookup::Forget(const std::string& dir) { listings_.erase(dir); }

std::string CaseLookup::ResolveDir(const std::string& dir) {
  auto cached = dirs_.find(dir);
  if (cached != dirs_.end()) return cached->second;
  std::string cur = !dir.empty() && dir.front() == '/' ? "/" : "";
  bool found = true;
  for (const std::string& part : SplitComponents(dir)) {
    std::string exact = JoinPath(cur, part);
    // Once one component is missing, the rest are appended as given without a lookup, as nothing
    // can exist below it.
    if (!found || part == "." || part == ".." || Lexists(exact)) {
      cur = exact;
      continue;
    }
    std::string match = Match(cur, part);
    found = !match.empty();
    cur = found ? JoinPath(cur, match) : exact;
  }
  if (cur.empty() && !dir.empty()) cur = dir;  // "/" alone
  dirs_[dir] = cur;
  return cur;
}

std::string CaseLookup::Resolve(const std::string& path) {
  if (path.empty()) return path;
  std::size_t cut = path.find_last_of('/');
  if (cut == path.size() - 1) return ResolveDir(path) + "/";
  // The slash stays with the directory part, so that "/x" is looked up in "/" and not in the
  // current directory, which an empty string stands for.
  std::string dir =
      cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  std::string resolved = dir.empty() ? std::string() : ResolveDir(dir);
  if (!dir.empty() && resolved.empty()) resolved = "/";
  std::string exact = JoinPath(resolved, name);
  if (name == "." || name == ".." || Lexists(exact)) return exact;
  std::string match = Match(resolved, name);
  return match.empty() ? exact : JoinPath(resolved, match);
}

std::string CaseLookup::ResolveDirOnly(const std::string& path) {
  if (path.empty()) return path;
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return path;
  std::string dir = ResolveDir(path.substr(0, cut + 1));
  return JoinPath(dir.empty() ? std::string("/") : dir, path.substr(cut + 1));
}

}  // namespace kivra::platform
