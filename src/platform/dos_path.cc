/*
 * Translates between DOS-form and host paths by string work alone, without looking at the disk.
 * Pieces cuts a path into components and JoinPath puts one together; the mapping functions build
 * on these, so doubled separators disappear wherever a path is cut and joined again.
 */
#include "platform/dos_path.h"

#include <algorithm>

#include "platform/strings.h"

namespace kivra::platform {

bool HasDrive(std::string_view dos) {
  return dos.size() >= 2 && dos[1] == ':' &&
         ((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z'));
}

namespace {

// The non-empty pieces of `path` between any of the bytes `separators`.
std::vector<std::string> Pieces(std::string_view path,
                                std::string_view separators) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find_first_of(separators, i);
    if (j == std::string_view::npos) j = path.size();
    // Nothing is stored between two adjoining separators, or before a leading one: "/a//b" gives
    // "a" and "b".
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> SplitComponents(std::string_view path) {
  return Pieces(path, "/\\");
}

std::vector<std::string> HostComponents(std::string_view path) {
  return Pieces(path, "/");
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string InHostDirectory(const std::string& dir, const std::string& name) {
  return JoinPath(dir == "." ? std::string() : dir, name);
}

MappedPath MapDosPath(std::string_view dos,
                      const std::map<char, std::string>& drives,
                      const std::string& cwd) {
  MappedPath m;
  std::string rest(dos);
  std::string root;
  if (HasDrive(dos)) {
    m.drive = ToUpper(dos[0]);
    auto it = drives.find(m.drive);
    if (it == drives.end() || it->second.empty()) {
      // The result has an empty path but keeps the drive letter, so `mapped` must be looked at
      // before `path` is used.
      m.mapped = false;
      return m;
    }
    root = it->second;
    // "X:" with a relative rest is taken from the drive's root.
    rest = rest.substr(2);
    std::size_t lead = rest.find_first_not_of("/\\");
    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // With C standing for "/srv/dos", "C:\FD\IN" becomes "/srv/dos/FD/IN" and a bare "C:" becomes
  // "/srv/dos" itself.
  m.path = root.empty() ? rest : (rest.empty() ? root : JoinPath(root, rest));
  // This also covers a drive whose own directory was given as a relative path.
  if (!cwd.empty() && (m.path.empty() || m.path.front() != '/')) {
    m.path = JoinPath(cwd, m.path);
  }
  return m;
}

std::string AbsolutePath(const std::string& path, const std::string& cwd) {
  std::string full = !path.empty() && path.front() == '/'
                         ? path
                         : JoinPath(cwd.empty() ? "/" : cwd, path);
  std::vector<std::string> kept;
  for (std::string& c : SplitComponents(full)) {
    if (c == ".") continue;
    if (c == "..") {
      // A ".." at the root stays at the root, so "/../a" gives "/a". The names are taken out as
      // text; symbolic links are not followed.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(c));
  }
  std::string out = "/";
  for (const std::string& c : kept) out = JoinPath(out, c);
  return out;
}

std::optional<std::string> InferDriveRoot(const std::string& fd_dir,
                                          const std::string& system_path) {
  if (system_path.size() < 3 || !HasDrive(system_path) ||
      (system_path[2] != '\\' && system_path[2] != '/') || fd_dir.empty() ||
      fd_dir.front() != '/') {
    return std::nullopt;
  }
  std::vector<std::string> host = SplitComponents(fd_dir);
  std::vector<std::string> dos = SplitComponents(system_path.substr(3));
  if (dos.size() > host.size()) return std::nullopt;
  // For "/srv/dos/fd" and "C:\FD\" there are three host components and one DOS component, so `top`
  // is 2, "fd" is compared with "FD", and the root becomes "/srv/dos". For "C:\" nothing is
  // compared and the root is all of `fd_dir`.
  std::size_t top = host.size() - dos.size();
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (!EqualsIgnoreCase(host[top + i], dos[i])) return std::nullopt;
  }
  std::string root = "/";
  for (std::size_t i = 0; i < top; ++i) root = JoinPath(root, host[i]);
  return root;
}

}  // namespace kivra::platform
