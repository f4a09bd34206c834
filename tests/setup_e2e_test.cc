// End-to-end runs of the built kivra-setup: a setup written with new and
// read back with show, what kivra and kivra-send then read from it, the
// refusals, and show on a Front Door sample, a missing and a short file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace kivra::testing {
namespace {

// An empty env stands for the station's own, so no test can ask for an empty environment through
// this helper. A map that is given takes the place of st.env instead of adding to it: {{"FD", fd}}
// hands on FD alone.
RunResult RunSetup(const Station& st, const std::vector<std::string>& args,
                   std::map<std::string, std::string> env = {}) {
  if (env.empty()) env = st.env;
  return RunBinary(KIVRA_SETUP_BINARY, st.work, args, env);
}

// Refusals compares the whole of stderr with the error line plus this text, so a change to the
// program's usage line has to be made here too.
const std::string kUsage =
    "kivra-setup: usage: kivra-setup show [FILE] | kivra-setup new --address "
    "Z:N/F[.P] --sysop NAME --netmail DIR --inbound DIR [FILE] (see "
    "kivra-setup --help)\n";

// The arguments of new for the station: host paths, two AKAs.
std::vector<std::string> NewArgs(const Station& st) {
  // The order matters: --address becomes AKA 0 in show, and the two --aka values AKA 1 and AKA 2.
  // There is no --force and no FILE, so new writes to SETUP.FD in the FD directory and refuses if
  // one is there. Callers unlink the station's own setup first or append --force.
  return {"new",   "--address", "2:203/1", "--aka",     "2:203/100.5",
          "--aka", "1:100/1",   "--sysop", "Sam Sysop", "--netmail",
          st.mail, "--inbound", st.files};
}

TEST(SetupE2eTest, NewThenShow) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  RunResult made = RunSetup(st, NewArgs(st));
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(made.out,
            WithPaths("Wrote @fd/SETUP.FD (14699 bytes)\n", st.Paths()));
  EXPECT_EQ(made.err, "");
  std::string setup = ReadFile(st.fd + "/SETUP.FD");
  ASSERT_EQ(setup.size(), 14699u);
  // Nothing but the fields: the record is zero outside them.
  std::string zeroed = setup;
  // Each pair is an offset and a length. The 24 bytes at 9976 are three addresses of 8 bytes, one
  // for each address NewArgs gives. A stray byte at, say, 10000 lies in no range, survives the
  // blanking and fails the comparison below.
  for (auto [at, size] : {std::pair<std::size_t, std::size_t>{9477, 71},
                          {9761, 71},
                          {9976, 24},
                          {10069, 37}}) {
    // As many zeros go in as bytes come out, so the length stays 14699 and the later offsets still
    // point at their fields.
    zeroed.replace(at, size, size, '\0');
  }
  EXPECT_EQ(zeroed, std::string(14699, '\0'));
  // Zone, net, node and point are 16-bit values, low byte first: 2, 203 (0xCB), 1 and 0. The
  // explicit length is needed because a string built from the literal alone would end at its first
  // NUL.
  EXPECT_EQ(setup.substr(9976, 8), std::string("\x02\0\xCB\0\x01\0\0\0", 8));
  EXPECT_EQ(setup.substr(10069, 10), std::string("Sam Sysop\0", 10));
  struct stat sb;
  ASSERT_EQ(::stat((st.fd + "/SETUP.FD").c_str(), &sb), 0);
  // umask() can be read only by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the file must have mode 0644; a temporary left at a private mode such as 0600 would fail
  // here.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(sb.st_mode & 0777, 0666u & ~mask);  // normal attributes
  // An exact listing, so a temporary left beside the setup would show up too.
  EXPECT_EQ(ListDir(st.fd),
            (std::vector<std::string>{"SETUP.FD", "files", "mail"}));

  RunResult shown = RunSetup(st, {"show"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, WithPaths("Setup file     @fd/SETUP.FD (14699 bytes)\n"
                                 "System path    (empty)\n"
                                 "Netmail        @mail\n"
                                 "               @mail: exists, can be "
                                 "written\n"
                                 "Inbound files  @files\n"
                                 "               @files: exists, can be "
                                 "written\n"
                                 "AKA 0          2:203/1\n"
                                 "AKA 1          2:203/100.5\n"
                                 "AKA 2          1:100/1\n"
                                 "Operator       Sam Sysop\n",
                                 st.Paths()));
  EXPECT_EQ(shown.err, "");
}

// DOS paths and a system path: kivra maps the drive from FD, as it does
// for a Front Door setup; show says so, and where a drive is not mapped.
TEST(SetupE2eTest, DosPathsAndTheirDrive) {
  Station st;
  RunResult made =
      RunSetup(st, {"new", "--address", "2:203/1", "--sysop", "Sam Sysop",
                    "--netmail", "C:\\FD\\MAIL", "--inbound", "C:\\FD\\IN",
                    "--system", "C:\\FD\\", "--force"});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  RunResult shown = RunSetup(st, {"show"});
  // The setup itself reads well; the exit code is 1 because C:\FD\IN does not exist. In
  // NewThenShow, where both directories are there, show ends with 0.
  EXPECT_EQ(shown.exit_code, 1);
  EXPECT_EQ(shown.out, WithPaths("Setup file     @fd/SETUP.FD (14699 bytes)\n"
                                 "System path    C:\\FD\\\n"
                                 "               @fd: exists, can be written\n"
                                 "Netmail        C:\\FD\\MAIL\n"
                                 "               @mail: exists, can be "
                                 "written\n"
                                 "Inbound files  C:\\FD\\IN\n"
                                 "               @fd/IN: missing\n"
                                 "AKA 0          2:203/1\n"
                                 "Operator       Sam Sysop\n",
                                 st.Paths()));

  // With FD a DOS path, nothing tells where C: is.
  RunResult unmapped =
      RunSetup(st, {"show", st.fd + "/SETUP.FD"}, {{"FD", "C:\\FD"}});
  // The file is named on the command line because FD no longer leads to it on the host. The setup
  // is still shown on stdout, with the reason under the path, and the advice about KIVRA_DRIVE_C
  // goes to stderr.
  EXPECT_EQ(unmapped.exit_code, 1);
  EXPECT_NE(unmapped.out.find("Netmail        C:\\FD\\MAIL\n"
                              "               drive C: is not mapped\n"),
            std::string::npos)
      << unmapped.out;
  EXPECT_EQ(unmapped.err,
            "kivra-setup: drive C: is not mapped; set KIVRA_DRIVE_C to its "
            "directory\n");
}

// What kivra reads from a made setup: its console paths, the operator's
// name and address that tell its own messages.
TEST(SetupE2eTest, KivraReadsTheMadeSetup) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  ASSERT_EQ(RunSetup(st, NewArgs(st)).exit_code, 0);
  std::vector<std::string> parts =
      EncodeParts(RandomBytes(3000, 5), "A.BIN", 30);
  ASSERT_EQ(parts.size(), 3u);
  // Part i goes into message i + 2: A.UUA into 2.MSG, A.UUB into 3.MSG and A.UUC into 4.MSG, which
  // is the order of the Checking lines expected below.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MsgFields m = Transfer("A.UU" + std::string(1, char('A' + i)), parts[i]);
    st.AddMsg(std::to_string(i + 2) + ".MSG", m);
  }
  // Sent by this station's operator from its address: passed over.
  MsgFields own = Transfer("OWN.UUA", EncodeParts("own", "OWN.BIN", 30)[0]);
  // Sender name and origin 203/1 both match what NewArgs put in the setup. If kivra misread either
  // one, 9.MSG would be taken and its line would end in "contains OWN.UUA".
  own.from = "Sam Sysop";
  own.orig_net = 203;
  own.orig_node = 1;
  st.AddMsg("9.MSG", own);

  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(EndsWith(r.out, WithPaths("Checking: 2.MSG  contains A.UUA\n"
                                        "Checking: 3.MSG  contains A.UUB\n"
                                        "Checking: 4.MSG  contains A.UUC\n"
                                        "Checking: 9.MSG\n"
                                        "Checking: \n"
                                        "Building: @files\\A.BIN\n",
                                        st.Paths())))
      << r.out;
  // EXPECT_TRUE over == keeps 3000 random bytes out of the log when the comparison fails;
  // EXPECT_EQ would print them.
  EXPECT_TRUE(ReadFile(st.files + "/A.BIN") == RandomBytes(3000, 5));
  // The three messages whose parts were used are gone, and the operator's own one is left for the
  // second run below, which depends on it.
  EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"9.MSG"});

  // /F takes the operator's own message.
  r = st.Run({"/F"});
  // Same station and same message as before; only the switch differs, so the change in outcome
  // comes from /F.
  EXPECT_TRUE(EndsWith(r.out, WithPaths("Checking: 9.MSG  contains OWN.UUA\n"
                                        "Checking: \n"
                                        "Building: @files\\OWN.BIN\n",
                                        st.Paths())))
      << r.out;
}

// The destination rule with the made setup's addresses: mail for the net
// and node of any AKA (or a header that names none) is this system's; mail
// for another system is passed over and kept.
TEST(SetupE2eTest, KivraTakesMailForEachAka) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  ASSERT_EQ(RunSetup(st, NewArgs(st)).exit_code, 0);  // 2:203/1, 2:203/100.5,
                                                      // 1:100/1
  struct Case {
    // 203/100 is taken although the AKA is 2:203/100.5, so the point plays no part in the match.
    // 203/99 and 100/5 each share a net with an AKA and differ in the node, which shows that the
    // net alone is not enough.
    std::int16_t net, node;
    bool taken;
  } cases[] = {
      {203, 1, true}, {203, 100, true}, {100, 1, true},
      {0, 0, true},   {203, 99, false}, {100, 5, false},
  };
  std::string scan;
  std::vector<std::string> kept;
  // Numbering starts at 2.MSG, so message k belongs to cases[k - 2], as the loop after the run
  // relies on.
  int n = 2;
  for (const Case& c : cases) {
    // The stem is taken before n++ below, so message, encoded file and result share a number:
    // 2.MSG carries D2.UUA, which yields D2.BIN.
    std::string stem = "D" + std::to_string(n);
    MsgFields m =
        Transfer(stem + ".UUA", EncodeParts(stem, stem + ".BIN", 30)[0]);
    m.dest_net = c.net;
    m.dest_node = c.node;
    std::string name = std::to_string(n++) + ".MSG";
    st.AddMsg(name, m);
    // A taken message gives "Checking: 2.MSG  contains D2.UUA", one passed over only "Checking:
    // 6.MSG". The lines are searched for as one string, so their order counts and nothing may come
    // between them.
    scan += "Checking: " + name +
            (c.taken ? "  contains " + stem + ".UUA" : "") + "\n";
    if (!c.taken) kept.push_back(name);
  }
  RunResult r = st.Run({"/K"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(scan), std::string::npos) << r.out;
  for (int k = 2; k < n; ++k) {
    std::string file = st.files + "/D" + std::to_string(k) + ".BIN";
    EXPECT_EQ(FileExists(file), cases[k - 2].taken) << file;
  }
  // These are 6.MSG and 7.MSG, the last two cases; the four that were taken must be gone.
  EXPECT_EQ(ListMail(st.mail), kept);
}

// kivra-send sends from the made setup's address and operator.
TEST(SetupE2eTest, KivraSendReadsTheMadeSetup) {
  Station st;
  ::unlink((st.fd + "/SETUP.FD").c_str());
  ASSERT_EQ(RunSetup(st, NewArgs(st)).exit_code, 0);
  WriteFile(st.work + "/note.txt", "a note\n");
  // The relative name note.txt is found because the program runs in st.work, where the file was
  // just written.
  RunResult r = RunBinary(KIVRA_SEND_BINARY, st.work,
                          {"--to", "2:203/14", "note.txt"}, st.env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> sent;
  // Counting the .msg files shows that one call made one message; its name is not assumed.
  for (const std::string& name : ListMail(st.mail)) {
    if (EndsWith(name, ".msg")) sent.push_back(name);
  }
  ASSERT_EQ(sent.size(), 1u);
  std::string msg = ReadFile(st.mail + "/" + sent[0]);
  // Nine letters and the NUL, so the name must also be ended properly in the header.
  EXPECT_EQ(msg.substr(0, 10), std::string("Sam Sysop\0", 10));
  EXPECT_EQ(msg.substr(168, 2), std::string("\x01\0", 2));  // ORIG
  EXPECT_EQ(msg.substr(172, 2), std::string("\xCB\0", 2));  // ORIG_NET
  // The header words checked above hold only node and net; the zones travel in this line,
  // destination first and origin second.
  EXPECT_NE(msg.find("\x01INTL 2:203/14 2:203/1\r"), std::string::npos);
}

TEST(SetupE2eTest, Refusals) {
  Station st;
  std::string before = ReadFile(st.fd + "/SETUP.FD");
  std::string p60 = "/" + std::string(59, 'p');
  struct Case {
    // Options and values in pairs, which the loop below counts on when it steps through them by
    // two.
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--netmail", p60 + "x"},
       "--netmail " + p60 + "x: it is 61 characters long; kivra reads 60"},
      {{"--inbound", "files"},
       "--inbound files: give an absolute host path or a DOS path with its "
       "drive"},
      {{"--system", "C:\\" + std::string(58, 's')},
       "--system C:\\" + std::string(58, 's') +
           ": it is 61 characters long; kivra reads 60"},
      {{"--sysop", std::string(36, 'n')},
       "--sysop " + std::string(36, 'n') +
           ": it is 36 characters long; kivra reads 35"},
      {{"--sysop", ""}, "--sysop : the name is empty"},
      {{"--address", "2:203"},
       "--address 2:203: not an address of the form zone:net/node[.point]"},
      {{"--address", "203/1"},
       "--address 203/1: not an address of the form zone:net/node[.point]"},
      {{"--address", "0:203/1"},
       "--address 0:203/1: not an address of the form zone:net/node[.point]"},
      {{"--address", "2:203/1.x"},
       "--address 2:203/1.x: not an address of the form "
       "zone:net/node[.point]"},
      {{"--aka", "2:65536/1"},
       "--aka 2:65536/1: not an address of the form zone:net/node[.point]"},
      {{"--address", "2:0/0"},
       "--address 2:0/0: not an address of the form zone:net/node[.point]"},
      {{"--sysop", "Sam", "--sysop", "Ada"}, "--sysop is given twice"},
      {{"--colour", "red"}, "unknown option --colour"},
  };
  for (const Case& c : cases) {
    // The options of a good call, less those the case gives.
    std::vector<std::string> args = {"new", "--force"};
    // A default is dropped when the case names the same option, so the case's own fault is what
    // gets reported. With --sysop Sam --sysop Ada the default --sysop goes and the two left are
    // the repeat; with --colour red all four defaults stay.
    for (auto [option, value] :
         {std::pair<std::string, std::string>{"--address", "2:203/1"},
          {"--sysop", "Sam Sysop"},
          {"--netmail", st.mail},
          {"--inbound", st.files}}) {
      bool overridden = false;
      for (std::size_t i = 0; i < c.args.size(); i += 2) {
        overridden = overridden || c.args[i] == option;
      }
      if (!overridden) args.insert(args.end(), {option, value});
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunSetup(st, args);
    SCOPED_TRACE(c.err);
    // Bad arguments end with 2, where a failed write or a missing directory gives 1. As --force is
    // given, the existing file cannot be the cause of the refusal.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kivra-setup: " + c.err + "\n" + kUsage);
    EXPECT_TRUE(ReadFile(st.fd + "/SETUP.FD") == before);
  }

  // An existing file stays without --force, and is replaced with it.
  std::vector<std::string> args = NewArgs(st);
  // This refusal also ends with 2 but prints no usage text, since the arguments themselves are in
  // order.
  RunResult kept = RunSetup(st, args);
  EXPECT_EQ(kept.exit_code, 2);
  EXPECT_EQ(kept.err, WithPaths("kivra-setup: @fd/SETUP.FD exists; give "
                                "--force to replace it\n",
                                st.Paths()));
  EXPECT_TRUE(ReadFile(st.fd + "/SETUP.FD") == before);
  args.push_back("--force");
  EXPECT_EQ(RunSetup(st, args).exit_code, 0);
  EXPECT_FALSE(ReadFile(st.fd + "/SETUP.FD") == before);
  EXPECT_EQ(ListDir(st.fd),
            (std::vector<std::string>{"SETUP.FD", "files", "mail"}));
}

// A setup that cannot be written whole (a full disk, here the file-size
// limit) leaves the old one as it was, and no temporary beside it.
TEST(SetupE2eTest, AFailedWriteChangesNothing) {
  Station st;
  std::string before = ReadFile(st.fd + "/SETUP.FD");
  std::vector<std::string> args = NewArgs(st);
  args.push_back("--force");
  // The last argument limits the size of files to 1000 bytes. The record has 14699, so the write
  // breaks off part way, after the arguments were accepted.
  RunResult r = RunBinary(KIVRA_SETUP_BINARY, st.work, args, st.env, 1000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, WithPaths("kivra-setup: cannot write @fd/SETUP.FD: File "
                             "too large\n",
                             st.Paths()));
  EXPECT_TRUE(ReadFile(st.fd + "/SETUP.FD") == before);
  EXPECT_EQ(ListDir(st.fd),
            (std::vector<std::string>{"SETUP.FD", "files", "mail"}));

  ::unlink((st.fd + "/SETUP.FD").c_str());
  // The same failure with no old file to keep: no SETUP.FD may appear, not even a cut one. --force
  // is not needed, as nothing is there to replace.
  r = RunBinary(KIVRA_SETUP_BINARY, st.work, NewArgs(st), st.env, 1000);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ListDir(st.fd), (std::vector<std::string>{"files", "mail"}));
}

// The longest values that fit are taken whole.
TEST(SetupE2eTest, TheLongestValues) {
  Station st;
  std::string p60 = st.root() + "/";
  // Pads the path with m to exactly 60 characters. The root and its slash must not be longer than
  // that, or the unsigned subtraction would wrap.
  p60 += std::string(60 - p60.size(), 'm');
  // The directory has to exist, or show would report it missing and end with 1.
  MakeDirs(p60);
  std::string n35(35, 'n');
  // 65535 is the largest value a 16-bit address field holds; Refusals has 65536 turned down.
  ASSERT_EQ(
      RunSetup(st, {"new", "--force", "--address", "65535:65535/65535.65535",
                    "--sysop", n35, "--netmail", p60, "--inbound", st.files})
          .exit_code,
      0);
  RunResult shown = RunSetup(st, {"show"});
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.out.find("Netmail        " + p60 + "\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("AKA 0          65535:65535/65535.65535\n"),
            std::string::npos);
  EXPECT_NE(shown.out.find("Operator       " + n35 + "\n"), std::string::npos);
}

TEST(SetupE2eTest, ShowOnAFrontDoorSample) {
  Station st;
  // The sample station of examples/, whose inbound files directory is not
  // made yet.
  std::string fd = st.root() + "/sample/c/fd";
  MakeDirs(fd + "/mail");
  // Works on a copy, with only mail made beside it. The setup says C:\FD\MAIL and the directory
  // found is @fd/mail, so case is ignored; FILES has no match and is shown as the setup spells it.
  WriteFile(fd + "/SETUP.FD", ReadFile(std::string(KIVRA_SOURCE_DIR) +
                                       "/examples/station/c/fd/SETUP.FD"));
  RunResult r = RunSetup(st, {"show"}, {{"FD", fd}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, WithPaths("Setup file     @fd/SETUP.FD (14699 bytes)\n"
                             "System path    C:\\FD\\\n"
                             "               @fd: exists, can be written\n"
                             "Netmail        C:\\FD\\MAIL\n"
                             "               @fd/mail: exists, can be "
                             "written\n"
                             "Inbound files  C:\\FD\\FILES\n"
                             "               @fd/FILES: missing\n"
                             "AKA 0          2:203/1\n"
                             "Operator       Sam Sysop\n",
                             {{"@fd", fd}}));
  EXPECT_EQ(r.err, "");
}

TEST(SetupE2eTest, ShowOnAMissingAndAShortFile) {
  Station st;
  // PATH is given only so that the map is not empty, as RunSetup would then put back st.env and
  // its FD. Without FD the name falls back to plain SETUP.FD, and the advice to set FD follows.
  RunResult missing = RunSetup(st, {"show"}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err,
            "kivra-setup: cannot read setup file SETUP.FD: No such file or "
            "directory\n"
            "kivra-setup: set FD to the directory that holds SETUP.FD\n");

  RunResult named = RunSetup(st, {"show", "nothere.fd"});
  EXPECT_EQ(named.exit_code, 1);
  // With the file named by the caller, the advice about FD is left out.
  EXPECT_EQ(named.err,
            "kivra-setup: cannot read setup file nothere.fd: No such file or "
            "directory\n");

  // 10000 bytes hold both paths and the address, not the operator's name.
  st.setup.size = 10000;
  st.WriteSetup();
  RunResult shortened = RunSetup(st, {"show"});
  EXPECT_EQ(shortened.exit_code, 1);
  EXPECT_EQ(shortened.err, WithPaths("kivra-setup: setup file @fd/SETUP.FD is "
                                     "too short (10000 bytes)\n",
                                     st.Paths()));
  // What fits is still shown before the error. The first address ends at 9984, within the 10000
  // bytes; the name starts at 10069 and so reads as empty.
  EXPECT_TRUE(EndsWith(shortened.out,
                       "AKA 0          1:100/1\n"
                       "Operator       (empty)\n"))
      << shortened.out;
}

}  // namespace
}  // namespace kivra::testing
