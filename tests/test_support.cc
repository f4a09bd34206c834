/*
 * Builds throwaway stations on disk, fills them with encoded mail, runs programs against them and
 * collects exit code, output and diagnostics. Data passes from EncodeParts through Transfer and
 * MakeMsg into message files. A run is Spawn followed by Wait, with two threads emptying the pipes
 * in between, or RunInProcess without a new process. When the tests run as root, the AsUser
 * functions go through setpriv, so that permission bits count. A station's `setup` reaches the
 * disk only through WriteSetup, so a test that changes it must write it again.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/host_options.h"
#include "platform/host.h"
#include "run/run.h"

namespace kivra::testing {

namespace {

// A symbolic link is removed itself and not followed, since lstat() describes the link. A
// directory is set to 0700 first, because a test may have taken away the rights needed to list and
// empty it. A missing path is no error.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// Low byte first: 5020 is 0x139C and is stored as 9C 13. Both bytes must lie within `s`.
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Copies at most `size` bytes and adds no NUL: a text that fills its field has no terminator, and
// a shorter one leaves the rest of the field as it was.
void PutText(std::string& s, std::size_t at, std::size_t size,
             const std::string& text) {
  std::memcpy(&s[at], text.data(), std::min(size, text.size()));
}

}  // namespace

const char* KivraBinary() { return KIVRA_BINARY; }

const std::string kBanner =
    "KIVRA version 1.0\n"
    "Extracts TARVEX encoded files from Front Door netmail\n"
    "Free software under the MIT license\n"
    "\n";

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // mkdtemp() writes the chosen name over the X's, so it needs a buffer of its own. An empty
  // TMPDIR counts as unset.
  std::string tmpl =
      std::string(base && *base ? base : "/tmp") + "/kivra-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() { RemoveTree(path_); }

// A file that cannot be opened reads as empty; where the difference matters, ask FileExists too.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// lstat() makes a dangling symbolic link count as existing.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Makes each prefix in turn, "/a/" and then "/a/b/" for "/a/b". Failures of mkdir() are ignored,
// so directories that exist already do no harm, and a real failure shows only when the path is
// used.
void MakeDirs(const std::string& path) {
  std::string cur;
  std::stringstream ss(path);
  std::string part;
  if (!path.empty() && path[0] == '/') cur = "/";
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    cur += part + "/";
    ::mkdir(cur.c_str(), 0755);
  }
}

// Sorted, because readdir() promises no order and tests compare whole lists. A directory that
// cannot be opened gives an empty list, just like an empty one.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(path.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::map<std::string, std::string> DirContents(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir)) {
    files[name] = ReadFile(dir + "/" + name);
  }
  return files;
}

// Leaves out two names that are not messages, so that tests can count the result as mail.
std::vector<std::string> ListMail(const std::string& path) {
  std::vector<std::string> names = ListDir(path);
  for (const char* own : {".kivra_send_codes", ".kivra-held"}) {
    names.erase(std::remove(names.begin(), names.end(), own), names.end());
  }
  return names;
}

// The size is checked first, as the subtraction would wrap for a tail longer than the text.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes with every library.
// The low byte is taken directly, because the results of the standard distributions may differ
// between libraries.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The options keep the pointers `console` and `diag`, so both strings must outlive their use.
platform::HostOptions Captured(const std::string& cwd, std::string* console,
                               std::string* diag,
                               std::map<std::string, std::string> env) {
  platform::HostOptions o = common::HostOptions();
  o.cwd = cwd;
  o.env = std::move(env);
  o.console = console;
  o.diag = diag;
  return o;
}

SetupFields StationSetup() {
  SetupFields s;
  s.system_path = "C:\\FD\\";
  s.mail_path = "C:\\FD\\MAIL";
  s.infile_path = "C:\\FD\\FILES";
  s.zone = 1;
  s.net = 100;
  s.node = 1;
  s.name = "Sam Sysop";
  return s;
}

std::string MakeSetup(const SetupFields& f) {
  // Filled in at full length and cut or padded to `f.size` only at the end, so a short setup can
  // be made without writing outside the buffer.
  std::string s(14699, '\0');
  PutText(s, 9406, 71, f.system_path);
  PutText(s, 9477, 71, f.mail_path);
  PutText(s, 9761, 71, f.infile_path);
  Put16(s, 9976, f.zone);
  Put16(s, 9978, f.net);
  Put16(s, 9980, f.node);
  Put16(s, 9982, f.point);
  // The main address takes the 8 bytes from 9976, and entry i + 1 follows at 9976 + 8 * (i + 1):
  // AKA entry 3 is more_akas[2], at 10000. The bound of 10 ends the entries at 10063, before the
  // name at 10069.
  for (std::size_t i = 0; i < f.more_akas.size() && i < 10; ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      Put16(s, 9976 + 8 * (i + 1) + 2 * w, f.more_akas[i][w]);
    }
  }
  PutText(s, 10069, 37, f.name);
  s.resize(f.size, '\0');
  return s;
}

// The header is 190 bytes, with zeros wherever no field is written, and the body follows at once.
// The casts keep the bits of a negative number.
std::string MakeMsg(const MsgFields& f) {
  std::string s(190, '\0');
  PutText(s, 0, 36, f.from);
  PutText(s, 36, 36, f.to);
  PutText(s, 72, 72, f.subject);
  PutText(s, 144, 20, f.date);
  Put16(s, 166, static_cast<std::uint16_t>(f.dest_node));
  Put16(s, 168, static_cast<std::uint16_t>(f.orig_node));
  Put16(s, 172, static_cast<std::uint16_t>(f.orig_net));
  Put16(s, 174, static_cast<std::uint16_t>(f.dest_net));
  return s + f.body;
}

// The first character is 32 plus the length; then every 3 bytes become 4 characters of 6 bits
// each. "abc" gives the values 24, 22, 9 and 35, so the line is "#86)C". A last group that is
// short is filled with zero bits, and the length tells a decoder how many bytes count. `zero`
// stands for the value 0 among the data characters, but not in the length.
std::string EncodeLine(const std::string& bytes, char zero) {
  auto ch = [zero](unsigned v) { return v == 0 ? zero : char(32 + v); };
  std::string line(1, char(32 + bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned b[3] = {0, 0, 0};
    for (std::size_t j = 0; j < 3 && i + j < bytes.size(); ++j) {
      b[j] = static_cast<unsigned char>(bytes[i + j]);
    }
    line += ch(b[0] >> 2);
    line += ch(((b[0] & 3) << 4) | (b[1] >> 4));
    line += ch(((b[1] & 15) << 2) | (b[2] >> 6));
    line += ch(b[2] & 63);
  }
  return line;
}

// The 64 characters in order of their values, 0 to 31 on the first line and 32 to 63 on the
// second.
std::string TableLines(const std::string& eol) {
  return "table" + eol + " !\"#$%&'()*+,-./0123456789:;<=>?" + eol +
         "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_" + eol;
}

// 45 bytes go on a line, and the closing "`" counts as a line too: 100 bytes make 3 data lines and
// 4 in all, so with 3 lines per part the second part holds only the "`".
std::vector<std::string> EncodeParts(const std::string& data,
                                     const std::string& name,
                                     std::size_t lines_per_part,
                                     const std::string& eol,
                                     const std::string& stem) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < data.size(); i += 45) {
    lines.push_back(EncodeLine(data.substr(i, 45)));
  }
  lines.push_back("`");
  return PartsOfLines(lines, name, lines_per_part, eol, stem);
}

// While a part is being built, parts.size() is its index: the second part has index 1 and says
// "begin part b". The loop body runs once even without lines, so there is always a part.
// `lines_per_part` must be above 0, or `at` would never move on.
std::vector<std::string> PartsOfLines(const std::vector<std::string>& lines,
                                      const std::string& name,
                                      std::size_t lines_per_part,
                                      const std::string& eol,
                                      const std::string& stem) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  do {
    std::string p = TableLines(eol);
    if (parts.empty()) {
      p += "begin 644 " + name + eol;
    } else {
      p += "begin part " + std::string(1, char('a' + parts.size())) + eol;
    }
    std::size_t end = std::min(lines.size(), at + lines_per_part);
    for (; at < end; ++at) p += lines[at] + eol;
    // Names the part after this one: the first, at index 0, includes ".UUB". With an empty stem
    // the line is a bare "include".
    std::string next =
        stem.empty() ? "" : " " + stem + ".UU" + char('B' + parts.size());
    p += at < lines.size() ? "include" + next + eol : "end" + eol;
    parts.push_back(p);
  } while (at < lines.size());
  return parts;
}

// The text before the marker ends its lines with a bare CR, the marker lines with CR LF; the part
// brings its own line ends.
std::string TransferBody(const std::string& part) {
  return "\x01MSGID: 1:100/7 12345678\rHere is a file for you.\r"
         "*** TARVEX BEGIN\r\n" +
         part + "*** TARVEX END\r\n";
}

MsgFields Transfer(const std::string& part_name, const std::string& part) {
  MsgFields m;
  m.subject = "TARVEX v1 " + part_name;
  m.body = TransferBody(part);
  return m;
}

std::string WithPaths(std::string text,
                      const std::map<std::string, std::string>& paths) {
  // Longer names first, so that @fd does not take a piece of @files.
  std::vector<std::pair<std::string, std::string>> by_length(paths.begin(),
                                                             paths.end());
  std::sort(by_length.begin(), by_length.end(),
            [](const auto& a, const auto& b) {
              return a.first.size() > b.first.size();
            });
  for (const auto& [at, dir] : by_length) {
    // Each search starts again at the front, so a directory's path must not contain its own mark,
    // or the loop would not end.
    for (std::size_t i; (i = text.find(at)) != std::string::npos;) {
      text.replace(i, at.size(), dir);
    }
  }
  return text;
}

// The directories must exist before WriteSetup, because WriteFile creates no directories. Making
// `mail` makes `fd` as well.
Station::Station() {
  fd = root() + "/c/fd";
  mail = fd + "/mail";
  files = fd + "/files";
  work = root() + "/work";
  MakeDirs(mail);
  MakeDirs(files);
  MakeDirs(work);
  env["FD"] = fd;
  setup = StationSetup();
  WriteSetup();
}

std::map<std::string, std::string> Station::Paths() const {
  return {{"@fd", fd},
          {"@mail", mail},
          {"@files", files},
          {"@work", work},
          {"@journal", work + "/" + JournalName(mail)}};
}

// Built from the directory's device and inode numbers, so the name follows the directory itself
// and not the path used to reach it. `st` starts as zeros, so a missing directory gives a name
// ending in "-0-0".
std::string JournalName(const std::string& netmail_dir) {
  struct stat st {};
  ::stat(netmail_dir.c_str(), &st);
  char buf[80];
  std::snprintf(buf, sizeof buf, ".kivra-deleting-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return buf;
}

void Station::WriteSetup() { WriteFile(fd + "/SETUP.FD", MakeSetup(setup)); }

void Station::AddMsg(const std::string& name, const MsgFields& f) {
  WriteFile(mail + "/" + name, MakeMsg(f));
}

// Message numbers and part letters rise together: three parts from 10 on are 10.MSG to 12.MSG with
// .UUA to .UUC. The letter simply counts on after Z, so a 27th part is ".UU[".
std::vector<NamedMsg> PartMessages(const std::vector<std::string>& parts,
                                   const std::string& stem, int first) {
  std::vector<NamedMsg> mail;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    mail.push_back(
        {std::to_string(first + static_cast<int>(i)) + ".MSG",
         Transfer(stem + ".UU" + std::string(1, char('A' + i)), parts[i])});
  }
  return mail;
}

void Station::SendParts(const std::vector<std::string>& parts,
                        const std::string& stem, int first) {
  for (const NamedMsg& m : PartMessages(parts, stem, first)) {
    AddMsg(m.name, m.msg);
  }
}

void Station::MakeReceiver() {
  setup.node = 7;
  setup.name = "Ada Point";
  WriteSetup();
}

// Copies the messages and leaves the originals in place. The type is compared without regard to
// case, since both ".MSG" and ".msg" names are in use; other files stay behind.
void CarryMail(const Station& from, Station& to) {
  for (const std::string& name : ListMail(from.mail)) {
    std::string type = name.size() > 4 ? name.substr(name.size() - 4) : "";
    for (char& ch : type) ch = static_cast<char>(std::toupper(ch));
    if (type == ".MSG") {
      WriteFile(to.mail + "/" + name, ReadFile(from.mail + "/" + name));
    }
  }
}

// A counter already there is left alone, so only the first call for a mail directory has an
// effect.
void SetCodeCounter(const Station& st, unsigned code) {
  const std::string path = st.mail + "/.kivra_send_codes";
  if (FileExists(path)) return;
  char text[16];
  std::snprintf(text, sizeof text, "%04u\n", code);
  WriteFile(path, text);
}

// The size is read from the message on disk. A missing message gives a text of its own, so that a
// failed comparison names it.
std::string SentLine(const Station& st, int number, const std::string& part) {
  std::string name = std::to_string(number) + ".msg";
  struct stat s;
  if (::stat((st.mail + "/" + name).c_str(), &s) != 0) {
    return "(no message " + name + ")\n";
  }
  return "C:\\FD\\MAIL\\" + name + "  " + part + "  " +
         std::to_string(s.st_size) + " bytes\n";
}

// Splits a log into lines that fit the pattern and lines that do not. Of a good line the mark and
// the text (groups 1 and 8) are kept together and the process number (group 7) apart; the time is
// checked for form and dropped, so tests need not know the clock. Bytes after the last line end
// are reported as a problem and not parsed.
Logged ReadLog(const std::string& path) {
  static const std::regex line(
      "([+! ]) ([0-3][0-9]) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9]) \\[kivra ([0-9]+)\\] "
      "(.*)");
  Logged log;
  std::string all = ReadFile(path);
  if (!all.empty() && all.back() != '\n') {
    log.problems.push_back("no line end: " + all.substr(all.rfind('\n') + 1));
  }
  for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos;
       at = end + 1) {
    std::string l = all.substr(at, end - at);
    std::smatch m;
    if (!std::regex_match(l, m, line)) {
      log.problems.push_back(l);
      continue;
    }
    log.lines.push_back(m[1].str() + " " + m[8].str());
    log.pids.push_back(m[7].str());
  }
  return log;
}

// The name goes to the shell as it is, so it must be a plain command name.
bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A single quote cannot stand within single quotes, so the quoted text is closed, an escaped quote
// added and the text reopened: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Returns the status as system() gives it: 0 is success, but an exit code of 1 comes back as 256.
// The redirections bind to the last command of `cmd` only.
int Sh(const std::string& cmd, const std::string& log) {
  return std::system(
      (cmd + " >" + ShellQuote(log) + " 2>&1 </dev/null").c_str());
}

RunResult Station::Run(const std::vector<std::string>& args, long fsize_limit) {
  return RunBinary(KivraBinary(), work, args, env, fsize_limit);
}

namespace {

// Whether others than the owner may run `path`: the file and every
// directory on the way open to them.
bool OthersCanRun(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0 || !(s.st_mode & S_IXOTH)) return false;
  // Starting the search at 1 passes over the root; for "/a/b/c" the directories looked at are "/a"
  // and "/a/b".
  for (std::size_t at = path.find('/', 1); at != std::string::npos;
       at = path.find('/', at + 1)) {
    if (::stat(path.substr(0, at).c_str(), &s) != 0 || !(s.st_mode & S_IXOTH)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string ReachableProgram(const std::string& binary) {
  if (::geteuid() != 0 || OthersCanRun(binary)) return binary;
  // One directory for the whole test program, removed as it ends.
  static TempDir dir;
  static std::map<std::string, std::string> copies;
  auto known = copies.find(binary);
  if (known != copies.end()) return known->second;
  ::chmod(dir.path().c_str(), 0755);
  std::string copy = dir.path() + "/" + binary.substr(binary.rfind('/') + 1);
  WriteFile(copy, ReadFile(binary));
  ::chmod(copy.c_str(), 0755);
  // The temporary directory may itself lie below one closed to others. The empty string is
  // remembered like a copy, and WhyNotAsUser makes a reason to skip of it.
  if (!OthersCanRun(copy)) copy.clear();
  return copies[binary] = copy;
}

// Empty means that it can be done. Without root there is nothing to switch, as the tests already
// run under an ordinary account.
std::string WhyNotAsUser() {
  if (::geteuid() != 0) return "";
  if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
    return "setpriv is not installed";
  }
  if (ReachableProgram(KivraBinary()).empty()) {
    return std::string("the account nobody can reach neither ") +
           KivraBinary() + " nor a copy of it in the temporary directory";
  }
  return "";
}

bool CanRunAsUser() { return WhyNotAsUser().empty(); }

RunResult RunTestAsUser(const std::string& full_name) {
  std::string filter = "--gtest_filter=" + full_name;
  char self[4096];
  // readlink() adds no NUL, so the length it returns is what ends the name.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return RunResult{-1, "", "cannot find the test program"};
  std::string binary(self, static_cast<std::size_t>(n));
  return RunBinaryAsUser(binary, "/", {filter}, {{"TMPDIR", "/tmp"}});
}

// The directory comes first, since its entries can be reached only once it is open. Links are
// passed over because chmod() would change their targets. Files end up 0666, so programs among
// them lose their execute bits.
void OpenUp(const std::string& dir) {
  ::chmod(dir.c_str(), 0777);
  for (const std::string& n : ListDir(dir)) {
    std::string p = dir + "/" + n;
    struct stat s;
    if (::lstat(p.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      OpenUp(p);
    } else if (!S_ISLNK(s.st_mode)) {
      ::chmod(p.c_str(), 0666);
    }
  }
}

RunResult RunBinaryAsUser(const std::string& binary, const std::string& cwd,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env) {
  if (::geteuid() != 0) return RunBinary(binary, cwd, args, env);
  // setpriv changes the ids and then becomes the program by exec, so the process number and exit
  // status are the program's own. Clearing the groups matters because root's extra groups could
  // still open files to it.
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534",
                                  "--clear-groups", ReachableProgram(binary)};
  all.insert(all.end(), args.begin(), args.end());
  return RunBinary("/usr/bin/setpriv", cwd, all, env);
}

RunResult Station::RunAsUser(const std::vector<std::string>& args) {
  return RunAsUser(KivraBinary(), args);
}

// mkdtemp() makes the root 0700; without the chmod() the other account could not reach anything
// below it.
RunResult Station::RunAsUser(const std::string& binary,
                             const std::vector<std::string>& args) {
  ::chmod(root().c_str(), 0755);
  return RunBinaryAsUser(binary, work, args, env);
}

// Skips the 190 bytes of header and takes the text from the first "table" up to the end marker,
// without the marker. The begin marker only has to be present; nothing between it and "table" is
// taken.
std::optional<std::string> CutAsReceived(const std::string& message) {
  constexpr std::string_view kBegin = "*** TARVEX BEGIN";
  constexpr std::string_view kEnd = "*** TARVEX END";
  if (message.size() <= 190) return std::nullopt;
  std::string text = message.substr(190);
  std::size_t start = text.find("table");
  std::size_t stop = text.find(kEnd);
  if (text.find(kBegin) == std::string::npos || start == std::string::npos ||
      stop == std::string::npos || stop < start) {
    return std::nullopt;
  }
  return text.substr(start, stop - start);
}

std::string CutText(const std::string& message) {
  return CutAsReceived(message).value_or("<not cut>");
}

RunResult Station::RunInProcess(const std::vector<std::string>& args) {
  RunResult r;
  // `r` is declared before the host, which is given pointers to its strings, so they outlive it.
  platform::Host host(Captured(work, &r.out, &r.err, env));
  std::vector<std::string> argv = {"kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  r.exit_code = run::Run(host, argv);
  return r;
}

// The reader threads write `out` and `err`, so these may be read only after the joins in Wait. A
// std::thread destroyed while joinable ends the whole program, so every spawned child has to be
// waited for.
struct Capture {
  std::string out, err;
  std::thread out_reader, err_reader;
};

namespace {

// Reads until the end of the pipe, which comes only when every copy of its write end is closed; a
// process the child leaves behind with its output open holds this up.
void Drain(int fd, std::string* into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    into->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

Child Spawn(const std::string& binary, const std::string& cwd,
            const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env, long fsize_limit) {
  SpawnOptions o;
  o.fsize_limit = fsize_limit;
  return Spawn(binary, cwd, args, env, o);
}

Child Spawn(const std::string& binary, const std::string& cwd,
            const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env,
            const SpawnOptions& options) {
  long fsize_limit = options.fsize_limit;
  Child c;
  c.capture = std::make_shared<Capture>();
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  if (!env.count("PATH")) envs.push_back("PATH=/usr/bin:/bin");
  // The pointers are taken once the strings are complete, because a growing vector would move
  // them. All of it is done before fork(): other threads may hold the allocator's lock at that
  // moment, so the child must not allocate.
  std::vector<char*> envp, argv;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec keeps these ends out of other programs started meanwhile, where a stray write
  // end would keep a reader from seeing the end. The copies dup2() makes on 0 to 2 do not carry
  // the flag.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  int gone[2] = {-1, -1};
  // A pipe whose read end is closed at once: the child's first write to it raises SIGPIPE, which
  // is set to its default action below.
  if (options.stdout_reader_gone) {
    if (::pipe2(gone, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    ::close(gone[0]);
  }
  c.pid = ::fork();
  if (c.pid < 0) throw std::runtime_error("fork");
  if (c.pid == 0) {
    // From here to execve() the child makes only system calls. A failed step exits with 127, as a
    // shell does for a command it cannot run.
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(cwd.c_str()) != 0) _exit(127);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Comes after the pipe was put on 1 and replaces it, so the captured output stays empty and
    // the text goes to the file.
    if (!options.stdout_path.empty()) {
      int f = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                     0644);
      if (f < 0) _exit(127);
      ::dup2(f, 1);
    }
    if (options.stdout_reader_gone) ::dup2(gone[1], 1);
    if (!options.stderr_path.empty()) {
      int f = ::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                     0644);
      if (f < 0) _exit(127);
      ::dup2(f, 2);
    }
    // A negative limit means none, while 0 lets no file grow at all. A write past the limit raises
    // SIGXFSZ, or fails with EFBIG where that signal is ignored.
    if (fsize_limit >= 0) {
      struct rlimit rl = {static_cast<rlim_t>(fsize_limit),
                          static_cast<rlim_t>(fsize_limit)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ::signal(SIGINT, options.ignore_sigint ? SIG_IGN : SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the readers would never see the end of the pipes
  // and Wait would hang in its joins.
  if (gone[1] >= 0) ::close(gone[1]);
  ::close(out[1]);
  ::close(err[1]);
  // The threads write into the Capture on the heap, whose address stays the same when the Child is
  // returned or copied.
  Capture* cap = c.capture.get();
  cap->out_reader = std::thread(Drain, out[0], &cap->out);
  cap->err_reader = std::thread(Drain, err[0], &cap->err);
  return c;
}

// Call it once for each child, since the threads can be joined only once. They read while the
// child runs, so output larger than a pipe holds cannot block it before it exits.
RunResult Wait(const Child& child) {
  RunResult r;
  int status = 0;
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: a child ended by SIGKILL, signal 9, gives 137.
    r.exit_code = 128 + WTERMSIG(status);
  }
  child.capture->out_reader.join();
  child.capture->err_reader.join();
  r.out = child.capture->out;
  r.err = child.capture->err;
  return r;
}

RunResult RunBinary(const std::string& binary, const std::string& cwd,
                    const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    long fsize_limit) {
  return Wait(Spawn(binary, cwd, args, env, fsize_limit));
}

}  // namespace kivra::testing
