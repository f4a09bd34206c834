// Helpers shared by the tests: temporary trees, setup files and messages as
// the mailer writes them, the sending side of the transfer format, and
// runners for the program in-process and as the built binary.
#ifndef KIVRA_TESTS_TEST_SUPPORT_H_
#define KIVRA_TESTS_TEST_SUPPORT_H_

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace kivra::testing {

/// The banner every run starts with.
extern const std::string kBanner;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);  // any entry, links not followed
void MakeDirs(const std::string& path);
/// The names in a directory, sorted; "." and ".." left out.
std::vector<std::string> ListDir(const std::string& path);
/// Each file of a directory by name, with its bytes.
std::map<std::string, std::string> DirContents(const std::string& dir);
/// ListDir of a netmail directory without kivra-send's counter of part-name
/// codes and kivra's holding directory: the messages a mailer sees, and
/// anything else a call left there.
std::vector<std::string> ListMail(const std::string& path);
std::string RandomBytes(std::size_t size, std::uint32_t seed);
/// True when `s` ends in `tail`.
bool EndsWith(const std::string& s, const std::string& tail);

/// Console and standard error into strings, an empty environment unless
/// `env` is given, relative paths from `cwd`.
platform::HostOptions Captured(const std::string& cwd, std::string* console,
                               std::string* diag = nullptr,
                               std::map<std::string, std::string> env = {});

struct SetupFields {
  std::string system_path;
  std::string mail_path;
  std::string infile_path;
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  /// AKA entries 1 on: zone, net, node, point.
  std::vector<std::array<std::uint16_t, 4>> more_akas;
  std::string name;
  std::size_t size = 14699;  // the file is cut to this many bytes
};
std::string MakeSetup(const SetupFields& f);
/// A station whose mailer is in C:\FD: netmail C:\FD\MAIL, inbound files
/// C:\FD\FILES, own address 1:100/1, operator "Sam Sysop".
SetupFields StationSetup();

struct MsgFields {
  std::string from = "Far Away Sysop";
  std::string to = "Sysop";
  std::string subject;
  std::int16_t orig_net = 100;
  std::int16_t orig_node = 7;
  std::int16_t dest_net = 0;  // 0/0: a header that does not say
  std::int16_t dest_node = 0;
  std::string date = "20 Dec 26  10:00:00";
  std::string body;
};
std::string MakeMsg(const MsgFields& f);

/// One data line for up to 58 bytes; the value 0 as `zero` (space or '`').
std::string EncodeLine(const std::string& bytes, char zero = '`');

/// The part texts that send `data` as file `name`: table lines, header,
/// `lines_per_part` data lines each, "include" or "end". Lines end in `eol`.
/// With a `stem` the "include" line names the next part file, STEM.UUB and
/// so on, as the sender writes it; without, it names nothing.
std::vector<std::string> EncodeParts(const std::string& data,
                                     const std::string& name,
                                     std::size_t lines_per_part,
                                     const std::string& eol = "\r\n",
                                     const std::string& stem = "");
/// The part texts of EncodeParts around data lines some encoder wrote, the
/// last of them the line of length 0.
std::vector<std::string> PartsOfLines(const std::vector<std::string>& lines,
                                      const std::string& name,
                                      std::size_t lines_per_part,
                                      const std::string& eol = "\r\n",
                                      const std::string& stem = "");
std::string TableLines(const std::string& eol = "\r\n");

/// A message text that carries `part` between the markers.
std::string TransferBody(const std::string& part);

/// A transfer message from a stranger: subject "TARVEX v1 " + part name,
/// the text TransferBody(part).
MsgFields Transfer(const std::string& part_name, const std::string& part);

/// A message by the name of its file in the netmail directory.
struct NamedMsg {
  std::string name;
  MsgFields msg;
};
/// Transfer messages N.MSG from `first` on that carry each part, subject
/// "TARVEX v1 " + stem + ".UU" + letter.
std::vector<NamedMsg> PartMessages(const std::vector<std::string>& parts,
                                   const std::string& stem, int first = 1);

/// `text` with every `@name` of `paths` replaced by its path, for expected
/// standard-error lines that name the station's directories.
/// The name of the list of deletions for a netmail directory.
std::string JournalName(const std::string& netmail_dir);

std::string WithPaths(std::string text,
                      const std::map<std::string, std::string>& paths);

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

/// A station in a temporary tree: root/c is drive C:, the mailer in C:\FD
/// with netmail in C:\FD\MAIL and inbound files in C:\FD\FILES, and the
/// program run in root/work. FD is the host path of C:\FD.
class Station {
 public:
  Station();
  std::string root() const { return dir_.path(); }
  std::string fd, mail, files, work;
  std::map<std::string, std::string> env;
  SetupFields setup;

  void WriteSetup();
  /// "@fd", "@mail", "@files" and "@work" with their host paths, for
  /// WithPaths.
  std::map<std::string, std::string> Paths() const;
  void AddMsg(const std::string& name, const MsgFields& f);
  /// Puts each part into a transfer message named N.MSG from `first` on,
  /// subject "TARVEX v1 " + stem + ".UU" + letter.
  void SendParts(const std::vector<std::string>& parts, const std::string& stem,
                 int first = 1);
  /// Node 7 of the same net, operator "Ada Point": the station that a
  /// sender's messages to 1:100/7 are for.
  void MakeReceiver();

  /// Runs the built binary in `work`.
  RunResult Run(const std::vector<std::string>& args, long fsize_limit = -1);
  /// Runs the built binary in `work` as an ordinary user (through setpriv
  /// when the tests run as root), so that permissions hold. The whole tree
  /// is opened up to that user first.
  RunResult RunAsUser(const std::vector<std::string>& args);
  /// The same for another built program.
  RunResult RunAsUser(const std::string& binary,
                      const std::vector<std::string>& args);
  /// Runs the program's code in this process, in `work`.
  RunResult RunInProcess(const std::vector<std::string>& args);

 private:
  TempDir dir_;
};

/// Sets kivra-send's counter of part-name codes in the station's netmail
/// directory to `code`, unless it has one: a station's first call starts
/// at a code drawn at random, which a test that names the parts fixes so.
void SetCodeCounter(const Station& st, unsigned code = 0);

/// Runs `binary` with `args` in `cwd` and exactly the environment `env`
/// (plus PATH); with `fsize_limit` >= 0 files may not grow beyond it.
RunResult RunBinary(const std::string& binary, const std::string& cwd,
                    const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env,
                    long fsize_limit = -1);

/// Starts `binary` like RunBinary without waiting; Wait collects it.
/// Its output is read through pipes, so a file-size limit does not touch it.
struct Capture;
struct Child {
  pid_t pid = -1;
  std::shared_ptr<Capture> capture;
};
struct SpawnOptions {
  long fsize_limit = -1;            // files may not grow beyond it when >= 0
  bool ignore_sigint = false;       // started as under "trap '' INT"
  std::string stdout_path;          // standard output into this file instead
  bool stdout_reader_gone = false;  // into a pipe whose reader has closed
  std::string stderr_path;          // standard error into this file instead
};
Child Spawn(const std::string& binary, const std::string& cwd,
            const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env,
            const SpawnOptions& options);
Child Spawn(const std::string& binary, const std::string& cwd,
            const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env,
            long fsize_limit = -1);
RunResult Wait(const Child& child);

/// RunBinary as an ordinary user: through setpriv (as nobody) when the tests
/// run as root, so that permissions hold; `binary` as ReachableProgram
/// gives it.
RunResult RunBinaryAsUser(const std::string& binary, const std::string& cwd,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env);

/// The part text a receiver cuts out of a whole message file without /C:
/// from the first "table" of its text to the end marker, when the begin
/// marker is there too; written here apart from the program, as a check.
std::optional<std::string> CutAsReceived(const std::string& message);

/// What a receiver cuts, or "<not cut>" where it cuts nothing: a text no
/// part file holds, so that a comparison with one fails.
std::string CutText(const std::string& message);

/// Copies the messages (*.MSG, any case) of one station's netmail directory
/// into the other's, as a mail session would.
void CarryMail(const Station& from, Station& to);

/// kivra-send's console line for message `number` of the station, with the
/// size it has on disk.
std::string SentLine(const Station& st, int number, const std::string& part);

/// The lines of a run log with their time and process id taken out, each
/// checked against the form "M DD Mon HH:MM:SS [kivra PID] TEXT".
struct Logged {
  std::vector<std::string> lines;     // mark, a space, the text
  std::vector<std::string> pids;      // of each line
  std::vector<std::string> problems;  // lines not of the form; a last line
                                      // without its end
};
Logged ReadLog(const std::string& path);

/// True when `tool` is found on PATH.
bool HaveTool(const std::string& tool);
/// `s` in single quotes for sh.
std::string ShellQuote(const std::string& s);
/// Runs a shell command with no input, its output into `log`; its status.
int Sh(const std::string& cmd, const std::string& log = "/dev/null");

/// The built program.
const char* KivraBinary();

/// True when the tests can run the program as another user where they run
/// as root (setpriv is there, and the programs can be put where that user
/// reaches them).
bool CanRunAsUser();
/// Why they cannot, for the test's skip; "" when they can.
std::string WhyNotAsUser();
/// For a test of what the permission bits refuse, which root passes: runs
/// the test of that full name ("Suite.Test/Param") again, alone, in this
/// test program as the ordinary user of RunBinaryAsUser, and gives what
/// that run printed. The caller runs the test itself instead where it is
/// not root, and skips it where CanRunAsUser says no.
RunResult RunTestAsUser(const std::string& full_name);
/// `binary` where the ordinary user of RunBinaryAsUser can run it: itself
/// when it can (or the tests do not run as root), else a copy under the
/// same name in a directory open to everyone, made once a test program (a
/// build in root's 0700 home is out of that user's reach). "" when there is
/// no such place.
std::string ReachableProgram(const std::string& binary);

/// Gives everyone every access to a tree, so that an ordinary user can work
/// in it; single entries are then closed by the test.
void OpenUp(const std::string& dir);

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_TEST_SUPPORT_H_
