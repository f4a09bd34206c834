// Faults end to end against the built binary: full disks, breaks and kills
// at exact moments of a /K run, files that change under the scan, missing
// and unwritable directories, and hostile names. The rule in all of them:
// a message that is gone has a complete part file and its set's file is
// whole under its name, and nothing is written outside the work and
// inbound directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <iostream>

#include "test_support.h"

namespace kivra::testing {
namespace {

// A station with `ordinary` plain messages and the transfer messages of a
// set, numbered so that the transfers are spread among the others.
struct Area {
  Station st;
  std::map<std::string, std::string> messages;    // name -> bytes
  std::map<std::string, std::string> part_names;  // transfer name -> part
  std::string data;                               // what the set sends

  Area(int ordinary, int transfers) {
    // 13 data lines a part, the last line the zero-length one.
    std::size_t size = 45 * (static_cast<std::size_t>(transfers) * 13 - 1);
    data = RandomBytes(size, 77);
    std::vector<std::string> parts = EncodeParts(data, "SET.BIN", 13);
    int n = 1;
    int every = transfers ? std::max(1, ordinary / transfers) : 0;
    std::size_t next = 0;
    for (int i = 0; i < ordinary || next < parts.size(); ++i) {
      if (next < parts.size() &&
          (every == 0 || i % every == 0 || i >= ordinary)) {
        std::string part = "S.U" + std::string(1, char('A' + next / 26)) +
                           std::string(1, char('A' + next % 26));
        Add(std::to_string(n++) + ".MSG", Transfer(part, parts[next]));
        part_names[std::to_string(n - 1) + ".MSG"] = part;
        ++next;
      }
      if (i < ordinary) {
        MsgFields m;
        m.subject = "Re: message " + std::to_string(i);
        m.body =
            std::string(200 + static_cast<std::size_t>(i % 1800), 'o') + "\r";
        Add(std::to_string(n++) + ".MSG", m);
      }
    }
  }

  void Add(const std::string& name, const MsgFields& m) {
    messages[name] = MakeMsg(m);
    WriteFile(st.mail + "/" + name, messages[name]);
  }

  // Every message is there as it was, or gone with its part file complete.
  // Returns the number of messages gone.
  int Check() {
    int gone = 0;
    for (const auto& [name, bytes] : messages) {
      std::string path = st.mail + "/" + name;
      if (FileExists(path)) {
        EXPECT_EQ(ReadFile(path), bytes) << name << " was changed";
        continue;
      }
      ++gone;
      auto part = part_names.find(name);
      EXPECT_NE(part, part_names.end())
          << name << " was deleted but is no transfer";
      if (part == part_names.end()) continue;
      // Its part file is complete, or removed after the last deletion of
      // its set (the file is then whole, below).
      std::string part_file = st.work + "/" + part->second;
      if (FileExists(part_file)) {
        EXPECT_EQ(ReadFile(part_file), CutText(bytes))
            << name << " was deleted without its complete part file";
      }
    }
    if (gone > 0) {
      EXPECT_TRUE(ReadFile(st.files + "/SET.BIN") == data)
          << "messages were deleted but SET.BIN is not whole";
    }
    return gone;
  }

  // A clean run after a broken one: every transfer is gone then, and the
  // file is whole under its own name.
  void Rerun() {
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Check(), static_cast<int>(part_names.size()));
    EXPECT_TRUE(ReadFile(st.files + "/SET.BIN") == data);
    for (const std::string& dir : {st.files, st.mail, st.work}) {
      for (const std::string& f : ListMail(dir)) {
        EXPECT_NE(f.rfind(".kivra-", 0), 0u) << f << " was left behind";
      }
    }
    // Every message deleted is held, once.
    EXPECT_EQ(ListDir(st.mail + "/.kivra-held").size(), part_names.size());
  }
};

// Runs the program under ptrace with a seccomp filter that stops it at the
// entry of each of the system calls `trapped`, and calls `at` there with the
// call's number and, for openat, unlink and unlinkat, its path. When `at`
// returns a signal, the call is let run (with `after`, up to its return) and
// the signal is sent; `at` is not called again. Stopping at those calls
// alone keeps the traced run fast.
struct Action {
  int signal = 0;
  bool after = false;
};
using AtCall = std::function<Action(long nr, const std::string& path)>;

#if defined(__x86_64__)
std::string PeekString(pid_t pid, unsigned long long addr) {
  std::string s;
  for (;;) {
    errno = 0;
    long word =
        ::ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(addr), nullptr);
    if (errno != 0) return s;
    for (std::size_t i = 0; i < sizeof word; ++i) {
      char c = static_cast<char>((static_cast<unsigned long>(word) >> (8 * i)) &
                                 0xFF);
      if (c == 0 || s.size() > 4096) return s;
      s += c;
    }
    addr += sizeof word;
  }
}

void TrapCalls(const std::vector<long>& trapped) {
  std::vector<struct sock_filter> f;
  f.push_back(
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
  f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  f.push_back(
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
  for (long nr : trapped) {
    f.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  struct sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
    _exit(126);
  }
}

RunResult RunTraced(const Station& st, const std::vector<std::string>& args,
                    const std::vector<long>& trapped, const AtCall& at) {
  // The leak checker of a sanitizer build cannot work under a tracer; once
  // the filter is in, a trapped call without a tracer fails, so the program
  // stays traced to its end.
  std::vector<std::string> envs = {"PATH=/usr/bin:/bin",
                                   "ASAN_OPTIONS=detect_leaks=0"};
  for (const auto& [k, v] : st.env) envs.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {KivraBinary()};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  TempDir cap;
  std::string out = cap.path() + "/out", err = cap.path() + "/err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::chdir(st.work.c_str()) != 0) _exit(127);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);  // the tracer sets its options before the filter exists
    TrapCalls(trapped);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Every thread is followed: a thread of the program's own makes the
  // trapped calls too, and fails them without a tracer.
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACESECCOMP |
                                   PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC |
                                   PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL));
  pid_t who = pid;  // the thread that stopped last
  int pass = 0;
  bool at_done = false;  // after the signal, the run goes on without `at`
  for (;;) {
    ::ptrace(PTRACE_CONT, who, nullptr, reinterpret_cast<void*>(long(pass)));
    pass = 0;
    int stop = 0;
    who = ::waitpid(-1, &stop, __WALL);
    if (who < 0) break;
    if (!WIFSTOPPED(stop)) {
      if (who != pid) continue;  // another thread ended
      status = stop;
      break;
    }
    int event = stop >> 16;
    if (event == PTRACE_EVENT_EXEC || event == PTRACE_EVENT_CLONE) continue;
    // A new thread's first stop, which is no signal for the program.
    if (event == PTRACE_EVENT_STOP || (WSTOPSIG(stop) == SIGSTOP && who != pid))
      continue;
    if (event != PTRACE_EVENT_SECCOMP) {
      pass = WSTOPSIG(stop);  // a signal for the program: hand it on
      continue;
    }
    if (at_done) continue;
    struct user_regs_struct regs;
    ::ptrace(PTRACE_GETREGS, who, nullptr, &regs);
    long nr = static_cast<long>(regs.orig_rax);
    std::string path;
    if (nr == SYS_openat || nr == SYS_unlinkat)
      path = PeekString(who, regs.rsi);
    if (nr == SYS_unlink) path = PeekString(who, regs.rdi);
    Action act = at(nr, path);
    if (!act.signal) continue;
    if (act.after) {
      // Let the call run to its return.
      do {
        ::ptrace(PTRACE_SYSCALL, who, nullptr, nullptr);
        if (::waitpid(who, &stop, __WALL) < 0 || !WIFSTOPPED(stop)) break;
        ::ptrace(PTRACE_GETREGS, who, nullptr, &regs);
      } while (WSTOPSIG(stop) != (SIGTRAP | 0x80) ||
               static_cast<long>(regs.rax) == -ENOSYS);
    }
    ::kill(pid, act.signal);
    at_done = true;
  }
  RunResult r;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}
// Whether this machine lets a test trace its child.
bool TracingWorks() {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
    ::raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSTOPPED(status)) {
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    ::waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#define REQUIRE_TRACING() \
  if (!TracingWorks()) GTEST_SKIP() << "this machine does not allow ptrace"
#else
#define REQUIRE_TRACING() GTEST_SKIP() << "the tracing harness is for x86-64"
RunResult RunTraced(const Station&, const std::vector<std::string>&,
                    const std::vector<long>&, const AtCall&) {
  return {};
}
#endif

// Counts the calls of a kind in a run left alone.
int CountCalls(const Station& st, long nr) {
  int n = 0;
  RunTraced(st, {"/K"}, {nr}, [&](long, const std::string&) {
    ++n;
    return Action();
  });
  return n;
}

// A moment of a /K run over 26 transfers at which SIGINT or SIGKILL comes.
struct Moment {
  std::string name;  // for the test's name
  long call;         // the kind of system call
  int index;         // the index-th of them, counted from 1; for the scan's
                     // opens, twelfths of them
  bool after;        // once the call has returned
  int gone_kill, gone_break;  // messages gone from their names then
  bool scan = false;          // during the scan: among 2000 letters
};

void PrintTo(const Moment& m, std::ostream* os) { *os << m.name; }

std::vector<Moment> Moments() {
  std::vector<Moment> m;
  for (int i = 1; i <= 12; ++i) {
    m.push_back({"Open" + std::to_string(i), SYS_openat, i, false, 0, 0, true});
  }
  for (int k : {1, 2, 13, 25, 26}) {
    for (bool after : {false, true}) {
      // The first rename publishes the file, the second gives the list of
      // deletions its name; each later one moves a message into the
      // holding directory, where it no longer has its name.
      m.push_back({(after ? "AfterMoving" : "BeforeMoving") + std::to_string(k),
                   SYS_renameat2, k + 2, after, after ? k : k - 1, k});
    }
  }
  for (bool after : {false, true}) {
    std::string when = after ? "After" : "Before";
    m.push_back({when + "Publishing", SYS_renameat2, 1, after, 0, 0});
    m.push_back({when + "Listing", SYS_renameat2, 2, after, 0, 0});
    // The rebuilt file, the inbound directory, the list of deletions, the
    // netmail directory with the list's name, and once the moves are done
    // the holding directory and the netmail directory again.
    for (int j = 1; j <= 6; ++j) {
      int gone = j >= 5 ? 26 : 0;
      m.push_back({when + "Flush" + std::to_string(j), SYS_fsync, j, after,
                   gone, gone});
    }
    // The list, removed once the moves are on stable storage.
    m.push_back({when + "Unlisting", SYS_unlinkat, 1, after, 26, 26});
  }
  return m;
}

// What /K flushes: each rebuilt file, the inbound directory, the list of
// deletions and the netmail directory with its name, and the holding and
// netmail directories after the moves; nothing else.
TEST(RobustnessTest, FlushesOfAKRun) {
  REQUIRE_TRACING();
  Area area(20, 26);
  EXPECT_EQ(CountCalls(area.st, SYS_fsync), 1 + 5);
}

// SIGINT and SIGKILL at each moment: during the scan (at message opens,
// among two thousand letters), at every flush, while the file is published,
// when the list of deletions is named, when each message is moved into the
// holding directory and when the list is removed. A clean run
// afterwards finishes the job. Each moment is a test of its own, so that
// they run side by side.
class BreakAndKill : public ::testing::TestWithParam<Moment> {};

TEST_P(BreakAndKill, LosesNothing) {
  REQUIRE_TRACING();
  const Moment& m = GetParam();
  int index = m.index;
  if (m.scan) {
    Area probe(2000, 26);
    int opens = CountCalls(probe.st, SYS_openat);
    ASSERT_GT(opens, 2000);
    index = m.index * opens / 13;
  }
  for (int sig : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGKILL");
    Area area(m.scan ? 2000 : 20, 26);
    int seen = 0;
    RunResult r =
        RunTraced(area.st, {"/K"}, {m.call}, [&](long, const std::string&) {
          return ++seen == index ? Action{sig, m.after} : Action();
        });
    ASSERT_EQ(seen, index) << "the moment never came";
    EXPECT_EQ(r.exit_code, sig == SIGINT ? 255 : 128 + SIGKILL);
    if (sig == SIGINT) {
      ASSERT_GE(r.out.size(), 3u);
      EXPECT_EQ(r.out.substr(r.out.size() - 3), "^C\n");
    }
    EXPECT_EQ(area.Check(), sig == SIGKILL ? m.gone_kill : m.gone_break);
    area.Rerun();
  }
}

std::string MomentName(const ::testing::TestParamInfo<Moment>& moment) {
  return moment.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMoment, BreakAndKill,
                         ::testing::ValuesIn(Moments()), MomentName);

TEST(RobustnessTest, FullDiskAtEveryWrite) {
  int runs = 0;
  std::vector<long> limits = {0, 1, 100};
  for (long l = 1000; l <= 80000; l += 2999) limits.push_back(l);
  for (long limit : limits) {
    SCOPED_TRACE(limit);
    Area area(10, 4);
    RunResult r = area.st.Run({"/K"}, limit);
    // A write that did not fit is said on standard error, with status 1.
    EXPECT_EQ(r.exit_code, r.err.empty() ? 0 : 1) << r.err;
    area.Check();
    for (char c : r.out) {
      auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 32 || b == '\n' || b == '\a');
    }
    ++runs;
  }
  std::cout << "full disk: " << runs << " limits\n";
}

TEST(RobustnessTest, FilesThatChangeUnderTheScan) {
  REQUIRE_TRACING();
  Station st;
  const std::string data = RandomBytes(300, 5);
  std::string part = EncodeParts(data, "A.BIN", 10)[0];
  for (const char* n : {"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG", "6.MSG"}) {
    st.AddMsg(n, Transfer(std::string(1, n[0]) + ".UUA", part));
  }
  MakeDirs(st.mail + "/7.MSG");                  // a directory by that name
  ::mkfifo((st.mail + "/8.MSG").c_str(), 0644);  // and a FIFO
  bool changed = false;
  // Between the directory search and the first open of a message.
  RunResult r =
      RunTraced(st, {"/K"}, {SYS_openat}, [&](long, const std::string& path) {
        if (!changed &&
            (path == "1.MSG" ||
             (path.size() >= 6 && path.substr(path.size() - 6) == "/1.MSG"))) {
          changed = true;
          std::string mail = st.mail + "/";
          ::truncate((mail + "1.MSG").c_str(), 150);  // shrinks
          WriteFile(mail + "2.MSG",
                    ReadFile(mail + "2.MSG") + std::string(2000, 'g'));
          ::unlink((mail + "3.MSG").c_str());  // deleted
          ::unlink((mail + "4.MSG").c_str());
          ::mkfifo((mail + "4.MSG").c_str(), 0644);  // now a FIFO
          ::unlink((mail + "5.MSG").c_str());
          MakeDirs(mail + "5.MSG");  // now a directory
        }
        return Action();
      });
  ASSERT_TRUE(changed);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "KIVRA version 1.0\nExtracts TARVEX encoded files from Front Door "
            "netmail\n"
            "Free software under the MIT license\n\n"
            "Checking: 1.MSG  contains 1.UUA start not found\n"
            " stop not found\n"
            "Checking: 2.MSG  contains 2.UUA\n"
            "Checking: 3.MSG\n"
            "Checking: 4.MSG\n"
            "Checking: 5.MSG\n"
            "Checking: 6.MSG  contains 6.UUA\n"
            "Checking: \n"
            "Building: C:\\FD\\FILES\\A.BIN\n"
            "Building: C:\\FD\\FILES\\A.BI0\n");
  // The grown message was read as it was when it was opened; its set was
  // built and deleted, part file and all.
  EXPECT_TRUE(ReadFile(st.files + "/A.BIN") == data);
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_EQ(
      ListMail(st.mail),
      (std::vector<std::string>{"1.MSG", "4.MSG", "5.MSG", "7.MSG", "8.MSG"}));
}

// Runs one station whose messages use `names` as part names and as output
// names, with links planted where a part file and an output file would go.
void RunHostile(const std::vector<std::string>& names) {
  Station st;
  std::string outside = st.root() + "/outside";
  MakeDirs(outside);
  ::symlink((outside + "/target").c_str(), (st.work + "/LINK.UUA").c_str());
  ::symlink((outside + "/target2").c_str(), (st.files + "/LINKED.BIN").c_str());
  int n = 1;
  const std::string data = "hostile";
  for (const std::string& name : names) {
    // A hostile part name, and a hostile output name under a plain one.
    st.AddMsg(std::to_string(n) + ".MSG",
              Transfer(name, EncodeParts(data, "P" + std::to_string(n) + ".BIN",
                                         10)[0]));
    ++n;
    st.AddMsg(std::to_string(n) + ".MSG",
              Transfer("H" + std::to_string(n) + ".UUA",
                       EncodeParts(data, name, 10)[0]));
    ++n;
  }
  const std::string linked = EncodeParts(data, "LINKED.BIN", 10)[0];
  st.AddMsg("90.MSG", Transfer("LINK.UUA", linked));
  st.AddMsg("91.MSG", Transfer("ZLINKED.UUA", linked));
  MsgFields plain;  // and a message file whose own name is hostile
  plain.subject = "hello";
  st.AddMsg("\x1b[31m\x07.MSG", plain);

  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 1);  // no part file can be made through the link
  EXPECT_EQ(r.out.find("Too many files"), std::string::npos);
  for (char c : r.out) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE((b >= 32 && b != 127 && (b < 128 || b >= 160)) || b == '\n' ||
                b == '\a')
        << int(b);
  }
  for (char c : r.err) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE((b >= 32 && b != 127 && (b < 128 || b >= 160)) || b == '\n')
        << int(b);
  }
  EXPECT_EQ(ListDir(outside), std::vector<std::string>{});
  EXPECT_EQ(ListDir(st.root()),
            (std::vector<std::string>{"c", "outside", "work"}));
  EXPECT_EQ(ListDir(st.fd),
            (std::vector<std::string>{"SETUP.FD", "files", "mail"}));
  for (const std::string& dir : {st.work, st.files}) {
    for (const std::string& f : ListDir(dir)) {
      EXPECT_NE(f[0], '.') << f;
      for (char c : f) EXPECT_GE(static_cast<unsigned char>(c), 32) << f;
      struct stat s;
      ASSERT_EQ(::lstat((dir + "/" + f).c_str(), &s), 0);
      if (f == "LINK.UUA" || f == "LINKED.BIN") {
        EXPECT_TRUE(S_ISLNK(s.st_mode)) << f;
      } else {
        EXPECT_TRUE(S_ISREG(s.st_mode)) << f;
      }
    }
  }
  // The linked part name was passed over and its message kept; the linked
  // output name counts as taken.
  EXPECT_TRUE(FileExists(st.mail + "/90.MSG"));
  EXPECT_NE(r.out.find("Building: C:\\FD\\FILES\\LINKED.BI0\n"),
            std::string::npos);
}

TEST(RobustnessTest, HostileNames) {
  const std::vector<std::string> names = {"../X",
                                          "../../../tmp/x",
                                          "/etc/passwd",
                                          "..\\..\\X",
                                          "C:X",
                                          "C:\\X",
                                          ".profile",
                                          "..",
                                          ".",
                                          "a\x1b]0;owned\x07",
                                          "\x1b[2J",
                                          "x\ry",
                                          "x\ny",
                                          "x\x7f",
                                          "\xe9t\xe9.zip",
                                          "\x9b"
                                          "31m",
                                          "dir/",
                                          "a:b\\c/d",
                                          "",
                                          "~",
                                          "-rf",
                                          "CON",
                                          "A.ZIP ",
                                          " "};
  for (std::size_t at = 0; at < names.size(); at += 10) {
    SCOPED_TRACE(at);
    RunHostile(std::vector<std::string>(
        names.begin() + static_cast<long>(at),
        names.begin() + static_cast<long>(std::min(names.size(), at + 10))));
  }
  std::cout << "hostile names: " << names.size()
            << " as part and output names\n";
}

}  // namespace
}  // namespace kivra::testing
