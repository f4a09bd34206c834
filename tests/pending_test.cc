// End to end: --pending lists what is still on its way and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "test_support.h"

namespace kivra::testing {
namespace {

// Each test builds a fresh station of netmail messages, runs the program with --pending and
// compares its output, error text and exit code with exact strings. The main test is a table: a
// case's function fills the station, a snapshot of its directories is taken, and the same snapshot
// after the run must be equal. Two more tests cover a run made while the netmail directory is
// locked, and one whose setup file is gone. The two constants here are the tails of expected
// lines, so they must agree with the default date in Send and with the sender that the helper
// messages carry.
const std::string kSince = "  since 20 Dec 26  10:00:00";
const std::string kFrom = "  from Far Away Sysop (100/7)";

// Transfer messages N.MSG from `first` on, each with its own date.
void Send(Station& st, const std::vector<std::string>& parts,
          const std::vector<std::string>& names, int first,
          const std::string& date = "20 Dec 26  10:00:00") {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts and names are matched by position, so names needs at least as many entries as parts.
    MsgFields m = Transfer(names[i], parts[i]);
    m.date = date;
    st.AddMsg(std::to_string(first + i) + ".MSG", m);
  }
}

// What the run could change, before and after: nothing of it changes.
std::map<std::string, std::string> Tree(const Station& st) {
  // Keyed by full path with the bytes as value, so comparing two of these maps shows a file added,
  // removed or rewritten in the mail, inbound or work directory.
  std::map<std::string, std::string> all;
  for (const std::string& dir : {st.mail, st.files, st.work}) {
    for (const auto& [name, bytes] : DirContents(dir)) {
      all[dir + "/" + name] = bytes;
    }
  }
  return all;
}

TEST(PendingTest, OneLineForEachFileThatIsWaiting) {
  struct Case {
    std::string what;
    std::function<void(Station&)> make;
    std::string out;
  } cases[] = {
      {"nothing waiting",
       [](Station& st) {
         MsgFields hello;
         hello.subject = "Hello there";
         st.AddMsg("1.MSG", hello);
         // 100 bytes make three data lines of up to 45 bytes and a zero-length one, so at two
         // lines a part this is a whole set of two parts. It starts at message 2 because 1.MSG is
         // the letter, and neither may be listed.
         st.SendParts(EncodeParts(RandomBytes(100, 1), "A.BIN", 2), "A", 2);
       },
       ""},
      {"a set waiting for its second part",
       [](Station& st) {
         st.SendParts({EncodeParts(RandomBytes(100, 1), "A.BIN", 1)[0]}, "A");
       },
       "A.BIN  1 of ? parts  waiting for A.UUB" + kSince + kFrom + "\n"},
      {"a first part missing",
       [](Station& st) {
         std::vector<std::string> b =
             EncodeParts(RandomBytes(100, 2), "B.BIN", 1);
         // Only the second and third parts are sent. The output name B.BIN travels in the first
         // part, so the expected line can show just the stem B of the part names.
         Send(st, {b[1], b[2]}, {"B.UUB", "B.UUC"}, 1);
       },
       "B  2 of ? parts  waiting for the first part" + kSince + kFrom + "\n"},
      {"a part lost between two that came",
       [](Station& st) {
         std::vector<std::string> c =
             EncodeParts(RandomBytes(200, 3), "C.BIN", 1);
         // The second part is left out while later ones are there. The line counts the three that
         // came but must name the gap, C.UUB, and not the part after the last, C.UUE.
         Send(st, {c[0], c[2], c[3]}, {"C.UUA", "C.UUC", "C.UUD"}, 1);
       },
       "C.BIN  3 of ? parts  waiting for C.UUB" + kSince + kFrom + "\n"},
      {"oldest first, whatever the names",
       [](Station& st) {
         // The names run Z, Y, A while the dates run 1, 2 and 3 December, so a list sorted by name
         // would come out in the opposite order.
         std::vector<std::string> z =
             EncodeParts(RandomBytes(100, 4), "Z.BIN", 1);
         Send(st, {z[0]}, {"Z.UUA"}, 1, "01 Dec 26  08:00:00");
         std::vector<std::string> y =
             EncodeParts(RandomBytes(100, 5), "Y.BIN", 1);
         Send(st, {y[1]}, {"Y.UUB"}, 2, "02 Dec 26  09:00:00");
         std::vector<std::string> a =
             EncodeParts(RandomBytes(100, 6), "A.BIN", 1);
         Send(st, {a[0]}, {"A.UUA"}, 3, "03 Dec 26  10:00:00");
         st.SendParts(EncodeParts("abc", "W.BIN", 10), "W", 4);  // whole
       },
       "Z.BIN  1 of ? parts  waiting for Z.UUB  since 01 Dec 26  08:00:00" +
           kFrom + "\n" +
           "Y  1 of ? parts  waiting for the first part  since 02 Dec 26  "
           "09:00:00" +
           kFrom + "\n" +
           "A.BIN  1 of ? parts  waiting for A.UUB  since 03 "
           "Dec 26  10:00:00" +
           kFrom + "\n"},
      {"the part an include line names, and text from outside masked",
       [](Station& st) {
         // The message calls its part Q.UUA while the text inside is encoded with the stem CODE.
         // The expected line waits for CODE.UUB, so the name in the text wins over the one in the
         // subject.
         MsgFields m =
             Transfer("Q.UUA", EncodeParts(RandomBytes(100, 7), "\x9bQ.BIN", 1,
                                           "\r\n", "CODE")[0]);
         // The literal is split because 2 is a hex digit and would otherwise be read as part of
         // the \x9b escape.
         m.from =
             "Eve\x9b"
             "2J";
         m.orig_net = -2;  // 65534 as the word holds it
         st.AddMsg("1.MSG", m);
       },
       "?Q.BIN  1 of ? parts  waiting for CODE.UUB" + kSince +
           "  from Eve?2J (65534/7)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    c.make(st);
    // Taken after the messages are in place and before the run, so that a difference can come only
    // from the run itself.
    std::map<std::string, std::string> before = Tree(st);
    RunResult r = st.Run({"--pending"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Tree(st), before);
  }
}

// Another run holds the netmail directory: the list waits for nothing, and
// a log gets the run's lines but nothing it would have done.
TEST(PendingTest, TakesNoLockAndLogsItsRun) {
  Station st;
  st.SendParts({EncodeParts(RandomBytes(100, 1), "A.BIN", 1)[0]}, "A");
  int dir = ::open(st.mail.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // A flock belongs to the open file description, so it stands against a directory the program
  // opens for itself. It has to last until Run returns, which is why the descriptor is closed only
  // after that.
  ASSERT_EQ(::flock(dir, LOCK_EX), 0);
  RunResult r =
      st.Run({"--log=" + st.root() + "/kivra.log", "--pending", "--verbose"});
  ::close(dir);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "A.BIN  1 of ? parts  waiting for A.UUB" + kSince + kFrom + "\n");
  EXPECT_EQ(r.err, "");
  Logged log = ReadLog(st.root() + "/kivra.log");
  EXPECT_EQ(log.problems, std::vector<std::string>{});
  // Even with --verbose the log is expected to hold just these two lines; the set that is waiting
  // appears on standard output alone.
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"  start pending", "  end, status 0"}));
  // The set is still waiting and the lock is gone by now, so the empty output comes from --quiet,
  // and the status stays 0.
  RunResult quiet = st.Run({"--pending", "--quiet"});
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.exit_code, 0);
}

// A host failure has its line and status 1; standard output still gets
// only the list.
TEST(PendingTest, HostFailures) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  RunResult r = st.Run({"--pending"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, WithPaths("kivra: cannot read setup file @fd/SETUP.FD: No "
                             "such file or directory\n",
                             st.Paths()));
  // A run that fails on its setup must not leave a file in the work directory either.
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
}

}  // namespace
}  // namespace kivra::testing
