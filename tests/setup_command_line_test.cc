/*
 * Checks the parsing and validation behind the kivra-setup command line, first the single-value
 * checks and then whole argument lists. The checks are table driven: a row pairs an input with the
 * expected result, and the input is streamed into the failure message so that a broken row can be
 * found. Problems come back as text, where an empty string means the input was accepted, so the
 * exact wording of the messages is part of what is tested.
 */
#include <gtest/gtest.h>

#include "setup/command_line.h"

namespace kivra::setup {
namespace {

TEST(SetupCommandLineTest, Addresses) {
  struct Good {
    const char* text;
    std::uint16_t zone, net, node, point;
  } good[] = {
      {"2:203/1", 2, 203, 1, 0},
      {"1:100/1.5", 1, 100, 1, 5},
      {"2:5020/0", 2, 5020, 0, 0},  // a net's host
      {"2:0/7", 2, 0, 7, 0},
      {"65535:65535/65535.65535", 65535, 65535, 65535, 65535},
      {"002:0203/01", 2, 203, 1, 0},
  };
  for (const Good& g : good) {
    std::optional<format::Address> a = ParseAddress(g.text);
    // Stops the test here on a refused address, since the lines below dereference the optional.
    ASSERT_TRUE(a) << g.text;
    EXPECT_EQ(a->ZONE, g.zone) << g.text;
    EXPECT_EQ(a->NET, g.net) << g.text;
    EXPECT_EQ(a->NODE, g.node) << g.text;
    EXPECT_EQ(a->POINT, g.point) << g.text;
  }
  // Zone 0 is refused, while net 0 and node 0 are each accepted alone but not together: 2:0/7 and
  // 2:5020/0 parse, 2:0/0 does not, and a point does not rescue it. Numbers end at 65535, and the
  // whole text must match, so stray spaces, signs and suffixes fail.
  for (const char* bad :
       {"", "203/1", "2:203", "2:203/", "2:203/1.", "2:203/1.x", "0:203/1",
        "2:0/0", "2:0/0.1", "2:65536/1", "2:203/1 ", " 2:203/1", "+2:203/1",
        "-2:203/1", "2:203/1@fidonet", "2:203:1", "2:203/1.2.3", "2:2 03/1"}) {
    EXPECT_FALSE(ParseAddress(bad)) << bad;
  }
}

TEST(SetupCommandLineTest, Paths) {
  // The slash and 59 letters make exactly 60 characters, the longest path accepted; one more
  // letter gives the 61 in the message.
  std::string p60 = "/" + std::string(59, 'p');
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {"/var/spool/ftn/netmail", ""},
      {"C:\\FD\\MAIL", ""},
      {"c:\\fd\\mail\\", ""},
      {"C:", ""},
      {"C:MAIL", ""},
      {"\\FD\\MAIL", ""},
      {p60, ""},
      {p60 + "x", "it is 61 characters long; kivra reads 60"},
      {"", "the path is empty"},
      {"netmail", "give an absolute host path or a DOS path with its drive"},
      {"./netmail", "give an absolute host path or a DOS path with its drive"},
      {"/srv/fido\nmail", "it holds a control character"},
      {"/srv/fido\x7f", "it holds a control character"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathProblem(c.path), c.problem) << c.path;
  }
}

TEST(SetupCommandLineTest, Names) {
  EXPECT_EQ(SysopNameProblem("Sam Sysop"), "");
  EXPECT_EQ(SysopNameProblem(std::string(35, 'n')), "");
  EXPECT_EQ(SysopNameProblem(std::string(36, 'n')),
            "it is 36 characters long; kivra reads 35");
  EXPECT_EQ(SysopNameProblem(""), "the name is empty");
  EXPECT_EQ(SysopNameProblem("Sam\tSysop"), "it holds a control character");
}

TEST(SetupCommandLineTest, Requests) {
  Request r =
      ParseArgs({"kivra-setup", "new", "--address=2:203/1", "--aka", "1:100/1",
                 "--aka=2:203/100.5", "--sysop", "Sam", "--netmail", "/n",
                 "--inbound=/i", "--system", "C:\\", "--force", "SETUP.FD"});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.command, Command::kNew);
  // The --address value takes the first slot and the --aka values follow in the order given, so
  // index 1 is 1:100/1 and index 2 is 2:203/100.5.
  ASSERT_EQ(r.aka.size(), 3u);
  EXPECT_EQ(r.aka[1].NET, 100);
  EXPECT_EQ(r.aka[2].POINT, 5);
  EXPECT_EQ(r.sysop, "Sam");
  EXPECT_EQ(r.netmail, "/n");
  EXPECT_EQ(r.inbound, "/i");
  EXPECT_EQ(r.system, "C:\\");
  EXPECT_TRUE(r.force);
  EXPECT_EQ(r.file.value_or(""), "SETUP.FD");

  std::vector<std::string> ten = {"kivra-setup", "new", "--address", "2:203/1",
                                  "--sysop",     "Sam", "--netmail", "/n",
                                  "--inbound",   "/i"};
  // Ten --aka plus the main address fill all 11 places; the eleventh --aka added below is refused.
  for (int i = 1; i <= 10; ++i) {
    ten.insert(ten.end(), {"--aka", "2:203/" + std::to_string(100 + i)});
  }
  EXPECT_EQ(ParseArgs(ten).error, "");
  EXPECT_EQ(ParseArgs(ten).aka.size(), 11u);
  ten.insert(ten.end(), {"--aka", "2:203/111"});
  EXPECT_EQ(ParseArgs(ten).error,
            "more than 10 --aka: the setup holds 11 addresses");

  // Help and version win over other faults, even an unknown option before them. A repeated
  // --address is reported ahead of the missing --sysop.
  struct Case {
    std::vector<std::string> args;
    Command command;
    std::string error;
  } cases[] = {
      {{"kivra-setup"}, Command::kNone, "no command given"},
      {{"kivra-setup", "show"}, Command::kShow, ""},
      {{"kivra-setup", "show", "X.FD"}, Command::kShow, ""},
      {{"kivra-setup", "show", "a", "b"},
       Command::kNone,
       "show takes one FILE at most"},
      {{"kivra-setup", "show", "--force"},
       Command::kNone,
       "unknown option --force"},
      {{"kivra-setup", "--help"}, Command::kHelp, ""},
      {{"kivra-setup", "new", "-h"}, Command::kHelp, ""},
      {{"kivra-setup", "new", "--bad", "--version"}, Command::kVersion, ""},
      {{"kivra-setup", "make"}, Command::kNone, "unknown command make"},
      {{"kivra-setup", "new"}, Command::kNone, "new needs --address"},
      {{"kivra-setup", "new", "--address", "2:203/1"},
       Command::kNone,
       "new needs --sysop"},
      {{"kivra-setup", "new", "--address"},
       Command::kNone,
       "--address needs a value"},
      {{"kivra-setup", "new", "--address", "2:203/1", "--address", "2:203/2"},
       Command::kNone,
       "--address is given twice"},
  };
  for (const Case& c : cases) {
    Request got = ParseArgs(c.args);
    EXPECT_EQ(got.error, c.error) << c.args.back();
    // The command is compared only for rows that parse, so kNone in the error rows is not checked.
    if (c.error.empty()) {
      EXPECT_EQ(got.command, c.command) << c.args.back();
    }
  }
}

}  // namespace
}  // namespace kivra::setup
