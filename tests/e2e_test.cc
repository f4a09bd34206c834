// End-to-end runs of the built program in temporary stations: exact console
// bytes, exit codes and the files left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace kivra::testing {
namespace {

// The wanted help screen, kept here as a literal so that a changed character in the program's text
// fails the test. Adjacent literals are joined, so a line on the screen ends at "\n" and not where
// a literal ends.
const std::string kHelp =
    "\n"
    "KIVRA will extract TARVEX encoded files from any netmail messages "
    "residing\n"
    "in your netmail area including any previously extracted.  Note that some\n"
    "echomail handlers remove line feed characters from each line within the\n"
    "body of a message and these characters MUST BE REPLACED before KIVRA can "
    "decode\n"
    "them.  If your tosser strips line feed characters, you can instruct KIVRA "
    "to\n"
    "replace them.  (TOSSCAN requires using the /C option!)\n"
    "\n"
    "Front Door (Setup.FD) is REQUIRED to run this program.  (If you are\n"
    "running 1.99c, copy setup.sys as setup.fd.)\n"
    "\n"
    "OPTIONS:  /?  displays this screen\n"
    "          /K  kill (erase) .MSG files as extracted\n"
    "          /C  replace CRLF characters in body of text\n"
    "          /F  Force extraction of ALL TARVEX files\n";

// What --help and -h add after the help screen.
const std::string kHostHelp =
    "On this system:\n"
    "  /K deletes a message only once its file is rebuilt whole (see "
    "kivra(1))\n"
    "  FD=DIR            the directory of SETUP.FD (kivra-setup(1) writes "
    "one)\n"
    "  KIVRA_DRIVE_X=DIR the directory of DOS drive X:\n"
    "  --dry-run         show what a run would do; write and delete nothing\n"
    "  --verbose         say on standard error why each message was kept or "
    "passed over\n"
    "  --quiet           no console; failures still go to standard error\n"
    "  --log=FILE        append what the run did to FILE, with the time\n"
    "  --keep-deleted=DAYS  keep what /K deletes in .kivra-held for DAYS days "
    "(7)\n"
    "  --pending         list the files still waiting for parts; change "
    "nothing\n"
    "  --version         the version\n";

// The scan's lines for messages that are reported by name alone.
std::string Checking(const std::vector<std::string>& lines) {
  // The scan prints "Checking: " before it looks for the next message, so the text ends in one
  // with no name and no newline. Callers add the "\n" themselves: Checking({"1.MSG"}) gives
  // "Checking: 1.MSG\nChecking: ".
  std::string s;
  for (const std::string& l : lines) s += "Checking: " + l + "\n";
  return s + "Checking: ";
}

TEST(E2eTest, HelpReadsNothing) {
  Station st;
  // A setup file that would block any reader: the help run must not open it.
  ::unlink((st.fd + "/SETUP.FD").c_str());
  // Opening a FIFO to read waits for a writer, so a help run that opened the setup would hang here
  // instead of passing unnoticed. The unlink comes first because mkfifo fails on a path that
  // exists.
  ASSERT_EQ(::mkfifo((st.fd + "/SETUP.FD").c_str(), 0644), 0);
  st.SendParts(EncodeParts("data", "A.TXT", 10), "A");
  struct Case {
    std::vector<std::string> args;
    // Whether kHostHelp follows the screen. /? and -? alone give the plain screen; --help or -h in
    // either case adds the host's part, wherever it stands and whatever switches are beside it.
    bool host_block;
  } cases[] = {
      {{"/?"}, false},
      {{"/K", "/?"}, false},
      {{"-?", "/C"}, false},
      {{"--help"}, true},
      {{"-h"}, true},
      {{"-H"}, true},
      {{"/?", "--HELP"}, true},
      {{"/K", "/C", "/F", "-h"}, true},
      {{"--pending", "-h"}, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& args = c.args;
    RunResult r = st.Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + kHelp + (c.host_block ? kHostHelp : ""))
        << args[0];
    EXPECT_EQ(r.err, "");
  }
  // One station serves all the rows, so this also shows that /K, /F and --pending did nothing when
  // help was asked for beside them.
  EXPECT_TRUE(FileExists(st.mail + "/1.MSG"));
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
}

TEST(E2eTest, VersionAndRefusedLongOptions) {
  Station st;
  st.SendParts(EncodeParts("data", "A.TXT", 10), "A");
  RunResult v = st.Run({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, kBanner);
  // "--keep" is the beginning of --keep-deleted, and is refused rather than taken as short for it.
  // Standard output holds the banner alone, without a "Checking: ", so the run stopped before its
  // scan.
  RunResult k = st.Run({"--keep"});
  EXPECT_EQ(k.exit_code, 2);
  EXPECT_EQ(k.out, kBanner);
  EXPECT_EQ(k.err,
            "kivra: unknown option --keep (the switches are /K /C /F /?; "
            "kivra --help lists the options)\n");
  EXPECT_TRUE(FileExists(st.mail + "/1.MSG"));
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
}

TEST(E2eTest, PlainRunWithoutSetup) {
  TempDir dir;
  // There is no station here, so the setup is looked for under its bare name. The console still
  // gets its empty "Checking: " line, while the reason and the advice go to standard error.
  RunResult r = RunBinary(KivraBinary(), dir.path(), {}, {});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, kBanner + "Checking: \n");
  EXPECT_EQ(r.err,
            "kivra: cannot read setup file SETUP.FD: No such file or "
            "directory\n"
            "kivra: set FD to the directory that holds SETUP.FD\n");
}

// A setup that ends right after the operator's name holds all that is
// read: it is a whole setup, and /K deletes by it. (One byte less is too
// short; the unattended tests hold that row.)
TEST(E2eTest, ASetupThatEndsAfterItsLastFieldReadIsWhole) {
  Station st;
  st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
  ASSERT_EQ(::truncate((st.fd + "/SETUP.FD").c_str(), 10106), 0);
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kBanner + Checking({"1.MSG  contains A.UUA"}) +
                       "\nBuilding: C:\\FD\\FILES\\A.BIN\n");
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
  EXPECT_FALSE(FileExists(st.mail + "/1.MSG"));
}

TEST(E2eTest, OneRunOfEveryKindOfMessage) {
  Station st;
  MsgFields hello;
  hello.subject = "Hello there";
  hello.body = "Just a note.\r";
  st.AddMsg("1.MSG", hello);
  std::string data = "hello world\n";
  std::vector<std::string> parts = EncodeParts(data, "HELLO.TXT", 10);
  st.AddMsg("2.MSG", Transfer("HELLO.UUA", parts[0]));
  RunResult r = st.Run({});
  EXPECT_EQ(r.exit_code, 0);
  // 1.MSG has an ordinary subject and is listed by its name alone; "contains" and a part name
  // follow only for a message whose subject announces a part.
  EXPECT_EQ(r.out, kBanner + Checking({"1.MSG", "2.MSG  contains HELLO.UUA"}) +
                       "\nBuilding: C:\\FD\\FILES\\HELLO.TXT\n");
  EXPECT_EQ(r.err, "");
  // Without /K the part file and the message both stay after a successful build. With /K both go,
  // as the test of odd part names below shows.
  EXPECT_EQ(ReadFile(st.work + "/HELLO.UUA"), parts[0]);
  EXPECT_EQ(ReadFile(st.files + "/HELLO.TXT"), data);
  EXPECT_TRUE(FileExists(st.mail + "/2.MSG"));
}

TEST(E2eTest, MessageSizeLimit) {
  Station st;
  std::string part = EncodeParts("abc", "A.TXT", 10)[0];
  for (auto [name, size] : {std::pair{"1.MSG", 32000}, {"2.MSG", 32001}}) {
    // The name is a const char* here, so std::string(name, 1) takes its first character: "1.MSG"
    // gives "1.UUA".
    MsgFields m = Transfer(std::string(name, 1) + ".UUA", part);
    // The stored header takes 190 bytes, so filling the body up to size - 190 makes a file of
    // exactly the wanted size. The assertion below proves that AddMsg adds no bytes of its own,
    // which would shift the limit being tested.
    m.body += std::string(size - 190 - m.body.size(), 'p');
    st.AddMsg(name, m);
    ASSERT_EQ(ReadFile(st.mail + "/" + name).size(), std::size_t(size));
  }
  RunResult r = st.Run({});
  // A message of 32000 bytes is taken and one of 32001 is not: it is listed by name alone, and no
  // 2.UUA is written.
  EXPECT_EQ(r.out, kBanner + Checking({"1.MSG  contains 1.UUA", "2.MSG"}) +
                       "\nBuilding: C:\\FD\\FILES\\A.TXT\n");
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{"1.UUA"});
}

TEST(E2eTest, ReadOnlyAndOwnMessages) {
  Station st;
  std::string part = EncodeParts("abc", "A.TXT", 10)[0];
  st.AddMsg("1.MSG", Transfer("RO.UUA", part));
  ::chmod((st.mail + "/1.MSG").c_str(), 0444);
  MsgFields own = Transfer("OWN.UUA", part);
  // The blanks around the name are deliberate: with them the message must still count as the
  // station's own.
  own.from = "  Sam Sysop ";
  own.orig_net = 100;
  own.orig_node = 1;
  st.AddMsg("2.MSG", own);
  MsgFields letter;  // a read-only letter is only a letter
  letter.subject = "Re: TARVEX v1 RO.UUA";
  letter.body = "Thanks.\r";
  st.AddMsg("3.MSG", letter);
  ::chmod((st.mail + "/3.MSG").c_str(), 0444);
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.out, kBanner + Checking({"1.MSG", "2.MSG", "3.MSG"}) + "\n");
  EXPECT_TRUE(FileExists(st.mail + "/1.MSG"));
  EXPECT_TRUE(FileExists(st.mail + "/2.MSG"));
  // The first run deleted nothing, so this one sees the same mail and must print the same console;
  // --verbose adds only to standard error. A message with a part gets two lines, one from the scan
  // and one from /K, while the letter 3.MSG gets none.
  RunResult v = st.Run({"/K", "--verbose"});
  EXPECT_EQ(v.out, r.out);
  EXPECT_EQ(v.err, "kivra: passed over " + st.mail +
                       "/1.MSG: marked read-only\n"
                       "kivra: passed over " +
                       st.mail +
                       "/2.MSG: sent from this system (take it with /F)\n"
                       "kivra: kept " +
                       st.mail +
                       "/1.MSG: marked read-only\n"
                       "kivra: kept " +
                       st.mail +
                       "/2.MSG: sent from this system (take it with /F)\n");

  // /F lifts the rule about the station's own messages but not the one about read-only ones, so
  // 1.MSG is still listed by name alone and OWN.UUA is the one part cut.
  RunResult f = st.Run({"/F"});
  EXPECT_EQ(f.out, kBanner +
                       Checking({"1.MSG", "2.MSG  contains OWN.UUA", "3.MSG"}) +
                       "\nBuilding: C:\\FD\\FILES\\A.TXT\n");
  EXPECT_EQ(ReadFile(st.work + "/OWN.UUA"), part);
}

TEST(E2eTest, MarkerReports) {
  Station st;
  MsgFields none;
  none.subject = "TARVEX v1 NONE.UUA";
  none.body = "nothing here\r\n";
  st.AddMsg("1.MSG", none);
  MsgFields notable;
  // Both markers are there but the word "table" is not, so there is no place to start the cut and
  // no part file is written. The part name avoids the word as well.
  notable.subject = "TARVEX v1 NOTAB.UUA";
  notable.body = "*** TARVEX BEGIN\r\nbegin 644 X\r\n*** TARVEX END\r\n";
  st.AddMsg("2.MSG", notable);
  MsgFields nostop;
  // The table is found but nothing marks the end of the part. The listing below has no NOSTOP.UUA:
  // a part without its end marker is not written.
  nostop.subject = "TARVEX v1 NOSTOP.UUA";
  nostop.body = "*** TARVEX BEGIN\r\ntable\r\n";
  st.AddMsg("3.MSG", nostop);
  MsgFields early;  // "table" in the prose before the begin marker
  early.subject = "TARVEX v1 EARLY.UUA";
  // The cut starts at the first "table" in the text, even in front of the begin marker, and stops
  // at the end marker. The part file therefore begins with "table below" and takes the begin
  // marker along, which makes its table bad.
  early.body =
      "see the table below\r\n*** TARVEX BEGIN\r\ntable\r\nend\r\n*** TARVEX "
      "END";
  st.AddMsg("4.MSG", early);
  MsgFields backwards;  // the end marker before "table"
  backwards.subject = "TARVEX v1 BACK.UUA";
  // The cut would have to end before it starts, so the part file is created with no bytes in it,
  // and rebuilding then reports its table as bad.
  backwards.body = "*** TARVEX END *** TARVEX BEGIN table";
  st.AddMsg("5.MSG", backwards);
  RunResult r = st.Run({"/K"});
  // The scan reports in the order of the messages, but rebuilding goes by part name, so BACK.UUA
  // from 5.MSG is reported before EARLY.UUA from 4.MSG. For 1.MSG the missing markers are
  // reported, but not the table it lacks too.
  EXPECT_EQ(r.out, kBanner +
                       "Checking: 1.MSG  contains NONE.UUA start not found\n"
                       " stop not found\n"
                       "Checking: 2.MSG  contains NOTAB.UUA table not found\n"
                       "Checking: 3.MSG  contains NOSTOP.UUA\n"
                       " stop not found\n"
                       "Checking: 4.MSG  contains EARLY.UUA\n"
                       "Checking: 5.MSG  contains BACK.UUA\n"
                       "Checking: \n"
                       "\atable bad, skipping file BACK.UUA\n"
                       "\atable bad, skipping file EARLY.UUA\n");
  EXPECT_EQ(ReadFile(st.work + "/EARLY.UUA"),
            "table below\r\n*** TARVEX BEGIN\r\ntable\r\nend\r\n");
  EXPECT_EQ(ReadFile(st.work + "/BACK.UUA"), "");
  EXPECT_EQ(ListDir(st.work),
            (std::vector<std::string>{"BACK.UUA", "EARLY.UUA"}));
  // Their sets were not built, so /K keeps every one of them.
  EXPECT_EQ(
      ListMail(st.mail),
      (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG"}));
}

TEST(E2eTest, EmptyNetmailAndHostileOrOddPartNames) {
  Station st;
  RunResult empty = st.Run({"/K"});
  EXPECT_EQ(empty.out, kBanner + "Checking: \n");
  std::string part = EncodeParts("abc", "A.TXT", 10)[0];
  // Of a path only the last component is kept: "..\X.UUA" becomes X.UUA and "/etc/passwd" becomes
  // passwd, both written in the work directory. A leading dot, an empty name and a control
  // character get no part file.
  st.AddMsg("1.MSG", Transfer("..\\X.UUA", part));
  st.AddMsg("2.MSG", Transfer(".profile", part));
  st.AddMsg("3.MSG", Transfer("", part));
  st.AddMsg("4.MSG", Transfer("\x1b[2J.UUA", part));
  st.AddMsg("5.MSG", Transfer("/etc/passwd", part));
  RunResult r = st.Run({"/K"});
  // The escape byte is shown as '?', since printed raw it would act on the terminal. Both sets
  // carry the name A.TXT; the second does not overwrite the first, but has the last character of
  // its name replaced and becomes A.TX0.
  EXPECT_EQ(r.out, kBanner +
                       "Checking: 1.MSG  contains X.UUA\n"
                       "Checking: 2.MSG  contains .profile\n"
                       "Checking: 3.MSG  contains \n"
                       "Checking: 4.MSG  contains ?[2J.UUA\n"
                       "Checking: 5.MSG  contains passwd\n"
                       "Checking: \n"
                       "Building: C:\\FD\\FILES\\A.TXT\n"
                       "Building: C:\\FD\\FILES\\A.TX0\n");
  // Both sets were built and their messages deleted: so are their part
  // files.
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  // The messages whose part names were refused are kept in spite of /K, because nothing was built
  // from them.
  EXPECT_EQ(ListMail(st.mail),
            (std::vector<std::string>{"2.MSG", "3.MSG", "4.MSG"}));
}

// A part text of its own header, data lines and end.
std::string Part(const std::string& header, const std::string& lines,
                 const std::string& end) {
  // The header gets its line end here; lines and end must bring their own, which lets a test leave
  // out "end" or put a broken line in its place.
  return TableLines() + header + "\r\n" + lines + end;
}

TEST(E2eTest, BadHeadersAndTables) {
  Station st;
  std::string line = EncodeLine("abc") + "\r\n";
  // The first row runs from '!' to '?', 31 characters, and the second holds 32. That makes 63, one
  // short of the 64 values that six bits can take.
  std::string badtable =
      "table\r\n!\"#$%&'()*+,-./0123456789:;<=>?\r\n"
      "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_\r\nbegin 644 T.BIN\r\n" +
      line + "end\r\n";
  st.AddMsg("1.MSG", Transfer("A.UUA", badtable));
  // The output name in the header is cut to its last component too, so the file lands in the file
  // directory as X.EXE. 5.MSG shows the same for '/'.
  st.AddMsg("2.MSG", Transfer("B.UUA", Part("begin 644 ..\\..\\X.EXE", line,
                                            "end\r\n")));
  st.AddMsg("3.MSG", Transfer("C.UUA", Part("begin 644 ", line, "end\r\n")));
  st.AddMsg("4.MSG",
            Transfer("D.UUA", Part("begin 644 .bashrc", line, "end\r\n")));
  st.AddMsg("5.MSG", Transfer("E.UUA", Part("begin 644 /etc/cron.d/x", line,
                                            "end\r\n")));
  // An empty line follows the data where "end" should stand. Reading stops there: C.BIN keeps the
  // "abc" decoded so far, and the second data line is not added to it.
  st.AddMsg("6.MSG",
            Transfer("F.UUA", Part("begin 644 C.BIN", line, "\r\n" + line)));
  st.AddMsg("7.MSG", Transfer("G.UUA", Part("begin part b", line, "end\r\n")));
  RunResult r = st.Run({});
  // The sets follow one another by part name, and a bad one does not stop the next. G.UUA has only
  // the header of a second part, so it names no output file and is skipped like an empty or
  // refused name.
  EXPECT_EQ(r.out,
            kBanner +
                Checking({"1.MSG  contains A.UUA", "2.MSG  contains B.UUA",
                          "3.MSG  contains C.UUA", "4.MSG  contains D.UUA",
                          "5.MSG  contains E.UUA", "6.MSG  contains F.UUA",
                          "7.MSG  contains G.UUA"}) +
                "\n\atable bad, skipping file A.UUA\n"
                "Building: C:\\FD\\FILES\\X.EXE\n"
                "\aerror reading output filename, skippingC.UUA\n"
                "\aerror reading output filename, skippingD.UUA\n"
                "Building: C:\\FD\\FILES\\x\n"
                "Building: C:\\FD\\FILES\\C.BIN\n"
                "Unexpected end of file "
                "\aerror reading output filename, skippingG.UUA\n");
  EXPECT_EQ(ListDir(st.files),
            (std::vector<std::string>{"C.BIN", "X.EXE", "x"}));
  EXPECT_EQ(ReadFile(st.files + "/C.BIN"), "abc");
}

}  // namespace
}  // namespace kivra::testing
