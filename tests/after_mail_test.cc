// End to end: kivra-after-mail run as the README's cron line runs it, by an
// ordinary account with cron's bare environment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace kivra::testing {
namespace {

// The command of the README's cron line: what follows its five time fields.
std::string CronCommand() {
  std::istringstream readme(
      ReadFile(std::string(KIVRA_SOURCE_DIR) + "/README.md"));
  for (std::string line; std::getline(readme, line);) {
    std::istringstream words(line);
    std::string fields[5];
    for (std::string& f : fields) words >> f;
    if (fields[0] != "*/15" || fields[4] != "*") continue;
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
  }
  return "";
}

// The script as make install puts it, beside the built kivra (or the copy
// of it that the ordinary account can reach).
std::string InstallScript(const Station& st) {
  std::string script =
      ReadFile(std::string(KIVRA_SOURCE_DIR) + "/examples/kivra-after-mail.sh");
  std::string bindir = ReachableProgram(KivraBinary());
  bindir.resize(bindir.rfind('/'));
  std::string at = "@KIVRA_BINDIR@";
  script.replace(script.find(at), at.size(), bindir);
  MakeDirs(st.root() + "/bin");
  std::string path = st.root() + "/bin/kivra-after-mail";
  WriteFile(path, script);
  ::chmod(path.c_str(), 0755);
  return path;
}

// Runs `command` with sh as an ordinary account, in `home`, with nothing
// in the environment but what cron gives (HOME, LOGNAME, SHELL, PATH) and
// `more`.
RunResult AsCronWould(const std::string& home, const std::string& command,
                      const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"-i", "HOME=" + home, "LOGNAME=nobody",
                                   "SHELL=/bin/sh", "PATH=/usr/bin:/bin"};
  args.insert(args.end(), more.begin(), more.end());
  args.insert(args.end(), {"/bin/sh", "-c", command});
  return RunBinaryAsUser("/usr/bin/env", home, args, {});
}

// The lines of a log, each stamp checked and taken out.
std::vector<std::string> LogLines(const std::string& path) {
  Logged log = ReadLog(path);
  EXPECT_EQ(log.problems, std::vector<std::string>{}) << path;
  return log.lines;
}

void Replace(std::string& s, const std::string& from, const std::string& to) {
  std::size_t at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from << " is not in " << s;
  s.replace(at, from.size(), to);
}

TEST(AfterMailTest, CronLineAsWrittenForAnOrdinaryAccount) {
  if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
  std::string command = CronCommand();
  ASSERT_EQ(command, "FD=/srv/fido/c/fd /usr/bin/kivra-after-mail");
  Station st;
  st.SendParts(EncodeParts(RandomBytes(300, 19), "A.BIN", 3), "A");
  Replace(command, "/srv/fido/c/fd", st.fd);
  Replace(command, "/usr/bin/kivra-after-mail", InstallScript(st));
  std::string home = st.root() + "/home";
  MakeDirs(home);
  OpenUp(st.root());  // for the account the run is made as
  ::chmod(st.root().c_str(), 0755);
  ::chmod((st.root() + "/bin/kivra-after-mail").c_str(), 0755);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunResult r = AsCronWould(home, command);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), RandomBytes(300, 19));
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  const std::string work = home + "/.local/state/kivra";
  EXPECT_EQ(ListDir(work), std::vector<std::string>{"kivra.log"});
  EXPECT_EQ(LogLines(work + "/kivra.log"),
            (std::vector<std::string>{
                "  start /K",
                "+ built " + st.files + "/A.BIN, 300 bytes, from 3 messages",
                "+ deleted 3 messages",
                "  end, status 0",
                "  start /K",
                "  end, status 0",
            }));
}

// The work directory and the log as the environment names them.
TEST(AfterMailTest, WorkDirectoryAndLogFromTheEnvironment) {
  if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
  struct Case {
    std::string what;
    std::vector<std::string> env;  // @home stands for the account's home
    std::string work;              // where the part files go, in @home
    std::string log;               // likewise; empty: none
  } cases[] = {
      {"XDG_STATE_HOME",
       {"XDG_STATE_HOME=@home/state"},
       "state/kivra",
       "state/kivra/kivra.log"},
      {"KIVRA_WORK", {"KIVRA_WORK=@home/w"}, "w", "w/kivra.log"},
      {"KIVRA_LOG relative",
       {"KIVRA_WORK=@home/w", "KIVRA_LOG=x.log"},
       "w",
       "w/x.log"},
      {"KIVRA_LOG elsewhere",
       {"KIVRA_LOG=@home/kivra.log"},
       ".local/state/kivra",
       "kivra.log"},
      {"no log", {"KIVRA_LOG="}, ".local/state/kivra", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    // Its last part still to come: the part files stay.
    st.SendParts({EncodeParts(RandomBytes(300, 19), "A.BIN", 3)[0]}, "A");
    std::string home = st.root() + "/home";
    MakeDirs(home);
    std::vector<std::string> env = {"FD=" + st.fd};
    for (std::string e : c.env) {
      if (e.find("@home") != std::string::npos) Replace(e, "@home", home);
      env.push_back(e);
    }
    std::string script = InstallScript(st);
    OpenUp(st.root());
    ::chmod(st.root().c_str(), 0755);
    ::chmod(script.c_str(), 0755);
    RunResult r = AsCronWould(home, script, env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(FileExists(home + "/" + c.work + "/A.UUA"));
    if (!c.log.empty()) {
      EXPECT_EQ(LogLines(home + "/" + c.log).size(), 4u);
    } else {
      std::vector<std::string> names = ListDir(home + "/" + c.work);
      EXPECT_EQ(names, std::vector<std::string>{"A.UUA"});
    }
  }
}

}  // namespace
}  // namespace kivra::testing
