// The whole chain over binkp with real software only: two stations on the
// loopback address, each made from the Linux station of examples/ (its
// setup commands, binkd and crashmail configurations) with its own binkd
// daemon on a free port. kivra-send writes into one station's netmail,
// crashmail packs it into binkd's outbound, binkd carries the packet, and
// the other station's binkd tosses it and runs kivra-after-mail through its
// exec line. Each station is the README's layout under a scratch root
// (etc/binkd, var/spool/ftn, var/log/binkd, usr/bin), run by an ordinary
// account as Debian's binkd runs as ftn: the account owns the spool and the
// log directory, and may not write into etc. Skipped, naming the program,
// where binkd or crashmail is missing. With KIVRA_STATION_EXAMPLES and
// KIVRA_PROGRAM_DIR it runs on the station and the programs a package
// installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace kivra::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every wait of this test ends after this long.
constexpr auto kBound = std::chrono::seconds(60);

std::string Dir(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// The package check runs the chain on what the package installed: the
// example station from its documentation and the programs in /usr/bin,
// the after-mail script among them.
std::string Installed(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The Linux station's files.
std::string Examples() {
  std::string dir = Installed("KIVRA_STATION_EXAMPLES");
  return dir.empty() ? std::string(KIVRA_SOURCE_DIR) + "/examples/linux-station"
                     : dir;
}

// Where the programs are: kivra, kivra-send and kivra-setup side by side.
std::string BuildDir() {
  std::string dir = Installed("KIVRA_PROGRAM_DIR");
  return dir.empty() ? Dir(KivraBinary()) : dir;
}

// The program's path where it is installed, "" where it is not: on PATH,
// or in /usr/sbin and /sbin, where binkd lives and a user's PATH may not
// look.
std::string Find(const std::string& tool) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t colon = std::min(dirs.find(':', at), dirs.size());
    std::string dir = dirs.substr(at, colon - at);
    at = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    std::string path = dir + "/" + tool;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// kivra.service: the tree's, or the one installed beside the programs
// (PREFIX/lib/systemd/system for PREFIX/bin).
std::string ServiceFile() {
  std::string programs = Installed("KIVRA_PROGRAM_DIR");
  return programs.empty() ? std::string(KIVRA_SOURCE_DIR) +
                                "/examples/systemd/kivra.service.in"
                          : Dir(programs) + "/lib/systemd/system/kivra.service";
}

// Why the stations cannot run here; "" when they can.
std::string Missing() {
  for (const char* tool : {"binkd", "crashmail"}) {
    if (Find(tool).empty()) return std::string(tool) + " is not installed";
  }
  if (::geteuid() == 0 && Find("setpriv").empty()) {
    return "setpriv is not installed (the stations run as nobody)";
  }
  return "";
}

// The station's account: Debian's ftn is nobody here where the test runs as
// root, and the test's own account where it does not.
constexpr uid_t kAccount = 65534;
bool AsRoot() { return ::geteuid() == 0; }

// Gives a tree to the station's account.
void GiveToAccount(const std::string& path) {
  if (!AsRoot()) return;
  ::lchown(path.c_str(), kAccount, kAccount);
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return;
  for (const std::string& name : ListDir(path)) {
    GiveToAccount(path + "/" + name);
  }
}

// `binary` with `args` in `cwd` as the station's account.
std::pair<std::string, std::vector<std::string>> AsAccount(
    const std::string& binary, const std::vector<std::string>& args) {
  if (!AsRoot()) return {binary, args};
  std::vector<std::string> all = {"--reuid=65534", "--regid=65534",
                                  "--clear-groups", binary};
  all.insert(all.end(), args.begin(), args.end());
  return {Find("setpriv"), all};
}

// A port of 127.0.0.1 that no one listens on now.
int FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

std::string Replace(std::string text, const std::string& from,
                    const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Waits until `done` holds; false when the bound passed first.
bool WaitFor(const std::function<bool()>& done) {
  for (auto end = Clock::now() + kBound; Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

struct Identity {
  std::string address, sysop;
};
const Identity kSam = {"2:203/1", "Sam Sysop"};
const Identity kAda = {"2:203/14", "Ada Point"};

// One station: the example's files with its own root directory, address,
// operator and ports, its SETUP.FD made by the example's commands, and
// its binkd running.
class Station {
 public:
  Station(const Identity& self, const Identity& link, int port, int link_port)
      : self_(self), link_(link), root_(dir_.path()) {
    ::chmod(root_.c_str(), 0755);
    for (const std::string& dir :
         {etc(), spool(), logs(), bin(), root_ + "/tmp", root_ + "/send"}) {
      MakeDirs(dir);
    }
    // The programs where the package puts them, so that the account
    // reaches them wherever the build is; kivra-after-mail as it is
    // installed, naming this directory as the one kivra is in.
    for (const char* program : {"kivra", "kivra-send", "kivra-setup"}) {
      WriteFile(bin() + "/" + program, ReadFile(BuildDir() + "/" + program));
      ::chmod((bin() + "/" + program).c_str(), 0755);
    }
    std::string script = ReadFile(Installed("KIVRA_PROGRAM_DIR").empty()
                                      ? std::string(KIVRA_SOURCE_DIR) +
                                            "/examples/kivra-after-mail.sh"
                                      : BuildDir() + "/kivra-after-mail");
    std::size_t named = script.find("\nbindir='");
    EXPECT_NE(named, npos) << "kivra-after-mail names no bindir";
    if (named != npos) {
      named += 9;
      script.replace(named, script.find('\'', named) - named, bin());
    }
    WriteFile(bin() + "/kivra-after-mail", script);
    ::chmod((bin() + "/kivra-after-mail").c_str(), 0755);
    // binkd's PATH under systemd, with the scratch usr/bin first.
    path_ =
        bin() + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

    // As Debian's binkd package leaves them: the spool and the log
    // directory the account's, binkd's configuration root's.
    GiveToAccount(spool());
    GiveToAccount(logs());
    std::string binkd = Adapt(ReadFile(Examples() + "/binkd.cfg"));
    binkd = Replace(binkd, "ada.example.org:24554",
                    "127.0.0.1:" + std::to_string(link_port));
    // Only on the loopback address, and quick to call and to look again.
    binkd = Replace(binkd, "iport 24554\n",
                    "iport " + std::to_string(port) +
                        "\nlisten 127.0.0.1\ncall-delay 1\nrescan-delay 1\n");
    WriteFile(etc() + "/binkd.cfg", binkd);
    // Where not even the account may write, as /etc is for ftn (where the
    // test is not root, the test's own account owns it, hence the mode).
    ::chmod(etc().c_str(), 0555);
    ::chmod((root_ + "/etc").c_str(), 0555);

    // The README's steps: the setup made by the account, then crashmail's
    // settings copied into the station by the account.
    WriteFile(root_ + "/tmp/make-setup.sh",
              Adapt(ReadFile(Examples() + "/make-setup.sh")));
    RunResult made = Sh({"/bin/sh", root_ + "/tmp/make-setup.sh"});
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("Operator       " + self.sysop + "\n"),
              std::string::npos)
        << made.out;
    WriteFile(root_ + "/tmp/crashmail.prefs",
              Adapt(ReadFile(Examples() + "/crashmail.prefs")));
    RunResult copied = Sh({"/bin/cp", root_ + "/tmp/crashmail.prefs", prefs()});
    EXPECT_EQ(copied.exit_code, 0) << copied.err;
  }

  ~Station() { Stop(); }

  // Starts binkd and waits until it listens.
  void Start() {
    SpawnOptions o;
    o.stdout_path = root_ + "/binkd.out";
    o.stderr_path = root_ + "/binkd.err";
    auto [binary, args] = AsAccount(Find("binkd"), {etc() + "/binkd.cfg"});
    binkd_ =
        Spawn(binary, root_, args, {{"PATH", path_}, {"HOME", spool()}}, o);
    ASSERT_TRUE(WaitFor([this] { return Log().find("listen on") != npos; }))
        << Log();
  }

  // Stops binkd by its pid: SIGTERM, then SIGKILL when it does not end in
  // time.
  void Stop() {
    if (binkd_.pid <= 0) return;
    ::kill(binkd_.pid, SIGTERM);
    int status = 0;
    auto end = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(binkd_.pid, &status, WNOHANG) == 0) {
      if (Clock::now() > end) {
        ::kill(binkd_.pid, SIGKILL);
        ::waitpid(binkd_.pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Wait(binkd_);  // only joins the readers now
    binkd_.pid = -1;
  }

  // kivra-send in a directory of the sender's; the files are there.
  void Send(const std::string& to, const std::vector<std::string>& files) {
    std::vector<std::string> cmd = {"kivra-send", "--to", to};
    cmd.insert(cmd.end(), files.begin(), files.end());
    RunResult r = Sh(cmd);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // crashmail packs the netmail into binkd's outbound.
  void Scan() {
    RunResult r = Sh({"crashmail", "SETTINGS", prefs(), "SCAN"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_NE(ListDir(outbound()), std::vector<std::string>{});
  }

  std::string Log() { return ReadFile(logs() + "/binkd"); }
  // The commands binkd has run after its sessions.
  int Execs() { return Count(Log(), "] rc="); }
  // The exit status binkd logged for the last of them, as "rc=N".
  std::string LastExec() {
    std::string log = Log();
    std::size_t at = log.rfind("] rc=");
    if (at == npos) return "";
    return log.substr(at + 2, log.find('\n', at) - at - 2);
  }

  const std::string& root() const { return root_; }
  std::string etc() const { return root_ + "/etc/binkd"; }
  std::string spool() const { return root_ + "/var/spool/ftn"; }
  std::string logs() const { return root_ + "/var/log/binkd"; }
  std::string bin() const { return root_ + "/usr/bin"; }
  std::string prefs() const { return spool() + "/crashmail/crashmail.prefs"; }
  std::string files() const { return spool() + "/files"; }
  std::string netmail() const { return spool() + "/netmail"; }
  std::string work() const { return spool() + "/kivra-work"; }
  std::string outbound() const { return spool() + "/outb"; }
  std::string kivra_log() const { return logs() + "/kivra.log"; }
  std::string send_dir() const { return root_ + "/send"; }

  // The example's text made this station's: its directories, address and
  // operator, and the link's.
  std::string Adapt(std::string text) const {
    text = Replace(text, kAda.address, "\x01LINK\x01");
    text = Replace(text, kSam.address, "\x01SELF\x01");
    text = Replace(text, "\x01SELF\x01", self_.address);
    text = Replace(text, "\x01LINK\x01", link_.address);
    text = Replace(text, kSam.sysop, self_.sysop);
    text = Replace(text, "/var/spool/ftn", spool());
    text = Replace(text, "/var/log/binkd", logs());
    text = Replace(text, "/etc/binkd", etc());
    return Replace(text, "/usr/bin/", bin() + "/");
  }

  // A command as the account, with binkd's PATH, its HOME and the
  // station's FD, in the sender's directory.
  RunResult Sh(const std::vector<std::string>& cmd) {
    return Exact(cmd,
                 {{"PATH", path_}, {"HOME", spool()}, {"FD", spool() + "/fd"}});
  }

  // A command as the account with exactly the environment `env`.
  RunResult Exact(const std::vector<std::string>& cmd,
                  const std::map<std::string, std::string>& env) {
    std::vector<std::string> rest(cmd.begin() + 1, cmd.end());
    std::string binary = cmd[0].find('/') == npos ? Find(cmd[0]) : cmd[0];
    if (cmd[0].find('/') == npos && FileExists(bin() + "/" + cmd[0])) {
      binary = bin() + "/" + cmd[0];
    }
    auto [run, args] = AsAccount(binary, rest);
    return RunBinary(run, send_dir(), args, env);
  }

  // binkd's PATH: the one systemd gives its services.
  const std::string& path() const { return path_; }

 private:
  static constexpr std::size_t npos = std::string::npos;

  Identity self_, link_;
  TempDir dir_;
  std::string root_, path_;
  Child binkd_;
};

// A transfer message from a stranger that waits in a station's netmail
// directory for another system (2:203/99), as a hub's tosser leaves mail
// in transit.
std::string TransitMessage() {
  MsgFields f = Transfer(
      "TRANSIT.UUA", EncodeParts(RandomBytes(2000, 9), "TRANSIT.BIN", 100)[0]);
  f.to = "Third Sysop";
  f.dest_net = 203;
  f.dest_node = 99;
  return MakeMsg(f);
}

// What one call of kivra-send sends: names and contents.
using Round = std::vector<std::pair<std::string, std::string>>;

struct Chain : ::testing::Test {
  void SetUp() override {
    if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
    // binkd's own children may outlive it for a moment; as their
    // subreaper the test collects them too, so that none is left behind.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int pa = FreePort(), pb = FreePort();
    while (pb == pa) pb = FreePort();
    sam = std::make_unique<Station>(kSam, kAda, pa, pb);
    ada = std::make_unique<Station>(kAda, kSam, pb, pa);
    sam->Start();
    ada->Start();
  }

  void TearDown() override {
    sam.reset();
    ada.reset();
    // What binkd left: collected as it ends, for a bounded time.
    for (auto end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end;) {
      pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
      if (pid < 0) break;  // no child left
      if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // `from` sends each round of files to `to` over binkp; every file must
  // arrive whole, the mail in transit at `to` must stay as it was, and the
  // netmail and work directories of `to` must keep nothing of the sets.
  void Carry(Station& from, const Identity& to_id, Station& to,
             const std::vector<Round>& rounds) {
    std::string transit = TransitMessage();
    WriteFile(to.netmail() + "/20.msg", transit);
    GiveToAccount(to.netmail() + "/20.msg");  // as the tosser leaves it
    std::vector<std::string> mail_before = ListMail(to.netmail());
    for (const Round& round : rounds) {
      std::vector<std::string> names;
      for (const auto& [name, data] : round) {
        WriteFile(from.send_dir() + "/" + name, data);
        names.push_back(name);
      }
      int execs = to.Execs();
      from.Send(to_id.address, names);
      from.Scan();
      ASSERT_TRUE(WaitFor([&] { return to.Execs() > execs; }))
          << "no session with packets reached the other station:\n"
          << from.Log() << to.Log();
      EXPECT_EQ(to.LastExec(), "rc=0") << to.Log();
      EXPECT_EQ(ListDir(from.outbound()), std::vector<std::string>{});
      std::string log = ReadFile(to.kivra_log());
      for (const auto& [name, data] : round) {
        EXPECT_TRUE(ReadFile(to.files() + "/" + name) == data) << name;
        EXPECT_NE(log.find("] built " + to.files() + "/" + name + ", " +
                           std::to_string(data.size()) + " bytes, from "),
                  std::string::npos)
            << log;
      }
    }
    EXPECT_EQ(ListMail(to.netmail()), mail_before);
    EXPECT_TRUE(ReadFile(to.netmail() + "/20.msg") == transit);
    EXPECT_FALSE(FileExists(to.files() + "/TRANSIT.BIN"));
    // No part file stays, and the log is beside binkd's.
    EXPECT_EQ(ListDir(to.work()), std::vector<std::string>{});
    ::unlink((to.netmail() + "/20.msg").c_str());
  }

  std::unique_ptr<Station> sam, ada;
};

// The largest file that fits into a set, then four files in one call.
std::vector<Round> Rounds(std::uint32_t seed) {
  return {
      {{"largest.bin", RandomBytes(563940, seed)}},
      {{"empty", ""},
       {"line.txt", RandomBytes(45, seed + 1)},
       {"table.dat", RandomBytes(30000, seed + 2)},
       {"Notes 2.txt", RandomBytes(100000, seed + 3)}},
  };
}

TEST_F(Chain, FilesGoBothWaysOverBinkp) {
  Carry(*sam, kAda, *ada, Rounds(70));
  Carry(*ada, kSam, *sam, Rounds(80));
}

// A file of ten megabytes goes as volumes with one kivra-send call, and the
// station at the other end joins it whole with one /K run.
TEST_F(Chain, TenMegabytesInOneCall) {
  Carry(*sam, kAda, *ada, {{{"photos.tar", RandomBytes(10 << 20, 90)}}});
}

// The command of binkd.cfg's exec line, as binkd gives it to the shell.
std::string ExecCommand(const std::string& cfg) {
  std::size_t at = cfg.find("\nexec \"");
  if (at == std::string::npos) return "";
  at += 7;
  return cfg.substr(at, cfg.find('"', at) - at);
}

// What follows the five time fields of the crontab's one line.
std::string CronCommand(const std::string& crontab) {
  std::istringstream lines(crontab);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string field, rest;
    for (int i = 0; i < 5; ++i) words >> field;
    std::getline(words >> std::ws, rest);
    return rest;
  }
  return "";
}

// The unit's User=, Environment= entries and ExecStart=, installed in
// /usr/bin.
struct Service {
  std::string user, exec;
  std::map<std::string, std::string> env;
};
Service ReadService(const std::string& unit) {
  Service s;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    auto value = [&](const std::string& key) -> std::optional<std::string> {
      if (line.compare(0, key.size(), key) != 0) return std::nullopt;
      return line.substr(key.size());
    };
    if (auto v = value("User=")) s.user = *v;
    if (auto v = value("ExecStart="))
      s.exec = Replace(*v, "@KIVRA_BINDIR@", "/usr/bin");
    if (auto v = value("Environment=")) {
      std::istringstream words(*v);
      for (std::string w; words >> w;) {
        s.env[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
      }
    }
  }
  return s;
}

// binkd's exec line, kivra.service (which the timer starts) and the crontab
// line, each as the account and with the environment it would have, run
// kivra in one work directory with one log; and the exec line ends with the
// worse of crashmail's and kivra's statuses.
TEST(LinuxStation, EveryWayOfStartingARunKeepsOneWorkDirectoryAndOneLog) {
  if (std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  Station st(kSam, kAda, 0, 0);  // its binkd is not started
  // The first of two parts: its part file stays in the work directory.
  WriteFile(st.netmail() + "/2.msg",
            MakeMsg(Transfer("HALF.UUA", EncodeParts(RandomBytes(20000, 5),
                                                     "HALF.BIN", 2)[0])));
  GiveToAccount(st.netmail() + "/2.msg");  // as the tosser leaves it
  std::string exec = ExecCommand(ReadFile(st.etc() + "/binkd.cfg"));
  ASSERT_NE(exec, "");
  Service unit = ReadService(ReadFile(ServiceFile()));
  EXPECT_EQ(unit.user, "ftn");
  std::map<std::string, std::string> timer_env = {
      {"HOME", st.spool()},
      {"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
  for (const auto& [key, value] : unit.env) timer_env[key] = st.Adapt(value);
  std::string cron = st.Adapt(CronCommand(ReadFile(Examples() + "/crontab")));
  ASSERT_NE(cron, "");

  struct Way {
    std::string what;
    std::vector<std::string> cmd;
    std::map<std::string, std::string> env;
  } ways[] = {
      {"binkd's exec line",
       {"/bin/sh", "-c", exec},
       {{"PATH", st.path()}, {"HOME", st.spool()}}},
      {"kivra.service", {st.Adapt(unit.exec)}, timer_env},
      {"the crontab line",
       {"/bin/sh", "-c", cron},
       {{"HOME", st.spool()},
        {"LOGNAME", "ftn"},
        {"SHELL", "/bin/sh"},
        {"PATH", "/usr/bin:/bin"}}},
  };
  int runs = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    RunResult r = st.Exact(way.cmd, way.env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(Count(ReadFile(st.kivra_log()), "] start /K\n"), ++runs);
    EXPECT_EQ(ListDir(st.work()), std::vector<std::string>{"HALF.UUA"});
  }
  // No run fell back to a work directory of its own.
  EXPECT_FALSE(FileExists(st.spool() + "/.local"));

  // A toss that fails (crashmail cannot lock its settings) fails the line,
  // though kivra still runs and succeeds.
  ::chmod((st.spool() + "/crashmail").c_str(), 0555);
  RunResult r = st.Exact(ways[0].cmd, ways[0].env);
  EXPECT_EQ(r.exit_code, 10) << r.out << r.err;
  EXPECT_EQ(Count(ReadFile(st.kivra_log()), "] start /K\n"), runs + 1);
}

}  // namespace
}  // namespace kivra::testing
