/*
 * Gives a program that speaks in DOS paths its console, environment and files on a POSIX system. A
 * path goes through Map, which chooses the drive's directory and turns the backslashes, then
 * through ResolveDir and Match, which find names spelled in another case; Learn keeps the cached
 * listings in step with the files made and deleted here. Open descriptors stay in open_ until
 * Close or the destructor. SIGINT merely sets a flag, which needs InstallSignalHandlers to have
 * run, and CheckBreak turns it into an EarlyEnd exception at the next operation that looks.
 */
#include "platform/posix_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kivra::platform {

namespace {

// The one piece of process-wide state: set by the SIGINT handler, read
// before every console write and file operation.
volatile std::sig_atomic_t g_break = 0;

// Does no more than set the flag, since little else is allowed inside a signal handler; the output
// and the throw wait for CheckBreak.
extern "C" void OnInterrupt(int) { g_break = 1; }

constexpr std::size_t kConsoleChunk = 1 << 16;

// Folds ASCII letters alone, whatever the locale; bytes above 127 must match exactly.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool HasDrive(std::string_view dos) {
  return dos.size() >= 2 && IsDriveLetter(dos[0]) && dos[1] == ':';
}

// Splits at either kind of slash and drops empty parts: "/A\B//C" gives A, B and C. The leading
// slash is lost, so a caller that cares must check for it beforehand.
std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool Lexists(const std::string& path) {
  // lstat, so that a dangling link counts as a taken name.
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The names in a directory, "." and ".." left out; empty when it cannot be
// read.
std::vector<std::string> ReadNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry != "." && entry != "..") names.emplace_back(entry);
  }
  ::closedir(d);
  return names;
}

std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = Upper(c);
  return f;
}

// Splits a resolved host path into its directory and last component.
void SplitLast(const std::string& path, std::string* dir, std::string* name) {
  // The root keeps its slash: "/A" gives "/" and "A", while "B/A" gives "B" and "A". Directories
  // in this form match the keys of listings_, on which Learn relies.
  std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) {
    dir->clear();
    *name = path;
  } else {
    *dir = path.substr(0, cut == 0 ? 1 : cut);
    *name = path.substr(cut + 1);
  }
}

// The sort key of a message file: all-digit stems by number first (the
// number without its leading zeros, shorter first), then the rest, each by
// byte value of the whole name.
struct OrderKey {
  bool digits;
  std::string number;
};

OrderKey KeyOf(const std::string& name) {
  // The last four characters are taken as the suffix: "0012.MSG" has the stem "0012" and the
  // number "12". A stem of zeros gives an empty number, which sorts before the others.
  std::string_view stem(name.data(), name.size() - 4);
  bool digits =
      !stem.empty() && std::all_of(stem.begin(), stem.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return {false, {}};
  std::size_t z = stem.find_first_not_of('0');
  return {true, z == std::string_view::npos ? std::string()
                                            : std::string(stem.substr(z))};
}

void SortMessages(std::vector<FoundFile>* found) {
  std::vector<std::pair<OrderKey, FoundFile>> keyed;
  keyed.reserve(found->size());
  // KeyOf copies what it needs before emplace_back moves the entry, so the key does not depend on
  // the moved name.
  for (FoundFile& f : *found) keyed.emplace_back(KeyOf(f.name), std::move(f));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const OrderKey &ka = a.first, &kb = b.first;
    if (ka.digits != kb.digits) return ka.digits;
    // Numbers are compared as text, shorter first, so no count of digits can overflow: "9" comes
    // before "10" by length. Equal numbers fall through to the whole name, which puts "02.MSG"
    // before "2.MSG".
    if (ka.digits) {
      if (ka.number.size() != kb.number.size())
        return ka.number.size() < kb.number.size();
      if (ka.number != kb.number) return ka.number < kb.number;
    }
    return a.second.name < b.second.name;
  });
  found->clear();
  for (auto& k : keyed) found->push_back(std::move(k.second));
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read returns and sees the flag
  ::sigaction(SIGINT, &sa, nullptr);
  // With these ignored, a write over the file size limit or into a closed pipe fails with EFBIG or
  // EPIPE instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

bool BreakRequested() { return g_break != 0; }

PosixHost::PosixHost(PosixHostOptions options) : options_(std::move(options)) {
  to_terminal_ = options_.console == nullptr && ::isatty(1) == 1;
}

PosixHost::~PosixHost() {
  // Ends and writes out the console first, then closes whatever the caller left open.
  Finish();
  for (File f : open_) ::close(f);
  if (search_dir_ >= 0) ::close(search_dir_);
}

void PosixHost::CheckBreak() {
  if (!g_break || breaking_) return;
  // Set before the throw, so that cleanup which calls this host while the exception unwinds does
  // not throw a second time.
  breaking_ = true;
  Emit("^C\n");
  throw EarlyEnd{255};
}

void PosixHost::Emit(std::string_view text) {
  if (text.empty()) return;
  // Remembers whether the text stopped in mid-line, so that Finish can end the line.
  line_open_ = text.back() != '\n';
  if (options_.console) {
    options_.console->append(text);
    return;
  }
  out_.append(text);
  // A terminal sees each piece at once; a pipe or file gets blocks of at least 65536 bytes until a
  // flush asks for the rest.
  if (to_terminal_ || out_.size() >= kConsoleChunk) FlushConsole();
}

void PosixHost::FlushConsole() {
  std::size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = ::write(1, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a console that cannot be written is not the run's
    done += static_cast<std::size_t>(n);
  }
  // Text that could not be written is dropped too, so the buffer does not grow behind a dead
  // console.
  out_.clear();
}

void PosixHost::Write(std::string_view text) {
  CheckBreak();
  Emit(text);
}

void PosixHost::WriteName(std::string_view text) {
  CheckBreak();
  std::string safe(text);
  for (char& c : safe) {
    // Unsigned, because where char is signed the bytes above 127 would be negative and turn into
    // '?' with the control characters.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = '?';
  }
  Emit(safe);
}

void PosixHost::Diag(std::string_view text) {
  std::string line = "kivra: ";
  line.append(text);
  line += '\n';
  if (options_.diag) {
    options_.diag->append(line);
    return;
  }
  // Console text still in the buffer goes out first, so the message appears after the output that
  // came before it.
  FlushConsole();
  ssize_t ignored = ::write(2, line.data(), line.size());
  (void)ignored;
}

void PosixHost::Finish() {
  // The newline clears line_open_, so a second Finish, as from the destructor, adds nothing.
  if (line_open_) Emit("\n");
  if (!options_.console) FlushConsole();
}

std::optional<std::string> PosixHost::GetEnv(const std::string& name) {
  // A supplied environment replaces the process's own entirely; a name missing from it is not
  // looked up with getenv.
  if (options_.env) {
    auto it = options_.env->find(name);
    if (it == options_.env->end()) return std::nullopt;
    return it->second;
  }
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Finds a drive's root by matching the end of a host directory with a DOS path for the same place.
// With fd "/home/u/bbs/fd" and system_path "C:\BBS\FD", the last two parts agree, so C: becomes
// "/home/u". Any mismatch leaves the drive as it was.
void PosixHost::InferDrive(const std::string& fd,
                           const std::string& system_path) {
  if (fd.empty() || HasDrive(fd)) return;
  if (system_path.size() < 3 || !HasDrive(system_path) ||
      (system_path[2] != '\\' && system_path[2] != '/')) {
    return;
  }
  std::string dir = fd;
  if (dir.front() != '/') {
    std::string base = options_.cwd;
    if (base.empty()) {
      char buf[4096];
      if (!::getcwd(buf, sizeof buf)) return;
      base = buf;
    }
    dir = Join(base, dir);
  }
  std::vector<std::string> host;
  for (std::string& c : SplitComponents(dir)) {
    if (c == ".") continue;
    // ".." is worked out on the text alone, without looking at links, and at the root it stays
    // there.
    if (c == "..") {
      if (!host.empty()) host.pop_back();
      continue;
    }
    host.push_back(std::move(c));
  }
  std::vector<std::string> dos = SplitComponents(system_path.substr(3));
  if (dos.size() > host.size()) return;
  // The number of leading host parts that the DOS path does not cover; they form the drive's root.
  std::size_t top = host.size() - dos.size();
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (!EqualsIgnoreCase(host[top + i], dos[i])) return;
  }
  std::string root = "/";
  for (std::size_t i = 0; i < top; ++i) root = Join(root, host[i]);
  inferred_[Upper(system_path[0])] = root;
}

// A KIVRA_DRIVE_ variable wins over an inferred root. With C: at "/srv", "C:\BBS\A.MSG" becomes
// "/srv/BBS/A.MSG". Case is not looked at here; the result may name nothing on disk.
std::optional<std::string> PosixHost::Map(const std::string& dos_path) {
  std::string rest = dos_path;
  std::string root;
  if (HasDrive(dos_path)) {
    char drive = Upper(dos_path[0]);
    auto var = GetEnv(std::string("KIVRA_DRIVE_") + drive);
    if (var && !var->empty()) {
      root = *var;
    } else if (auto it = inferred_.find(drive); it != inferred_.end()) {
      root = it->second;
    } else {
      // insert succeeds once for each letter, so an unmapped drive is reported a single time
      // however often it is used.
      if (reported_drives_.insert(drive).second) {
        Diag(std::string("drive ") + drive +
             ": is not mapped; set KIVRA_DRIVE_" + drive + " to its directory");
      }
      return std::nullopt;
    }
    rest = dos_path.substr(2);
    // Leading slashes go, so "C:A" and "C:\A" both start at the drive's root; otherwise the rest
    // could pass for an absolute path.
    std::size_t lead = rest.find_first_not_of("/\\");
    rest = lead == std::string::npos ? std::string() : rest.substr(lead);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string path;
  if (!root.empty()) {
    path = rest.empty() ? root : Join(root, rest);
  } else {
    path = rest;
  }
  if (!options_.cwd.empty() && (path.empty() || path.front() != '/')) {
    path = Join(options_.cwd, path);
  }
  return path;
}

// Reads a directory once and groups its names by their folded form; after that Learn alone updates
// the listing. An empty result means that no spelling exists.
std::string PosixHost::Match(const std::string& dir, const std::string& name) {
  auto listing = listings_.find(dir);
  if (listing == listings_.end()) {
    Listing names;
    for (std::string& n : ReadNames(dir)) names[Fold(n)].insert(std::move(n));
    listing = listings_.emplace(dir, std::move(names)).first;
  }
  auto hit = listing->second.find(Fold(name));
  if (hit == listing->second.end() || hit->second.empty()) return {};
  if (hit->second.count(name)) return name;  // the exact name comes first
  // The set is ordered, so the choice is steady: of "Abc" and "aBC", "Abc" is taken by byte value.
  return *hit->second.begin();
}

void PosixHost::Learn(const std::string& path, bool exists) {
  std::string dir, name;
  SplitLast(path, &dir, &name);
  auto listing = listings_.find(dir);
  // A directory not yet listed needs no update, as its first reading will show the change.
  if (listing == listings_.end()) return;
  std::set<std::string>& names = listing->second[Fold(name)];
  if (exists) {
    names.insert(name);
  } else {
    names.erase(name);
  }
}

// Works from the left and looks for another case only where the exact name is missing:
// "/srv/bbs/in" becomes "/srv/BBS/in" if only BBS exists. The answer is kept under the path as it
// was asked for.
std::string PosixHost::ResolveDir(const std::string& dir) {
  auto cached = dirs_.find(dir);
  if (cached != dirs_.end()) return cached->second;
  std::string cur = !dir.empty() && dir.front() == '/' ? "/" : "";
  bool found = true;
  for (const std::string& part : SplitComponents(dir)) {
    std::string exact = Join(cur, part);
    // Once a part is missing, nothing below it can exist, so the remaining parts are taken as
    // written.
    if (!found || part == "." || part == ".." || Lexists(exact)) {
      cur = exact;
      continue;
    }
    std::string match = Match(cur, part);
    found = !match.empty();
    cur = found ? Join(cur, match) : exact;
  }
  if (cur.empty() && !dir.empty()) cur = dir;  // "/" alone
  dirs_[dir] = cur;
  return cur;
}

std::optional<std::string> PosixHost::Resolve(const std::string& dos_path) {
  std::optional<std::string> mapped = Map(dos_path);
  if (!mapped) return std::nullopt;
  const std::string& path = *mapped;
  if (path.empty()) return path;
  std::size_t cut = path.find_last_of('/');
  if (cut == path.size() - 1) return ResolveDir(path) + "/";
  std::string dir =
      cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  std::string resolved = dir.empty() ? std::string() : ResolveDir(dir);
  if (!dir.empty() && resolved.empty()) resolved = "/";
  std::string exact = Join(resolved, name);
  // The exact spelling wins without reading the directory. When no spelling matches, the name
  // comes back as written, so the caller's own call reports it missing.
  if (name == "." || name == ".." || Lexists(exact)) return exact;
  std::string match = Match(resolved, name);
  return match.empty() ? exact : Join(resolved, match);
}

// Corrects the case of the directories but leaves the last part as written, so that OpenRead can
// try it before listing the directory and Existing can do its own match.
std::optional<std::string> PosixHost::ResolveDirOnly(
    const std::string& dos_path) {
  std::optional<std::string> mapped = Map(dos_path);
  if (!mapped || mapped->empty()) return mapped;
  std::size_t cut = mapped->find_last_of('/');
  if (cut == std::string::npos) return mapped;
  std::string dir = ResolveDir(mapped->substr(0, cut + 1));
  return Join(dir.empty() ? std::string("/") : dir, mapped->substr(cut + 1));
}

std::string PosixHost::HostPath(const std::string& dos_path) {
  std::optional<std::string> path = Resolve(dos_path);
  if (!path) return dos_path;
  return path->empty() ? std::string(".") : *path;
}

File PosixHost::OpenRead(const std::string& dos_path) {
  CheckBreak();
  std::optional<std::string> path = ResolveDirOnly(dos_path);
  if (!path || path->empty()) return kNoFile;
  int fd;
  // Tries the name as written, then once more after ENOENT with the spelling found on disk. An
  // interrupted open is repeated without using up that second try.
  for (bool again = true;;) {
    fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (errno != ENOENT || !again) return kNoFile;
    again = false;
    path = Resolve(dos_path);  // the name in another case
    if (!path || path->empty()) return kNoFile;
  }
  struct stat st;
  // A directory opens for reading without error, so it has to be turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  open_.insert(fd);
  return fd;
}

// Has three answers: nullopt for a path that cannot name a file, an empty string for a free name,
// and otherwise the path found. `target` receives the path to create, in the spelling on disk if
// there is one.
std::optional<std::string> PosixHost::Existing(const std::string& dos_path,
                                               std::string* target) {
  std::optional<std::string> path = ResolveDirOnly(dos_path);
  if (!path || path->empty() || path->back() == '/') return std::nullopt;
  std::string dir, name;
  SplitLast(*path, &dir, &name);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  *target = *path;
  // Asks Match even for an exact name, so a file that differs only in case counts as taken, as it
  // would under DOS.
  std::string match = Match(dir, name);
  if (match.empty()) return std::string();
  *target = Join(dir, match);
  return *target;
}

File PosixHost::CreateReplacing(const std::string& dos_path) {
  CheckBreak();
  std::string target;
  std::optional<std::string> existing = Existing(dos_path, &target);
  if (!existing) return kNoFile;
  if (!existing->empty()) {
    // Never write through a link or into anything but a regular file. The
    // old file is unlinked rather than emptied, so a hard link to it
    // elsewhere keeps its bytes.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode) || ::unlink(target.c_str()) != 0) return kNoFile;
    } else if (errno != ENOENT) {
      return kNoFile;
    }
    Learn(target, false);
  }
  // The new file takes the old one's spelling: asked for "out.txt" where "OUT.TXT" stood, it makes
  // "OUT.TXT".
  return CreateAt(target);
}

File PosixHost::CreateNew(const std::string& dos_path) {
  CheckBreak();
  std::string target;
  std::optional<std::string> existing = Existing(dos_path, &target);
  if (!existing || !existing->empty()) return kNoFile;
  return CreateAt(target);
}

// O_EXCL refuses a name that has appeared since the listing was read, so nothing is opened that
// this call did not make.
File PosixHost::CreateAt(const std::string& path) {
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kNoFile;
  Learn(path, true);
  open_.insert(fd);
  return fd;
}

bool PosixHost::Exists(const std::string& dos_path) {
  CheckBreak();
  std::string target;
  std::optional<std::string> existing = Existing(dos_path, &target);
  return existing && !existing->empty();
}

// Goes on after short reads, so a count below `size` means the end of the file or an error; the
// two look alike to the caller.
std::size_t PosixHost::Read(File file, char* data, std::size_t size) {
  CheckBreak();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(file, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool PosixHost::WriteFile(File file, const char* data, std::size_t size) {
  CheckBreak();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(file, data + done, size - done);
    // A break is not checked here, so it does not cut a block in the middle; the next operation
    // sees it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool PosixHost::Sync(File file) {
  CheckBreak();
  return ::fsync(file) == 0;
}

bool PosixHost::Close(File file) {
  if (file == kNoFile) return false;
  // Forgotten before the close, since the number may be reused and the destructor would then close
  // another file.
  open_.erase(file);
  return ::close(file) == 0;
}

bool PosixHost::Delete(const std::string& dos_path) {
  CheckBreak();
  std::optional<std::string> path = Resolve(dos_path);
  if (!path || path->empty()) return false;
  struct stat st;
  // lstat and unlink act on the name itself, so deleting a link leaves its target alone.
  if (::lstat(path->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (::unlink(path->c_str()) != 0) return false;
  Learn(*path, false);
  return true;
}

std::optional<std::vector<FoundFile>> PosixHost::Search(
    const std::string& dos_dir, std::string_view suffix) {
  CheckBreak();
  // Only one search is held at a time; names from an earlier one must be opened before the next
  // Search begins.
  if (search_dir_ >= 0) ::close(search_dir_);
  search_dir_ = -1;
  std::optional<std::string> path = Resolve(dos_dir);
  if (!path) return std::nullopt;
  std::string dir = path->empty() ? std::string(".") : *path;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::nullopt;
  // closedir closes the descriptor it was given, so the listing runs on a duplicate and dfd stays
  // open for OpenFound.
  int listing = ::dup(dfd);
  DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!d) {
    if (listing >= 0) ::close(listing);
    ::close(dfd);
    return std::nullopt;
  }
  std::vector<FoundFile> found;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.empty() || name.front() == '.' || name.size() <= suffix.size() ||
        !EndsWithIgnoreCase(name, suffix)) {
      continue;
    }
    if (e->d_type != DT_REG) {
      struct stat st;
      // Only an unknown type is worth a stat; links, directories and other known kinds are skipped
      // at once.
      if (e->d_type != DT_UNKNOWN ||
          ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode)) {
        continue;
      }
    }
    found.push_back({std::string(name)});
  }
  ::closedir(d);
  search_dir_ = dfd;
  SortMessages(&found);
  return found;
}

// Opens relative to the directory that Search kept, so the name needs no mapping and still leads
// there if the directory has since been renamed.
File PosixHost::OpenFound(const FoundFile& found) {
  CheckBreak();
  if (search_dir_ < 0) return kNoFile;
  // No link is followed and no FIFO waited for; a directory does not open
  // for writing.
  int fd = ::openat(search_dir_, found.name.c_str(),
                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  open_.insert(fd);
  return fd;
}

std::optional<std::uint64_t> PosixHost::SharedSize(File file) {
  CheckBreak();
  struct stat st;
  // The mailer's shared mode asks for write access, so a file marked
  // read-only never opens, whoever runs the program.
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & S_IWUSR) == 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace kivra::platform
