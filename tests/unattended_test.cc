// End to end: runs nobody watches. Every host failure has its line on
// standard error with the reason and status 1, faulty mail alone gives 0,
// --dry-run shows the real run's console and changes nothing, and
// --verbose says why messages were passed over, deleted or kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "deletion/earlier_list.h"
#include "extract/deletion_ledger.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

// Each failure caused for real, as an ordinary user where root would pass
// permissions by: each directory missing, of the wrong kind or closed, and
// the setup unreadable. Its line with the reason on standard error, its
// status, the console as it was, and the messages kept.
TEST(UnattendedTest, HostFailuresHaveTheirLineAndStatus) {
  // As root, the permission cases need a switch to an ordinary user. Where that cannot be done the
  // whole test is skipped with the reason.
  if (!CanRunAsUser()) GTEST_SKIP() << WhyNotAsUser();
  // The console of a run that looks at the one message and builds nothing. `one` adds the line of
  // a run that gets as far as building, so each case shows how far its failure let the run go.
  const std::string scan = "Checking: 1.MSG  contains A.UUA\nChecking: \n";
  const std::string one = scan + "Building: C:\\FD\\FILES\\A.BIN\n";
  // rmdir takes only an empty directory, so the station's single message has to go first.
  const auto no_netmail = [](Station& st) {
    ::unlink((st.mail + "/1.MSG").c_str());
    ::rmdir(st.mail.c_str());
  };
  struct Case {
    std::string what;
    std::function<void(Station&)> spoil;
    std::vector<std::vector<std::string>> args;  // a run with each
    std::string out;                             // after the banner
    std::string err;  // @fd, @mail, @files, @work stand for the paths
    int code;
    bool has_netmail = true;  // else there is no message to keep
  } cases[] = {
      {"a setup that cannot be read",
       [](Station& st) { ::chmod((st.fd + "/SETUP.FD").c_str(), 0); },
       {{}},
       "Checking: \n",
       "kivra: cannot read setup file @fd/SETUP.FD: Permission denied\n",
       1},
      {"a setup cut short",
       [](Station& st) { ::truncate((st.fd + "/SETUP.FD").c_str(), 10000); },
       {{}},
       one,  // the paths and the address are there, the name is not
       "kivra: setup file @fd/SETUP.FD is too short (10000 bytes)\n",
       1},
      {"a setup one byte short of the operator's name: /K deletes nothing",
       [](Station& st) { ::truncate((st.fd + "/SETUP.FD").c_str(), 10105); },
       {{"/K"}},
       one,
       "kivra: setup file @fd/SETUP.FD is too short (10105 bytes)\n"
       "kivra: no message was deleted: the setup was not read\n",
       1},
      {"messages this account may not open",
       [](Station& st) { ::chmod((st.mail + "/1.MSG").c_str(), 0600); },
       {{}, {"/K"}},
       "Checking: 1.MSG\nChecking: \n",
       "kivra: cannot open 1 message in @mail/: Permission denied (1.MSG the "
       "first)\n",
       1},
      {"no netmail directory",
       no_netmail,
       {{"/K"}},
       "Checking: \n",
       "kivra: cannot read netmail directory @fd/MAIL/: No such file or "
       "directory\n",
       1,
       false},
      {"a netmail directory that is a regular file",
       [no_netmail](Station& st) {
         // The directory has to be gone before a regular file can take its path.
         no_netmail(st);
         WriteFile(st.mail, "x");
       },
       {{"/K"}},
       "Checking: \n",
       "kivra: cannot read netmail directory @mail/: Not a directory\n",
       1,
       false},
      {"a netmail directory that cannot be read",
       [](Station& st) { ::chmod(st.mail.c_str(), 0); },
       {{"/K"}},
       "Checking: \n",
       "kivra: cannot read netmail directory @mail/: Permission denied\n",
       1},
      {"a work directory that cannot be written",
       [](Station& st) { ::chmod(st.work.c_str(), 0555); },
       {{}, {"/K"}},
       scan,
       "kivra: cannot write part file A.UUA: Permission denied\n",
       1},
      {"no inbound directory",
       [](Station& st) { ::rmdir(st.files.c_str()); },
       {{"/K"}},
       one + "\aerror creating output file, skippingA.UUA\n",
       "kivra: cannot write @fd/FILES/A.BIN: No such file or directory\n",
       1},
      {"an inbound directory that is a regular file",
       [](Station& st) {
         ::rmdir(st.files.c_str());
         // No file has been received at this point, so the rmdir above finds the directory empty
         // and its path is free for this file.
         WriteFile(st.files, "not a directory");
       },
       {{"/K"}},
       one + "\aerror creating output file, skippingA.UUA\n",
       "kivra: cannot write @files/A.BIN: Not a directory\n",
       1},
      {"an inbound directory that cannot be written",
       [](Station& st) { ::chmod(st.files.c_str(), 0555); },
       {{"/K"}},
       one + "\aerror creating output file, skippingA.UUA\n",
       "kivra: cannot write @files/A.BIN: Permission denied\n",
       1},
      {"a netmail directory where nothing can be deleted",
       [](Station& st) { ::chmod(st.mail.c_str(), 0555); },
       {{"/K"}},
       one,
       "kivra: cannot write @mail/.kivra-deleting.new: Permission denied\n"
       "kivra: no message was deleted\n",
       1},
      {"faulty mail alone",
       [](Station& st) {
         // Takes the place of the good 1.MSG under the same name, so that the run meets nothing
         // but the broken table.
         st.AddMsg("1.MSG", Transfer("A.UUA", "table\r\nbroken\r\n"));
       },
       {{"/K"}},
       "Checking: 1.MSG  contains A.UUA\nChecking: \n"
       "\atable bad, skipping file A.UUA\n",
       "",
       0},
  };
  for (const Case& c : cases) {
    // Each argument list gets a station of its own, since a run may leave part files behind or
    // delete mail that the next one would miss.
    for (const std::vector<std::string>& args : c.args) {
      SCOPED_TRACE(c.what + " " + ::testing::PrintToString(args));
      Station st;
      // Three bytes fit on one data line, so this gives a single part, and the station holds just
      // 1.MSG with part A.UUA.
      st.SendParts(EncodeParts("abc", "A.BIN", 10), "A");
      // Must come before `spoil`: opening the tree afterwards would give back the access that a
      // case has just taken away.
      OpenUp(st.root());
      c.spoil(st);
      RunResult r = st.RunAsUser(args);
      // Opens what the case closed, so that the checks below can list the netmail directory even
      // where it was set to mode 0.
      OpenUp(st.root());
      // The temporary paths differ from station to station, so they can be filled in only now. The
      // comparison is exact, and an extra line on standard error fails it too.
      std::string err = WithPaths(c.err, st.Paths());
      EXPECT_EQ(r.out, kBanner + c.out);
      EXPECT_EQ(r.err, err);
      EXPECT_EQ(r.exit_code, c.code);
      // A failed run must keep its message, with /K as well.
      if (c.has_netmail) {
        EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"1.MSG"});
      }
    }
  }
}

// Every entry below a directory with its contents, for before and after.
std::string Listing(const std::string& dir) {
  std::string out;
  for (const std::string& n : ListDir(dir)) {
    std::string p = dir + "/" + n;
    // lstat describes a link itself, so a link to a directory is not descended into.
    struct stat s;
    ::lstat(p.c_str(), &s);
    // A directory gives its path and then its entries; anything else gives its mode in decimal and
    // its bytes, so a regular file of mode 0644 shows 33188. Changed permissions of a file are
    // thus seen, those of a directory and all times are not.
    out += p + (S_ISDIR(s.st_mode) ? "/\n" + Listing(p)
                                   : " " + std::to_string(s.st_mode) + " " +
                                         ReadFile(p) + "\n");
  }
  return out;
}

// The dry run goes first on the same station. As it must leave the tree untouched, the real run
// after it starts from the same state and the two outputs can be compared.
TEST(UnattendedTest, DryRunShowsTheRealConsoleAndChangesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/K"}, {"/K", "/C"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Station st;
    // At 58 bytes a line, 600 bytes take 11 data lines, and five lines a part make three parts:
    // 1.MSG to 3.MSG. The 300 bytes of B.ZIP take 6 lines and so a second part, which is not sent.
    std::vector<std::string> a = EncodeParts(RandomBytes(600, 31), "A.ZIP", 5);
    std::vector<std::string> b = EncodeParts(RandomBytes(300, 32), "B.ZIP", 5);
    st.SendParts(a, "A");
    st.SendParts({b[0]}, "B", 10);  // its last part still to come
    // A second sender's file under the name A.ZIP. With the file already in the inbound directory,
    // the dry run has to settle the same clash of names as the real run, without writing anything.
    st.AddMsg("20.MSG", Transfer("C.UUA", EncodeParts("c", "A.ZIP", 5)[0]));
    WriteFile(st.work + "/A.UUA", "table from an earlier run");
    WriteFile(st.files + "/A.ZIP", "an earlier A.ZIP");
    // Taken once the station is complete and over the whole tree, so that a stray file in any of
    // its directories shows.
    std::string before = Listing(st.root());
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    RunResult d = st.Run(dry);
    EXPECT_EQ(Listing(st.root()), before);
    RunResult r = st.Run(args);
    EXPECT_EQ(d.out, r.out);
    EXPECT_EQ(d.exit_code, r.exit_code);
    // The dry run's notice is the one difference allowed, and it comes before everything else on
    // standard error.
    EXPECT_EQ(d.err, "kivra: dry run: nothing is written or deleted\n" + r.err);
    // Shows that the real run had something to change; otherwise the unchanged tree after the dry
    // run would prove nothing.
    EXPECT_NE(Listing(st.root()), before);
  }
}

// What a real run would meet where it creates or deletes, a dry run meets
// too: the same console, the same standard error, the same status.
TEST(UnattendedTest, DryRunMeetsWhatTheRealRunWould) {
  struct Case {
    std::string what;
    std::function<void(Station&)> spoil;
  } cases[] = {
      {"no inbound directory", [](Station& st) { ::rmdir(st.files.c_str()); }},
      {"a link under a part name",
       [](Station& st) {
         // The target lies inside the listed tree, so a write that went through the link would
         // show in the comparison.
         WriteFile(st.root() + "/target", "");
         ::symlink((st.root() + "/target").c_str(),
                   (st.work + "/A.UUB").c_str());
       }},
      {"a list of deletions left by a killed run",
       [](Station& st) {
         // Killed after it listed the first part's message for deletion.
         std::string first = ReadFile(st.mail + "/1.MSG");
         // The hash is worked out from the message as it is on disk, cut at byte 190 into the two
         // pieces ContentHash takes, so that the entry fits this very message.
         deletion::Journal j{
             st.mail + "/",
             {{"1.MSG",
               extract::ContentHash(first.substr(0, 190), first.substr(190))}}};
         WriteFile(st.work + "/.kivra-deleting", deletion::FormatJournal(j));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    // 300 bytes need 6 data lines, so with three a part there is a second part, and the name A.UUB
    // used above is one the run meets.
    st.SendParts(EncodeParts(RandomBytes(300, 41), "A.BIN", 3), "A");
    c.spoil(st);
    // Must follow `spoil`, whose own changes would otherwise count as the dry run's.
    std::string before = Listing(st.root());
    RunResult d = st.Run({"--dry-run", "/K"});
    EXPECT_EQ(Listing(st.root()), before);
    RunResult r = st.Run({"/K"});
    EXPECT_EQ(d.out, r.out);
    EXPECT_EQ(d.err, "kivra: dry run: nothing is written or deleted\n" + r.err);
    EXPECT_EQ(d.exit_code, r.exit_code);
  }
}

TEST(UnattendedTest, VerboseSaysWhy) {
  Station st;
  std::string part = EncodeParts("abc", "A.BIN", 10)[0];
  st.AddMsg("1.MSG", Transfer("A.UUA", part));
  MsgFields own = Transfer("OWN.UUA", part);
  // Operator name and address 1:100/1 are those of the station itself. The default node is 7, so
  // without the node set below the message would come from elsewhere.
  own.from = "Sam Sysop";
  own.orig_net = 100;
  own.orig_node = 1;
  st.AddMsg("2.MSG", own);
  MsgFields big = Transfer("BIG.UUA", part);
  // The filler alone exceeds the limit of 32000 bytes, whatever the header and the part add.
  big.body += std::string(33000, 'x');
  st.AddMsg("3.MSG", big);
  st.AddMsg("4.MSG", Transfer("RO.UUA", part));
  ::chmod((st.mail + "/4.MSG").c_str(), 0444);
  std::vector<std::string> b = EncodeParts(RandomBytes(300, 33), "B.ZIP", 5);
  // Only the first part is sent, so B.ZIP cannot be built and /K has to keep the message.
  st.SendParts({b[0]}, "B", 5);
  // Its subject does not announce a transfer. The expected output has no line for it, nor for the
  // read-only copy in 7.MSG.
  MsgFields letter;
  letter.subject = "just a letter";
  st.AddMsg("6.MSG", letter);
  MsgFields letter_ro = letter;
  st.AddMsg("7.MSG", letter_ro);
  ::chmod((st.mail + "/7.MSG").c_str(), 0444);
  const std::string m = st.mail + "/";
  // The reported size is that of the whole file, header included, so it is read from disk and not
  // worked out from the body.
  const std::string big_size =
      std::to_string(ReadFile(st.mail + "/3.MSG").size());
  // The dry run has to come first, because the real run deletes 1.MSG and the two would no longer
  // see the same mail.
  for (bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    RunResult r =
        st.Run(dry ? std::vector<std::string>{"--dry-run", "--verbose", "/K"}
                   : std::vector<std::string>{"--verbose", "/K"});
    // The order is fixed: messages passed over, then deleted, then kept, and the part files last.
    // Only the notice and the verbs differ between the runs. A.UUA is the one part file removed;
    // the part of the unfinished B.ZIP gets no such line.
    EXPECT_EQ(r.err, std::string(dry ? "kivra: dry run: nothing is written or "
                                       "deleted\n"
                                     : "") +
                         "kivra: passed over " + m +
                         "2.MSG: sent from this system (take it with /F)\n"
                         "kivra: passed over " +
                         m + "3.MSG: larger than 32000 bytes (" + big_size +
                         ")\n"
                         "kivra: passed over " +
                         m + "4.MSG: marked read-only\n" +
                         "kivra: " + (dry ? "would delete " : "deleted ") + m +
                         "1.MSG\n"
                         "kivra: kept " +
                         m +
                         "2.MSG: sent from this system (take it with /F)\n"
                         "kivra: kept " +
                         m + "3.MSG: larger than 32000 bytes (" + big_size +
                         ")\n"
                         "kivra: kept " +
                         m + "4.MSG: marked read-only\n" + "kivra: kept " + m +
                         "5.MSG: C:\\FD\\FILES\\B.ZIP was not built\n" +
                         "kivra: " + (dry ? "would remove" : "removed") +
                         " part file A.UUA\n");
  }
  // After both runs 1.MSG alone is gone. The letters are still there, although /K was given and no
  // line mentions them.
  EXPECT_EQ(ListMail(st.mail),
            (std::vector<std::string>{"2.MSG", "3.MSG", "4.MSG", "5.MSG",
                                      "6.MSG", "7.MSG"}));
}

}  // namespace
}  // namespace kivra::testing
