// The whole chain over binkp with real software only: two stations on the
// loopback address, each made from the Linux station of examples/ (its
// setup commands, binkd and crashmail configurations) with its own binkd
// daemon on a free port. kivra-send writes into one station's netmail,
// crashmail packs it into binkd's outbound, binkd carries the packet, and
// the other station's binkd tosses it and runs kivra-after-mail through its
// exec line. Skipped, naming the program, where binkd or crashmail is
// missing. With KIVRA_STATION_EXAMPLES and KIVRA_PROGRAM_DIR it runs on the
// station and the programs a package installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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
    MakeDirs(root_ + "/etc");
    MakeDirs(root_ + "/log");
    MakeDirs(root_ + "/bin");
    // kivra-after-mail as it is installed: naming the directory kivra is in.
    if (Installed("KIVRA_PROGRAM_DIR").empty()) {
      WriteFile(root_ + "/bin/kivra-after-mail",
                Replace(ReadFile(std::string(KIVRA_SOURCE_DIR) +
                                 "/examples/kivra-after-mail.sh"),
                        "@KIVRA_BINDIR@", BuildDir()));
      ::chmod((root_ + "/bin/kivra-after-mail").c_str(), 0755);
    }
    path_ = root_ + "/bin:" + BuildDir() + ":/usr/bin:/bin:/usr/sbin:/sbin";

    std::string binkd = Adapt(ReadFile(Examples() + "/binkd.cfg"));
    binkd = Replace(binkd, "ada.example.org:24554",
                    "127.0.0.1:" + std::to_string(link_port));
    // Only on the loopback address, and quick to call and to look again.
    binkd = Replace(binkd, "iport 24554\n",
                    "iport " + std::to_string(port) +
                        "\nlisten 127.0.0.1\ncall-delay 1\nrescan-delay 1\n");
    WriteFile(root_ + "/etc/binkd.cfg", binkd);
    WriteFile(root_ + "/etc/crashmail.prefs",
              Adapt(ReadFile(Examples() + "/crashmail.prefs")));
    WriteFile(root_ + "/etc/make-setup.sh",
              Adapt(ReadFile(Examples() + "/make-setup.sh")));
    RunResult made = Sh({"/bin/sh", root_ + "/etc/make-setup.sh"});
    EXPECT_EQ(made.exit_code, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("Operator       " + self.sysop + "\n"),
              std::string::npos)
        << made.out;
  }

  ~Station() { Stop(); }

  // Starts binkd and waits until it listens.
  void Start() {
    SpawnOptions o;
    o.stdout_path = root_ + "/log/binkd.out";
    o.stderr_path = root_ + "/log/binkd.err";
    binkd_ = Spawn(Find("binkd"), root_, {root_ + "/etc/binkd.cfg"},
                   {{"PATH", path_}}, o);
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

  // kivra-send in the station's own directory; the files are there.
  void Send(const std::string& to, const std::vector<std::string>& files) {
    std::vector<std::string> cmd = {BuildDir() + "/kivra-send", "--to", to};
    cmd.insert(cmd.end(), files.begin(), files.end());
    RunResult r = Sh(cmd);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // crashmail packs the netmail into binkd's outbound.
  void Scan() {
    RunResult r =
        Sh({"crashmail", "SETTINGS", root_ + "/etc/crashmail.prefs", "SCAN"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_NE(ListDir(root_ + "/outb"), std::vector<std::string>{});
  }

  std::string Log() { return ReadFile(root_ + "/log/binkd"); }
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
  std::string files() const { return root_ + "/files"; }
  std::string netmail() const { return root_ + "/netmail"; }
  std::string work() const { return root_ + "/kivra-work"; }
  std::string outbound() const { return root_ + "/outb"; }

 private:
  static constexpr std::size_t npos = std::string::npos;

  // The example, made this station's: its directories, address and
  // operator, and the link's.
  std::string Adapt(std::string text) const {
    text = Replace(text, kAda.address, "\x01LINK\x01");
    text = Replace(text, kSam.address, "\x01SELF\x01");
    text = Replace(text, "\x01SELF\x01", self_.address);
    text = Replace(text, "\x01LINK\x01", link_.address);
    text = Replace(text, kSam.sysop, self_.sysop);
    text = Replace(text, "/var/spool/ftn", root_);
    text = Replace(text, "/etc/ftn", root_ + "/etc");
    return Replace(text, "/var/log/binkd", root_ + "/log");
  }

  RunResult Sh(const std::vector<std::string>& cmd) {
    std::vector<std::string> args(cmd.begin() + 1, cmd.end());
    std::string binary = cmd[0].find('/') == npos ? Find(cmd[0]) : cmd[0];
    return RunBinary(binary, root_, args,
                     {{"PATH", path_}, {"FD", root_ + "/fd"}});
  }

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
    for (const char* tool : {"binkd", "crashmail"}) {
      if (Find(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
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
    std::vector<std::string> mail_before = ListDir(to.netmail());
    for (const Round& round : rounds) {
      std::vector<std::string> names;
      for (const auto& [name, data] : round) {
        WriteFile(from.root() + "/" + name, data);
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
      std::string log = ReadFile(to.root() + "/log/kivra.log");
      for (const auto& [name, data] : round) {
        EXPECT_TRUE(ReadFile(to.files() + "/" + name) == data) << name;
        EXPECT_NE(log.find("] built " + to.files() + "\\" + name + ", " +
                           std::to_string(data.size()) + " bytes, from "),
                  std::string::npos)
            << log;
      }
    }
    EXPECT_EQ(ListDir(to.netmail()), mail_before);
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

}  // namespace
}  // namespace kivra::testing
