// End to end: what a stranger's mail or a careless caller can still try.
// Files that are no part files are never replaced, names equal ignoring
// case are one file, stray arguments are refused, no name reaches the
// terminal with a control sequence, and the signals end a run cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace kivra::testing {
namespace {

// A sender names a file that is not a part file: a message, the setup, a
// sysop's own file, under several cases of its name. It is left as it is.
TEST(HostileTest, FilesThatAreNoPartFilesAreNotReplaced) {
  struct Case {
    std::string where;  // "mail", "fd" or "work": the directory run in
    std::string existing, part_name;
  } cases[] = {
      {"mail", "2.MSG", "2.MSG"},         {"mail", "2.MSG", "2.msg"},
      {"fd", "SETUP.FD", "SETUP.FD"},     {"fd", "SETUP.FD", "setup.fd"},
      {"work", "notes.txt", "NOTES.TXT"}, {"work", "notes.txt", "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where + " " + c.part_name);
    Station st;
    std::string dir = c.where == "mail" ? st.mail
                      : c.where == "fd" ? st.fd
                                        : st.work;
    if (c.where == "mail") {
      MsgFields letter;
      letter.subject = "a letter not read yet";
      st.AddMsg("2.MSG", letter);
    } else if (c.where == "work") {
      WriteFile(dir + "/notes.txt", "the sysop's notes");
    }
    std::string before = ReadFile(dir + "/" + c.existing);
    st.AddMsg("1.MSG", Transfer(c.part_name, EncodeParts("x", "X.BIN", 10)[0]));
    RunResult r = RunBinary(KivraBinary(), dir, {"/K"}, st.env);
    EXPECT_EQ(ReadFile(dir + "/" + c.existing), before);
    // In the netmail directory a part name of a message is refused first.
    EXPECT_EQ(r.err, c.where == "mail"
                         ? "kivra: cannot write part file " + c.existing +
                               ": it would be a netmail message\n"
                         : "kivra: not replacing " + c.existing +
                               ": it is not a part file\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(FileExists(st.mail + "/1.MSG"));
    EXPECT_FALSE(FileExists(st.files + "/X.BIN"));
  }
}

TEST(HostileTest, NamesEqualIgnoringCaseAreOneFile) {
  Station st;
  st.AddMsg("1.MSG", Transfer("X.UUA", EncodeParts("one", "A.TXT", 10)[0]));
  st.AddMsg("2.MSG", Transfer("x.uua", EncodeParts("two", "B.TXT", 10)[0]));
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.out, kBanner +
                       "Checking: 1.MSG  contains X.UUA\n"
                       "Checking: 2.MSG  contains x.uua\n"
                       "Checking: \nBuilding: C:\\FD\\FILES\\B.TXT\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{"X.UUA"});
  // One part name, two texts: the later one is a sending whole, and is
  // built; the earlier stays, for the next run to build on its own.
  EXPECT_EQ(ListDir(st.files), std::vector<std::string>{"B.TXT"});
  EXPECT_EQ(ListMail(st.mail), (std::vector<std::string>{"1.MSG"}));
  RunResult next = st.Run({"/K"});
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(ListDir(st.files), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(st.files + "/A.TXT"), "one");

  // Twins of those names already in the work directory: each message writes
  // its own, only X.UUA is read; still one name with two texts.
  Station twins;
  WriteFile(twins.work + "/X.UUA", "table\r\n");
  WriteFile(twins.work + "/x.uua", "table\r\n");
  twins.AddMsg("1.MSG", Transfer("X.UUA", EncodeParts("one", "A.TXT", 10)[0]));
  twins.AddMsg("2.MSG", Transfer("x.uua", EncodeParts("two", "B.TXT", 10)[0]));
  // Here the part file read holds the earlier text, and the later message
  // has other bytes: the two sendings cannot be told apart, and a person
  // must look.
  RunResult t = twins.Run({"/K"});
  EXPECT_EQ(t.err,
            "kivra: C:\\FD\\FILES\\A.TXT: its parts come from more "
            "than one sending; its messages are kept\n");
  EXPECT_EQ(t.exit_code, 1);
  EXPECT_EQ(ListDir(twins.files), std::vector<std::string>{});
  EXPECT_EQ(ListMail(twins.mail), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

// Every argument is checked; a refused one ends the run after the banner
// with status 2, having read and changed nothing.
TEST(HostileTest, StrayArgumentsAreRefused) {
  const std::string list = " (the switches are /K /C /F /?)\n";
  const std::string options =
      " (the switches are /K /C /F /?; kivra --help lists the options)\n";
  const std::string three = " (at most three switch arguments)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"/var/spool/kivra"}, "kivra: unknown argument /var/spool/kivra" + list},
      {{"/srv/fido/c/fd"}, "kivra: unknown argument /srv/fido/c/fd" + list},
      {{"/K", "12.MSG"}, "kivra: unknown argument 12.MSG" + list},
      {{"/KC"}, "kivra: unknown argument /KC" + list},
      {{"/K /C"}, "kivra: unknown argument /K /C" + list},
      {{"/C", "/F", "/K", "x"}, "kivra: unknown argument x" + list},
      {{"/x", "--keep"}, "kivra: unknown option --keep" + options},
      {{"--DRY-RUN", "/K"}, "kivra: unknown option --DRY-RUN" + options},
      {{"--log", "/K"}, "kivra: --log needs =FILE\n"},
      {{"/K", "--log="}, "kivra: --log needs =FILE\n"},
      {{"--keep-deleted", "/K"},
       "kivra: --keep-deleted needs =DAYS (0 to 99999)\n"},
      {{"/K", "--keep-deleted=100000"},
       "kivra: --keep-deleted needs =DAYS (0 to 99999)\n"},
      {{"--keep-deleted=-1", "--keep"},
       "kivra: --keep-deleted needs =DAYS (0 to 99999)\n"},
      {{"--pending", "/K"}, "kivra: --pending takes no switches\n"},
      {{"-c", "--pending", "--verbose"},
       "kivra: --pending takes no switches\n"},
      {{"--pending", "/K", "/C", "/F", "/K"},
       "kivra: too many arguments: /K" + three},
      {{"--pending", "/srv"}, "kivra: unknown argument /srv" + list},
      {{"\x1b[2J"}, "kivra: unknown argument ?[2J" + list},
      // A fourth switch argument would be dropped without a word by the DOS
      // reading: it is refused, after the other refusals, before the help.
      {{"/F", "/C", "/C", "/K"}, "kivra: too many arguments: /K" + three},
      {{"/C", "", "/F", "/K"}, "kivra: too many arguments: /K" + three},
      {{"--verbose", "/K", "/C", "/F", "-k"},
       "kivra: too many arguments: -k" + three},
      {{"/K", "/C", "/F", "/?"}, "kivra: too many arguments: /?" + three},
      {{"/K", "/C", "/F", "/K", "/srv"}, "kivra: unknown argument /srv" + list},
      {{"/K", "/C", "/F", "/K", "--kill"},
       "kivra: unknown option --kill" + options},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Station st;
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    RunResult r = st.Run(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
  }
  // --version comes before every refusal.
  Station version;
  RunResult v = version.Run({"/K", "/C", "/F", "/K", "--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, kBanner);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"", "/K/C"},
        {"-k-c"},
        {"/K-C", ""},
        {"--verbose", "/k"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Station st;
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    RunResult r = st.Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  }
}

// Bytes 128 to 159 (0x9B is an 8-bit CSI) and the 7-bit controls are shown
// as '?' wherever a name from outside is shown, on either stream.
TEST(HostileTest, NoControlSequenceReachesTheTerminal) {
  Station st;
  st.AddMsg("\x9b.MSG", Transfer("\x9b"
                                 "31m.UUA",
                                 EncodeParts("abc", "\x9bx.BIN", 10)[0]));
  RunResult r = st.Run({});
  EXPECT_EQ(r.out, kBanner +
                       "Checking: ?.MSG  contains ?31m.UUA\n"
                       "Checking: \nBuilding: C:\\FD\\FILES\\?x.BIN\n");
  EXPECT_TRUE(FileExists(st.files + "/\x9bx.BIN"));

  st.setup.mail_path = "C:\\FD\\\x1b]0;x\x07";
  st.WriteSetup();
  RunResult m = st.Run({});
  EXPECT_EQ(m.err, "kivra: cannot read netmail directory " + st.fd +
                       "/?]0;x?/: No such file or directory\n");
  std::map<std::string, std::string> env = st.env;
  env["FD"] = st.fd +
              "/\x9b"
              "2J";
  RunResult f = RunBinary(KivraBinary(), st.work, {}, env);
  EXPECT_EQ(f.err, "kivra: cannot read setup file " + st.fd +
                       "/?2J/SETUP.FD: No such file or directory\n");
}

// Holds the netmail directory as another run would, so that a run waits
// where the test can signal it.
struct HeldStation {
  Station st;
  int lock = -1;
  std::string err_path;
  HeldStation() {
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    lock = ::open(st.mail.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(lock, LOCK_EX), 0);
    err_path = st.root() + "/err";
  }
  ~HeldStation() { Release(); }
  void Release() {
    if (lock >= 0) ::close(lock);
    lock = -1;
  }
  // Starts a run and returns once it waits for the lock.
  Child Start(bool ignore_sigint) {
    SpawnOptions o;
    o.ignore_sigint = ignore_sigint;
    o.stderr_path = err_path;
    Child c = Spawn(KivraBinary(), st.work, {"/K"}, st.env, o);
    for (int i = 0; i < 2000 && ReadFile(err_path).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(ReadFile(err_path), "");
    return c;
  }
};

TEST(HostileTest, SignalsEndARunAsABreak) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    HeldStation h;
    Child c = h.Start(false);
    ::kill(c.pid, sig);
    RunResult r = Wait(c);
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_EQ(r.out, kBanner + "^C\n");  // the buffered text is written
    EXPECT_EQ(ListMail(h.st.mail), std::vector<std::string>{"1.MSG"});
  }
}

TEST(HostileTest, AnIgnoredInterruptStaysIgnored) {
  HeldStation h;
  Child c = h.Start(true);
  ::kill(c.pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  h.Release();
  RunResult r = Wait(c);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner +
                       "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                       "Building: C:\\FD\\FILES\\A.BIN\n");
  EXPECT_EQ(ListMail(h.st.mail), std::vector<std::string>{});
}

// A console that cannot be written: the work is done all the same, and
// the end of the run says so with status 1.
TEST(HostileTest, ConsoleThatCannotBeWritten) {
  struct Case {
    std::string what;
    SpawnOptions options;
    std::string reason;
  } cases[2];
  cases[0].what = "a full disk";
  cases[0].options.stdout_path = "/dev/full";
  cases[0].reason = "No space left on device";
  cases[1].what = "a pipe closed early";
  cases[1].options.stdout_reader_gone = true;
  cases[1].reason = "Broken pipe";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    RunResult r =
        Wait(Spawn(KivraBinary(), st.work, {"/K"}, st.env, c.options));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kivra: cannot write the console: " + c.reason + "\n");
    EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kivra::testing
