#include "run/command_line.h"

#include <gtest/gtest.h>

namespace kivra::run {
namespace {

TEST(CommandLineTest, Switches) {
  struct Case {
    std::vector<std::string> args;
    bool k, c, f, help;
  } cases[] = {
      {{}, false, false, false, false},
      {{"/K"}, true, false, false, false},
      {{"-K"}, true, false, false, false},
      {{"/k"}, true, false, false, false},
      {{"/KCF"}, true, false, false, false},
      {{"/K/C/F"}, true, true, true, false},
      {{"/K /C"}, true, true, false, false},
      {{"/", "K"}, true, false, false, false},
      {{"-c", "-f"}, false, true, true, false},
      {{"x", "y", "z", "/K"}, false, false, false, false},
      {{"/?", "/K"}, true, false, false, true},
      {{"-?"}, false, false, false, true},
      {{"-h"}, false, false, false, true},
      {{"--HELP"}, false, false, false, true},
      {{"file.msg"}, false, false, false, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"kivra"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine cl = ParseCommandLine(argv);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.switches.ERASEIT, c.k) << what;
    EXPECT_EQ(cl.switches.ADDCRS, c.c) << what;
    EXPECT_EQ(cl.switches.FORCEIT, c.f) << what;
    EXPECT_EQ(cl.help, c.help) << what;
    EXPECT_TRUE(cl.switches.USEFD);
    EXPECT_FALSE(cl.version);
    EXPECT_EQ(cl.refused, "") << what;
  }
}

TEST(CommandLineTest, LongOptions) {
  struct Case {
    std::vector<std::string> args;
    bool version;
    std::string refused;
    bool help;
  } cases[] = {
      {{"--version"}, true, "", false},
      {{"--keep", "--version"}, true, "", false},
      {{"--keep"}, false, "--keep", false},
      {{"--Version"}, false, "--Version", false},
      {{"--help", "--kill"}, false, "--kill", false},
      {{"/?", "--x"}, false, "--x", false},
      {{"a", "b", "c", "--keep"}, false, "", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"kivra"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CommandLine cl = ParseCommandLine(argv);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.version, c.version) << what;
    EXPECT_EQ(cl.refused, c.refused) << what;
    EXPECT_EQ(cl.help, c.help) << what;
    EXPECT_FALSE(cl.switches.ERASEIT) << what;
  }
}

}  // namespace
}  // namespace kivra::run
