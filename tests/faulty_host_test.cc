// Runs of the program's code over a host that fails the calls a test names,
// for the failures a real disk will not produce on demand.
#include <gtest/gtest.h>

#include "host_wrapper.h"
#include "test_support.h"

namespace kivra::testing {
namespace {

const std::string kScan3 =
    "Checking: 1.MSG  contains A.UUA\n"
    "Checking: 2.MSG  contains A.UUB\n"
    "Checking: 3.MSG  contains A.UUC\n"
    "Checking: \n";

struct Fault {
  std::string call, match;
  int nth = 1;
  bool from_then_on = false;
};

struct Case {
  std::string what;
  std::vector<Fault> faults;
  std::vector<std::string> args;
  std::string out, err;
  int code;
  std::vector<std::string> mail_left;
  std::vector<std::string> files_left;
};

// A three-part set A.BIN in 1.MSG to 3.MSG, run over a faulty host.
TEST(FaultyHostTest, HostFailuresOfEveryKind) {
  const std::string data = RandomBytes(500, 4);
  const std::vector<std::string> all = {"1.MSG", "2.MSG", "3.MSG"};
  const std::string building = "Building: C:\\FD\\FILES\\A.BIN\n";
  const Case cases[] = {
      {"a setup that cannot be read: nothing deleted",
       {{"Read", "", 1}},
       {"/K"},
       kBanner + "Checking: \n",
       "kivra: cannot read setup file @fd/SETUP.FD: Input/output error\n"
       "kivra: no message was deleted: the setup was not read\n",
       1,
       all,
       {}},
      {"a message that cannot be read is kept, and its set is not built",
       {{"Read", "", 4}},
       {"/K"},
       kBanner +
           "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
           "Checking: 3.MSG  contains A.UUC\nChecking: \n" +
           building + "file sequence error in A.UUC\n" +
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot read message @mail/2.MSG: Input/output error\n",
       1,
       all,
       {}},
      {"a part file that cannot be read is no faulty mail",
       {{"Read", "", 8}},
       {"/K"},
       kBanner + kScan3 +
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n",
       "kivra: cannot read part file @work/A.UUA: Input/output error\n",
       1,
       all,
       {}},
      {"a failed deletion is reported, the rest go on",
       {{"DeleteFound", "2.MSG"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot delete @mail/2.MSG: Input/output error\n",
       1,
       {"2.MSG"},
       {"A.BIN"}},
      {"a message that does not open is passed over; its set is not built",
       {{"OpenFound", "2.MSG"}},
       {"/K"},
       kBanner +
           "Checking: 1.MSG  contains A.UUA\nChecking: 2.MSG\n"
           "Checking: 3.MSG  contains A.UUC\nChecking: \n" +
           building + "file sequence error in A.UUC\n" +
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "",
       0,
       all,
       {}},
      {"a part file that does not open fails its table check",
       {{"Open", "A.UUC"}},
       {},
       kBanner + kScan3 + building + "\atable bad, skipping file A.UUC\n",
       "",
       0,
       all,
       {"A.BIN"}},
      {"no part file can be created: nothing listed, every message kept",
       {{"CreatePart", "", 1, true}},
       {"/K"},
       kBanner + kScan3,
       "kivra: cannot write part file @work/A.UUA: Input/output error\n"
       "kivra: cannot write part file @work/A.UUB: Input/output error\n"
       "kivra: cannot write part file @work/A.UUC: Input/output error\n",
       1,
       all,
       {}},
      {"an output that cannot be created",
       {{"CreateTemporary", ""}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror creating output file, skippingA.UUA\n"
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed write of the output",
       {{"WriteFile", "", 4}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUA\n"
           "\aerror reading output filename, skippingA.UUB\n"
           "\aerror reading output filename, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed flush of the output at the end line is a failed write",
       {{"Sync", "", 1}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"a failed close at the end line is a failed write",
       {{"Close", "", 10}},
       {"/K"},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n"
           "Not built: C:\\FD\\FILES\\A.BIN\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"without /K a failed close at the end line keeps what was written",
       {{"Close", "", 10}},
       {},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {"A.BIN"}},
      {"a failed publishing, without /K too",
       {{"Publish", ""}},
       {},
       kBanner + kScan3 + building +
           "\aerror writing output file, skippingA.UUC\n",
       "kivra: cannot write @files/A.BIN: Input/output error\n",
       1,
       all,
       {}},
      {"the inbound directory cannot be flushed: nothing deleted",
       {{"SyncDir", ""}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @files/: Input/output error\n"
       "kivra: no message was deleted\n",
       1,
       all,
       {"A.BIN"}},
      {"the list of deletions cannot be written: nothing deleted",
       {{"WriteWorkFile", ""}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @journal: Input/output error\n"
       "kivra: no message was deleted\n",
       1,
       all,
       {"A.BIN"}},
      {"the netmail directory cannot be flushed after the deletions",
       {{"SyncDir", "MAIL"}},
       {"/K"},
       kBanner + kScan3 + building,
       "kivra: cannot write @mail/: Input/output error\n",
       1,
       {},
       {"A.BIN"}},
      {"the netmail directory cannot be read",
       {{"Search", ""}},
       {"/K"},
       kBanner + "Checking: \n",
       "kivra: cannot read netmail directory @mail/: Input/output error\n",
       1,
       all,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.SendParts(EncodeParts(data, "A.BIN", 5), "A");
    FaultyRig rig(st.work, st.env);
    for (const Fault& f : c.faults) {
      rig.host->Fail(f.call, f.nth, f.match, f.from_then_on);
    }
    int code = rig.Run(c.args);
    EXPECT_EQ(rig.out, c.out);
    EXPECT_EQ(rig.err, WithPaths(c.err, st.Paths()));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ListDir(st.mail), c.mail_left);
    EXPECT_EQ(ListDir(st.files), c.files_left);
  }
}

// What /K puts on stable storage, and when: the rebuilt file, the inbound
// directory and the list of deletions before the first deletion, the
// netmail directory after the last and before the list goes. Part files
// are not flushed. A failed flush of the netmail directory is reported and
// leaves the list for the next run, which finds its messages gone and
// removes it.
TEST(FaultyHostTest, WhatKFlushesAndWhen) {
  for (bool netmail_flushed : {true, false}) {
    SCOPED_TRACE(netmail_flushed ? "flushed" : "flush fails");
    Station st;
    st.SendParts(EncodeParts(RandomBytes(500, 4), "A.BIN", 5), "A");
    FaultyRig rig(st.work, st.env);
    if (!netmail_flushed) rig.host->Fail("SyncDir", 1, "MAIL");
    ASSERT_EQ(rig.Run({"/K"}), netmail_flushed ? 0 : 1);
    const std::string journal = JournalName(st.mail);
    std::vector<std::string> order;
    for (const std::string& call : rig.host->calls) {
      std::string name = call.substr(0, call.find(' '));
      if (name == "Sync" || name == "SyncDir" || name == "WriteWorkFile" ||
          name == "DeleteFound" || name == "RemoveWorkFile") {
        order.push_back(name == "Sync" ? name : call);
      }
    }
    std::vector<std::string> want = {"Sync",
                                     "SyncDir C:\\FD\\FILES\\",
                                     "WriteWorkFile " + journal,
                                     "DeleteFound 1.MSG",
                                     "DeleteFound 2.MSG",
                                     "DeleteFound 3.MSG",
                                     "SyncDir C:\\FD\\MAIL\\"};
    if (netmail_flushed) want.push_back("RemoveWorkFile " + journal);
    EXPECT_EQ(order, want);
    EXPECT_EQ(FileExists(st.work + "/" + journal), !netmail_flushed);
    EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{});
  }
}

// A later message of the same part name whose part file cannot be made:
// it stays; the earlier one goes only because set rebuilding read its text.
TEST(FaultyHostTest, FailedReplacementKeepsTheLaterMessage) {
  Station st;
  MsgFields m = Transfer("X.UUA", EncodeParts("abc", "A.BIN", 10)[0]);
  st.AddMsg("1.MSG", m);
  st.AddMsg("2.MSG", m);
  FaultyRig rig(st.work, st.env);
  rig.host->Fail("CreatePart", 2);
  rig.Run({"/K"});
  EXPECT_EQ(ListDir(st.mail), std::vector<std::string>{"2.MSG"});
  EXPECT_EQ(ReadFile(st.files + "/A.BIN"), "abc");
}

// The break, pressed at each host call in turn of a run over a whole set
// and one still waiting for a part, with and without /K: the run ends with
// 255 and "^C", no message is deleted unless its file is whole under its
// name, and no temporary file is left: the set in hand is published as far
// as it was written, or with /K removed.
TEST(FaultyHostTest, BreakAtEveryCall) {
  const std::string data = RandomBytes(500, 5);
  const std::vector<std::string> waiting =
      EncodeParts(RandomBytes(400, 6), "B.BIN", 4);
  auto station = [&](Station& st) {
    st.SendParts(EncodeParts(data, "A.BIN", 5), "A");
    st.SendParts({waiting[0], waiting[1]}, "B", 10);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/K"}, std::vector<std::string>{}}) {
    long calls = 0;
    {
      Station st;
      station(st);
      FaultyRig rig(st.work, st.env);
      ASSERT_EQ(rig.Run(args), 0);
      calls = static_cast<long>(rig.host->calls.size());
    }
    ASSERT_GT(calls, 20);
    for (long n = 1; n <= calls; ++n) {
      SCOPED_TRACE(std::string(args.empty() ? "no /K" : "/K") +
                   ", break at call " + std::to_string(n));
      Station st;
      station(st);
      FaultyRig rig(st.work, st.env);
      rig.host->BreakAt(n);
      ASSERT_EQ(rig.Run(args), 255);
      EXPECT_NE(rig.out.find("^C\n"), std::string::npos);
      std::vector<std::string> files = ListDir(st.files);
      if (ListDir(st.mail).size() < 5) {
        EXPECT_EQ(ReadFile(st.files + "/A.BIN"), data);
      }
      for (const std::string& f : files) {
        EXPECT_EQ(f.rfind(".kivra-", 0), std::string::npos) << f;
      }
      // Without /K a file whose "Building: " line was shown has its name.
      if (args.empty() &&
          rig.out.find("Building: C:\\FD\\FILES\\B.BIN") != std::string::npos) {
        EXPECT_TRUE(FileExists(st.files + "/B.BIN"));
      }
    }
  }
}

}  // namespace
}  // namespace kivra::testing
