/*
 * Runs tables of argument lists through ParseCommandLine and compares fields of the CommandLine it
 * returns, with the list as the failure text that tells rows apart. Together the tables fix which
 * outcome wins when several apply. --version wins over unknown options, stray arguments and a
 * fourth switch argument; an unknown option or stray argument hides the fourth one; and a fourth
 * one hides the complaint about switches beside --pending.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

namespace kivra::run {
namespace {

CommandLine Parse(const std::vector<std::string>& args) {
  // Stands where the program's name goes. A bare word is refused as an argument, yet Parse({}) is
  // not, so the parser must skip this element.
  std::vector<std::string> argv = {"kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return ParseCommandLine(argv);
}

TEST(CommandLineTest, Switches) {
  struct Case {
    std::vector<std::string> args;
    // One argument may carry several switches if each has its own / or -, in either letter case:
    // "-k-c" sets k and c, and "/K-C" does too. "/KC" is refused further down.
    bool k, c, f, help;
  } cases[] = {
      {{}, false, false, false, false},
      {{""}, false, false, false, false},
      {{"/K"}, true, false, false, false},
      {{"-K"}, true, false, false, false},
      {{"/k"}, true, false, false, false},
      {{"/K/C/F"}, true, true, true, false},
      {{"-k-c"}, true, true, false, false},
      {{"/K-C"}, true, true, false, false},
      {{"-c", "-f"}, false, true, true, false},
      {{"/?", "/K"}, true, false, false, true},
      {{"-?"}, false, false, false, true},
      {{"-h"}, false, false, false, true},
      {{"--HELP"}, false, false, false, true},
      {{"/C", "/F", "/C", "-H"}, false, true, true, true},  // anywhere
      {{"--dry-run", "/K", "/C", "/F"}, true, true, true, false},
      {{"/K", "--verbose", "/C", "/F"}, true, true, true, false},
      {{"--quiet", "/K", "--log=kivra.log", "/C", "/F"},
       true,
       true,
       true,
       false},
      {{"/K", "/C", "/F", "-h"}, true, true, true, true},  // -h is no switch
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.switches.ERASEIT, c.k) << what;
    EXPECT_EQ(cl.switches.ADDCRS, c.c) << what;
    EXPECT_EQ(cl.switches.FORCEIT, c.f) << what;
    // --HELP is taken in capitals, while --Version, --DRY-RUN, --Pending and --Quiet are refused
    // in the tables below.
    EXPECT_EQ(cl.help, c.help) << what;
    EXPECT_FALSE(cl.version);
    // Long options take none of the three places for switch arguments, so --quiet, /K,
    // --log=kivra.log, /C and /F pass together. A repeated /C does take one.
    EXPECT_FALSE(cl.refused()) << what;
  }
  EXPECT_TRUE(Parse({"--dry-run"}).switches.dry_run);
  EXPECT_TRUE(Parse({"--verbose"}).switches.verbose);
  EXPECT_TRUE(Parse({"--quiet"}).quiet);
  EXPECT_FALSE(Parse({"/K"}).quiet);
  EXPECT_EQ(Parse({"--log=/var/log/kivra.log", "/K"}).log,
            "/var/log/kivra.log");
  // The last --log wins.
  EXPECT_EQ(Parse({"--log=a", "--log=b"}).log, "b");
  // Empty means that no log was asked for; it cannot come from the option itself, because "--log="
  // is refused.
  EXPECT_EQ(Parse({"/K"}).log, "");
  // -H and --help set host_help as well as help, whereas /? sets help alone.
  EXPECT_TRUE(Parse({"--help"}).host_help);
  EXPECT_TRUE(Parse({"-H"}).host_help);
  EXPECT_FALSE(Parse({"/?"}).host_help);
  // The words keep the switch arguments as typed and in order, empty ones included, and leave out
  // long options such as --quiet.
  EXPECT_EQ(Parse({"-k", "", "--quiet", "/C"}).words,
            (std::vector<std::string>{"-k", "", "/C"}));
  EXPECT_FALSE(Parse({"/K"}).pending);
  EXPECT_TRUE(Parse({"--pending"}).pending);
  EXPECT_FALSE(Parse({"--pending", ""}).refused());  // an empty argument
}

TEST(CommandLineTest, DaysDeletedMessagesAreHeld) {
  struct Case {
    std::vector<std::string> args;
    int days;  // -1: refused
  } cases[] = {
      {{"/K"}, 7},
      {{"--keep-deleted=0"}, 0},
      {{"--keep-deleted=30", "/K"}, 30},
      {{"--keep-deleted=99999"}, 99999},
      {{"--keep-deleted=007"}, 7},
      {{"--keep-deleted=0000099999"}, 99999},
      {{"--keep-deleted=1", "--keep-deleted=2"}, 2},
      {{"--keep-deleted=100000"}, -1},
      {{"--keep-deleted=-1"}, -1},
      {{"--keep-deleted=+1"}, -1},
      {{"--keep-deleted= 1"}, -1},
      {{"--keep-deleted=1d"}, -1},
      {{"--keep-deleted=0x10"}, -1},
      {{"--keep-deleted=99999999999999999999"}, -1},
      {{"--keep-deleted="}, -1},
      {{"--keep-deleted"}, -1},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string what = ::testing::PrintToString(c.args);
    if (c.days >= 0) {
      EXPECT_FALSE(cl.refused()) << what;
      // The value counts, not the number of digits: 0000099999 passes as 99999 and 100000 does
      // not. Signs, blanks, trailing letters and hexadecimal are refused. Without the option the
      // result is 7.
      EXPECT_EQ(cl.keep_deleted_days, c.days) << what;
    } else {
      EXPECT_EQ(cl.option_fault, OptionFault::kKeepNeedsDays) << what;
      // The option is reported whole, value included. Comparing with the last argument works
      // because the refused rows hold a single one; a longer row must end with its bad option.
      EXPECT_EQ(cl.unknown_option, c.args.back()) << what;
    }
  }
}

// Every argument is checked: a path such as /srv/fido or /var/spool would
// otherwise turn switches on.
TEST(CommandLineTest, RefusalsAndTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    bool version;
    std::string option, argument;
    std::string fourth = "";  // "-" for none
  } cases[] = {
      {{"--version"}, true, "", ""},
      {{"--keep", "/srv/fido", "--version"}, true, "", ""},
      {{"/srv/fido", "--version"}, true, "", ""},
      {{"--keep"}, false, "--keep", ""},
      {{"--Version"}, false, "--Version", ""},
      {{"--DRY-RUN"}, false, "--DRY-RUN", ""},
      {{"/srv/fido", "--kill", "--keep"}, false, "--kill", "/srv/fido"},
      {{"a", "b", "c", "--keep"}, false, "--keep", "a"},
      {{"/var/spool/kivra"}, false, "", "/var/spool/kivra"},
      {{"/K", "/KC"}, false, "", "/KC"},
      {{"/"}, false, "", "/"},
      {{"/", "K"}, false, "", "/"},
      {{"/K /C"}, false, "", "/K /C"},
      {{"-x"}, false, "", "-x"},
      {{"/K", "/K", "/K", "extra"}, false, "", "extra"},
      {{"/?", "file.msg"}, false, "", "file.msg"},
      {{"--log"}, false, "--log", ""},
      {{"--log="}, false, "--log=", ""},
      {{"--log=a", "--log="}, false, "--log=", ""},
      {{"--logfile=a"}, false, "--logfile=a", ""},
      {{"--keep-deleted"}, false, "--keep-deleted", ""},
      {{"--keep-deleted=x", "--log"}, false, "--keep-deleted=x", ""},
      {{"--log", "--keep"}, false, "--log", ""},
      {{"--keep", "--log"}, false, "--keep", ""},
      {{"--keep-deletedx=1"}, false, "--keep-deletedx=1", ""},
      {{"--Pending"}, false, "--Pending", ""},
      {{"--pending", "/srv/fido"}, false, "", "/srv/fido"},
      {{"--Quiet"}, false, "--Quiet", ""},
      // A fourth switch argument would be dropped without a word.
      {{"/C", "/F", "", "/K"}, false, "", "", "/K"},
      {{"/K", "/C", "/F", "/?"}, false, "", "", "/?"},  // before the help
      {{"--dry-run", "/K", "/C", "/F", "/K"}, false, "", "", "/K"},
      {{"/K", "/C", "/F", ""}, false, "", "", ""},
      {{"/K", "/C", "/F", "/K", "--keep"}, false, "--keep", ""},
      {{"/K", "/C", "/F", "/K", "/x"}, false, "", "/x"},
      {{"/K", "/C", "/F", "/K", "--version"}, true, "", ""},
      {{"--pending", "/K", "/C", "/F", "/K"}, false, "", "", "/K"},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.version, c.version) << what;
    // The first bad long option is the one kept: --kill before --keep gives "--kill".
    EXPECT_EQ(cl.unknown_option, c.option) << what;
    // A stray argument is recorded even when a long option is bad too, so /srv/fido with --kill
    // fills both fields. Here also the first one counts: a, b, c gives "a".
    EXPECT_EQ(cl.unknown_argument, c.argument) << what;
    // A row that names no version, option or argument is expected to have one switch argument too
    // many. An empty fourth is then a real value: /K, /C, /F and "" must report the empty
    // argument, which takes a place like a switch.
    bool too_many =
        c.fourth != "-" && c.option.empty() && c.argument.empty() && !c.version;
    EXPECT_EQ(cl.too_many, too_many) << what;
    if (too_many) {
      EXPECT_EQ(cl.fourth_argument, c.fourth) << what;
    }
    EXPECT_EQ(cl.refused(), !c.version) << what;
    // Holds for rows that contain a valid /K as well: a refused line, or one that asks for the
    // version, must not leave the deleting switch on.
    EXPECT_FALSE(cl.switches.ERASEIT) << what;
    // Rows with --pending are here for this: with /K, /C, /F and /K beside it, the fourth argument
    // is the complaint, not the mix.
    EXPECT_FALSE(cl.pending_with_switches) << what;
  }
}

// Why a long option was refused: its line differs.
TEST(CommandLineTest, RefusedLongOptions) {
  struct Case {
    std::string arg;
    // An option's name has to end at "=" or at the end of the argument. So --log and --log= lack a
    // file, while --log:x and --keep-deleted-days=7 are unknown names.
    OptionFault fault;
  } cases[] = {
      {"--keep", OptionFault::kUnknown},
      {"--log", OptionFault::kLogNeedsFile},
      {"--log=", OptionFault::kLogNeedsFile},
      {"--LOG=x", OptionFault::kUnknown},
      {"--log:x", OptionFault::kUnknown},
      {"--keep-deleted", OptionFault::kKeepNeedsDays},
      {"--keep-deleted=", OptionFault::kKeepNeedsDays},
      {"--keep-deleted=seven", OptionFault::kKeepNeedsDays},
      {"--keep-deleted-days=7", OptionFault::kUnknown},
  };
  for (const Case& c : cases) {
    // A valid switch goes first, so the option must be found behind it.
    CommandLine cl = Parse({"/K", c.arg});
    EXPECT_EQ(cl.unknown_option, c.arg);
    EXPECT_EQ(cl.option_fault, c.fault) << c.arg;
  }
  EXPECT_EQ(Parse({"/K"}).option_fault, OptionFault::kNone);
}

// --pending changes nothing: a switch argument beside it is refused, after
// the other refusals and before the help.
TEST(CommandLineTest, PendingTakesNoSwitches) {
  struct Case {
    std::vector<std::string> args;
    // /? counts as a switch argument here and --help does not. Empty arguments are no conflict,
    // and --dry-run and --verbose are long options, so they pass too.
    bool refused;
  } cases[] = {
      {{"--pending"}, false},
      {{"--pending", "", "--quiet", "--log=x"}, false},
      {{"--pending", "--dry-run", "--verbose"}, false},
      {{"--pending", "--help"}, false},
      {{"--pending", "/K"}, true},
      {{"-c", "--pending"}, true},
      {{"--pending", "/?"}, true},
      {{"", "", "/F", "--pending"}, true},
  };
  for (const Case& c : cases) {
    CommandLine cl = Parse(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_TRUE(cl.pending) << what;
    EXPECT_EQ(cl.pending_with_switches, c.refused) << what;
    // Equal to the line above because no row has another reason to be refused; a new row with a
    // stray argument would break that.
    EXPECT_EQ(cl.refused(), c.refused) << what;
    // The rows with /K and /F must come back with these off, so a caller that overlooked the
    // refusal would still find no switch to act on.
    EXPECT_FALSE(cl.switches.ERASEIT || cl.switches.FORCEIT) << what;
  }
}

}  // namespace
}  // namespace kivra::run
