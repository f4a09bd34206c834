// End to end: --quiet, --log=FILE and the refused fourth argument, the
// options of a run that nobody watches.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faulty_rig.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// Expands the @ names in an expected log to this station's paths and cuts it at each newline. Text
// after the last newline is dropped, so every expected line must end in one.
std::vector<std::string> Lines(std::string text,
                               const std::map<std::string, std::string>& p) {
  text = WithPaths(text, p);
  std::vector<std::string> out;
  for (std::size_t at = 0, end;
       (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(text.substr(at, end - at));
  }
  return out;
}

// Nothing on standard output, whatever the run meets; standard error and
// the status as without --quiet.
TEST(LogTest, QuietRunsSayNothingButTheirFailures) {
  // `make` prepares the station before the run, and `err` may hold @ names, which are expanded
  // once the station's paths are known.
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(Station&)> make;
    std::string err;
    int code;
  } cases[] = {
      {"nothing to do", {"--quiet", "/K"}, [](Station&) {}, "", 0},
      {"a file rebuilt",
       {"/K", "--quiet"},
       [](Station& st) { st.SendParts(EncodeParts("abc", "A.BIN", 10), "A"); },
       "",
       0},
      {"faulty mail",
       {"--quiet", "/K"},
       [](Station& st) {
         // Faulty mail is no failure of the run: status 0, and nothing on standard error.
         st.AddMsg("1.MSG", Transfer("A.UUA", "table\r\nbroken\r\n"));
       },
       "",
       0},
      {"no setup",
       {"--quiet"},
       [](Station& st) { ::unlink((st.fd + "/SETUP.FD").c_str()); },
       "kivra: cannot read setup file @fd/SETUP.FD: No such file or "
       "directory\n",
       1},
      {"a refused argument",
       {"--quiet", "/srv/fido"},
       [](Station&) {},
       "kivra: unknown argument /srv/fido (the switches are /K /C /F /?)\n",
       2},
      {"the help", {"--quiet", "--help"}, [](Station&) {}, "", 0},
      {"a dry run",
       {"--quiet", "--dry-run", "/K"},
       [](Station& st) { st.SendParts(EncodeParts("abc", "A.BIN", 10), "A"); },
       "kivra: dry run: nothing is written or deleted\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    c.make(st);
    RunResult r = st.Run(c.args);
    // Not even the banner is left, which other runs print even when an argument is refused.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, WithPaths(c.err, st.Paths()));
    EXPECT_EQ(r.exit_code, c.code);
  }
  // The table above looks only at the streams and the status, so a run that did nothing could pass
  // it. This one shows that the file is built and the mail deleted.
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  RunResult r = st.Run({"--quiet", "/K"});
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");  // the run did its work
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
}

// The log's lines, in the order of the run, for each kind of run.
TEST(LogTest, LogLinesInTheOrderOfTheRun) {
  // Each expected line begins with a mark of two characters: "+ " for a file built or messages
  // deleted, "! " for what is also said on standard error, and two blanks for the rest. The start
  // line repeats the switches as they were typed, "-k /C" for instance.
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(Station&)> make;
    std::string log;  // mark and text of each line
    int code;
    long fsize_limit = -1;  // a full disk: files may grow no larger
  } cases[] = {
      {"nothing to do",
       {"/K"},
       [](Station&) {},
       "  start /K\n  end, status 0\n",
       0},
      {"one file rebuilt",
       {"/K"},
       [](Station& st) {
         // 100 bytes make three lines of at most 45 bytes, and at two lines a part that is two
         // messages.
         st.SendParts(EncodeParts(RandomBytes(100, 1), "A.BIN", 2), "A");
       },
       "  start /K\n"
       "+ built @files/A.BIN, 100 bytes, from 2 messages\n"
       "+ deleted 2 messages\n"
       "  end, status 0\n",
       0},
      {"a set waiting for its last part, parts waiting for their first",
       {"-k", "/C"},
       [](Station& st) {
         std::vector<std::string> z =
             EncodeParts(RandomBytes(100, 1), "Z.BIN", 1);
         // Three parts exist but only two are sent, so the set has its beginning and lacks Z.UUC.
         st.SendParts({z[0], z[1]}, "Z");
         std::vector<std::string> b =
             EncodeParts(RandomBytes(100, 2), "B.BIN", 1);
         // These go out as messages 5 to 7, and 5.MSG is removed again. Without its first part the
         // set has no file name to report, so the log lists the part names that wait. Two messages
         // of Z and two of B give the 4 that are kept.
         st.SendParts({b[0], b[1], b[2]}, "B", 5);
         ::unlink((st.mail + "/5.MSG").c_str());
       },
       "  start -k /C\n"
       "  not built @files/Z.BIN: waiting for Z.UUC\n"
       "  waiting for parts: B.UUB B.UUC\n"
       "  kept 4 transfer messages\n"
       "  end, status 0\n",
       0},
      {"a set waiting for its last part, another file after it",
       {},
       [](Station& st) {
         std::vector<std::string> a =
             EncodeParts(RandomBytes(100, 1), "A.BIN", 1);
         st.SendParts({a[0], a[1]}, "A");
         // Numbered from 3, since A has taken 1.MSG and 2.MSG. The unfinished set before it must
         // not keep B from being built.
         st.SendParts(EncodeParts("abc", "B.BIN", 10), "B", 3);
       },
       "  start\n"
       "  not built @files/A.BIN: waiting for A.UUC\n"
       "+ built @files/B.BIN, 3 bytes, from 1 message\n"
       "  end, status 0\n",
       0},
      {"a set waiting for the part its include line names",
       {},
       [](Station& st) {
         // The include lines name CODE while the messages are sent as C, so the part waited for
         // must come from the include line, not from the name of the first part.
         std::vector<std::string> c =
             EncodeParts(RandomBytes(100, 3), "C.BIN", 1, "\r\n", "CODE");
         st.SendParts({c[0]}, "C");
       },
       "  start\n"
       "  not built @files/C.BIN: waiting for CODE.UUB\n"
       "  end, status 0\n",
       0},
      {"a full disk while the file is written",
       {},
       [](Station& st) {
         // 60000 bytes are 1334 lines, or four parts. A full part is 400 lines of at least 61
         // characters, some 25000 bytes, and fits under the limit of 40000; the rebuilt file does
         // not.
         std::vector<std::string> big =
             EncodeParts(RandomBytes(60000, 8), "BIG.BIN", 400);
         st.SendParts(big, "BIG");
       },
       "  start\n"
       "! cannot write @files/BIG.BIN: File too large\n"
       "  not built @files/BIG.BIN: it stopped at a write error\n"
       "  end, status 1\n",
       1,
       40000},
      {"a full disk while the part files are written",
       {},
       [](Station& st) {
         // The same set under a limit of 20000: the three full parts are too large and the last,
         // with 134 lines, fits. The first failure is named and the other two are only counted,
         // which keeps the log short.
         std::vector<std::string> big =
             EncodeParts(RandomBytes(60000, 8), "BIG.BIN", 400);
         st.SendParts(big, "BIG");
       },
       "  start\n"
       "! cannot write part file BIG.UUA: File too large\n"
       "! cannot write 2 more part files: File too large\n"
       "! cannot write @files/BIG.BIN: File too large\n"
       "  not built @files/BIG.BIN: it stopped at a write error\n"
       "  end, status 1\n",
       1,
       20000},
      {"a sequence error, without /K",
       {},
       [](Station& st) {
         std::vector<std::string> a =
             EncodeParts(RandomBytes(200, 1), "A.BIN", 1);
         // The fourth part is sent as the third, so A.UUC holds text that does not follow A.UUB.
         st.SendParts({a[0], a[1], a[3]}, "A");
       },
       "  start\n"
       "  not built @files/A.BIN: file sequence error in A.UUC\n"
       "  waiting for parts: A.UUC\n"
       "  end, status 0\n",
       0},
      {"a dry run",
       {"--dry-run", "/K"},
       [](Station& st) { st.SendParts(EncodeParts("abc", "A.BIN", 10), "A"); },
       "  start dry run /K\n"
       "! dry run: nothing is written or deleted\n"
       "  would build @files/A.BIN, 3 bytes, from 1 message\n"
       "  would delete 1 message\n"
       "  end, status 0\n",
       0},
      {"host failures",
       {"/K"},
       [](Station& st) {
         // With the directory gone the file cannot be made, and its message is kept in spite of
         // /K. The path is then shown as FILES below @fd.
         st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
         ::rmdir(st.files.c_str());
       },
       "  start /K\n"
       "! cannot write @fd/FILES/A.BIN: No such file or directory\n"
       "  not built @fd/FILES/A.BIN: error creating output file\n"
       "  kept 1 transfer message\n"
       "  end, status 1\n",
       1},
      {"no setup",
       {},
       [](Station& st) { ::unlink((st.fd + "/SETUP.FD").c_str()); },
       "  start\n"
       "! cannot read setup file @fd/SETUP.FD: No such file or directory\n"
       "  end, status 1\n",
       1},
      {"a refused argument",
       {"/K", "/C", "/F", "/K"},
       [](Station&) {},
       "! too many arguments: /K (at most three switch arguments)\n"
       "  end, status 2\n",
       2},
      {"the help", {"-h"}, [](Station&) {}, "  end, status 0\n", 0},
  };
  // A run refused for its arguments, or one that only shows the help, logs no start line, but its
  // end line still carries the status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    c.make(st);
    std::vector<std::string> args = c.args;
    // The option goes in front so that the case's own arguments keep their order; the start line
    // does not mention it.
    args.insert(args.begin(), "--log=" + st.root() + "/kivra.log");
    RunResult r = st.Run(args, c.fsize_limit);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    Logged log = ReadLog(st.root() + "/kivra.log");
    EXPECT_EQ(log.problems, std::vector<std::string>{});
    EXPECT_EQ(log.lines, Lines(c.log, st.Paths()));
    // Every line of one run carries the same process id, so that runs sharing a log can be told
    // apart.
    for (const std::string& pid : log.pids) EXPECT_EQ(pid, log.pids[0]);
  }
}

// A run broken off still ends its log; under --quiet not even "^C" is on
// the console.
TEST(LogTest, BrokenRunEndsItsLog) {
  // The break is set from a hook inside the run, so it falls at the same step each time, which a
  // signal from outside could not promise.
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    Station st;
    st.SendParts(EncodeParts(RandomBytes(300, 7), "A.BIN", 3), "A");
    FaultyRig rig(st.work, st.env);
    // Pressed as the rebuilt file's temporary is made, seen at the next
    // call.
    rig.fs.Before(FsCall::kCreate, 1, OwnTemporaries(),
                  [&] { rig.pressed = true; });
    std::vector<std::string> args = {"--log=kivra.log", "/K"};
    if (quiet) args.push_back("--quiet");
    EXPECT_EQ(rig.Run(args), 255);
    // The last three characters are "^C\n". They are cut out only when the run is not quiet,
    // because a quiet run leaves the output empty and there would be nothing to cut.
    EXPECT_EQ(quiet ? rig.out : rig.out.substr(rig.out.size() - 3),
              quiet ? "" : "^C\n");
    Logged log = ReadLog(st.work + "/kivra.log");
    EXPECT_EQ(log.problems, std::vector<std::string>{});
    // Neither a built nor a deleted line may appear, since the break came before the file was
    // complete.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"  start /K", "  end, status 255"}));
    // 300 bytes are seven lines, so three parts at three lines each, and all three messages must
    // survive although /K was given.
    EXPECT_EQ(ListMail(st.mail).size(), 3u);
  }
}

// The log is appended to, run after run, and text from outside is masked.
TEST(LogTest, LogIsAppendedAndMasked) {
  Station st;
  // 0x9B is a control byte on 8-bit terminals; the log must show it as '?', as the console does.
  st.AddMsg("1.MSG", Transfer("A.UUA", EncodeParts("abc", "\x9bX.BIN", 10)[0]));
  WriteFile(st.work + "/kivra.log", "an earlier line\n");
  RunResult r = st.Run({"--log=kivra.log"});  // relative to the directory
  EXPECT_EQ(r.exit_code, 0);
  // The first run had no /K and left the message, so this one builds the file again. X.BIN is
  // already there, and the new file becomes X.BI0.
  RunResult again = st.Run({"--log=kivra.log", "/K"});
  std::string all = ReadFile(st.work + "/kivra.log");
  // The earlier text must still stand at the front, which shows that neither run truncated the
  // log.
  ASSERT_EQ(all.rfind("an earlier line\n", 0), 0u);
  // Cuts off the 16 bytes of that line, newline included, so that ReadLog gets only lines written
  // by the runs.
  WriteFile(st.work + "/kivra.log", all.substr(16));
  Logged log = ReadLog(st.work + "/kivra.log");
  EXPECT_EQ(log.problems, std::vector<std::string>{});
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "  start",
                "+ built " + st.files + "/?X.BIN, 3 bytes, from 1 message",
                "  end, status 0",
                "  start /K",
                "+ built " + st.files + "/?X.BI0, 3 bytes, from 1 message",
                "+ deleted 1 message",
                "  end, status 0",
            }));
  // Three lines of the first run and four of the second. The count is asserted first because index
  // 3, the second run's start line, is used next.
  ASSERT_EQ(log.pids.size(), 7u);
  EXPECT_NE(log.pids[0], log.pids[3]);
}

// A log that cannot be written: its line on standard error, once, the run
// done all the same, status 1.
TEST(LogTest, LogThatCannotBeWritten) {
  // What `make` leaves at the path decides the reason. In each case the run goes on without a log,
  // and the failure shows only in one line and the status.
  struct Case {
    std::string what;
    std::function<std::string(Station&)> make;  // gives the log's path
    std::string reason;
  } cases[] = {
      {"its directory is missing",
       [](Station& st) { return st.root() + "/no/kivra.log"; },
       "No such file or directory"},
      {"a symbolic link",
       [](Station& st) {
         // The target exists and could be written, so the refusal is due to the link itself: a log
         // is not written through a symbolic link.
         WriteFile(st.root() + "/target", "");
         ::symlink((st.root() + "/target").c_str(),
                   (st.root() + "/kivra.log").c_str());
         return st.root() + "/kivra.log";
       },
       "Too many levels of symbolic links"},
      {"a directory",
       [](Station& st) {
         MakeDirs(st.root() + "/kivra.log");
         return st.root() + "/kivra.log";
       },
       "Is a directory"},
      {"a FIFO",
       [](Station& st) {
         ::mkfifo((st.root() + "/kivra.log").c_str(), 0644);
         // Nobody reads this FIFO. A plain open for writing would wait for a reader forever; the
         // expected error is the one a non-blocking open gives.
         return st.root() + "/kivra.log";
       },
       "No such device or address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
    std::string path = c.make(st);
    RunResult r = st.Run({"--log=" + path, "/K"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, kBanner +
                         "Checking: 1.MSG  contains A.UUA\nChecking: \n"
                         "Building: C:\\FD\\FILES\\A.BIN\n");
    // The whole of standard error is compared, so a second complaint for a later log line would
    // fail the test.
    EXPECT_EQ(r.err,
              "kivra: cannot write log file " + path + ": " + c.reason + "\n");
    EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  }
}

// A log on a full disk, and one that is no regular file: one line on
// standard error, the run done all the same, and status 1.
TEST(LogTest, LogWritesThatFail) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  // The log already has the 4000 bytes that the limit allows, so appending fails at once, while
  // the small part file and A.BIN still fit.
  WriteFile(st.root() + "/kivra.log", std::string(4000, 'x'));
  RunResult r = st.Run({"--log=" + st.root() + "/kivra.log", "/K"}, 4000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kivra: cannot write log file " + st.root() +
                       "/kivra.log: File too large\n");
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{});
  // Not every system has /dev/full; the checks above have counted by then.
  if (!FileExists("/dev/full")) return;
  Station dev;
  // The device is turned down for its kind, before any write could fail for lack of space, hence
  // the reason "not a regular file".
  RunResult full = dev.Run({"--log=/dev/full"});
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err,
            "kivra: cannot write log file /dev/full: not a regular file\n");
}

}  // namespace
}  // namespace kivra::testing
