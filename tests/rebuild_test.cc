// Set rebuilding in-process: the sets it reports, and what it publishes.
#include "decode/rebuild.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kivra::decode {
namespace {

using testing::EncodeParts;
using testing::ListDir;
using testing::RandomBytes;
using testing::ReadFile;
using testing::WriteFile;

// Runs the set decoder in-process on part files written to a temporary directory, and checks the
// set records, the console text and the files left behind. A Pass is built from a map of part
// names to texts, and Run then decodes them once with /K on or off. The results stay in its fields
// for the test to read, while the directory lives as long as the Pass. Console text is compared
// whole, so the order of messages matters too.
struct Pass {
  testing::TempDir dir;
  std::string console, diag;
  std::vector<RebuiltSet> sets;
  common::Outcome outcome;

  explicit Pass(const std::map<std::string, std::string>& parts) {
    testing::MakeDirs(dir.path() + "/in");
    for (const auto& [name, text] : parts)
      WriteFile(dir.path() + "/" + name, text);
    // A std::map iterates in name order, so the list is sorted however the test wrote its parts,
    // and the parts of a set stand together.
    for (const auto& [name, text] : parts) list.NAMES.push_back(name);
  }
  void Run(bool erase) {
    platform::Host host(testing::Captured(dir.path(), &console, &diag));
    common::Switches sw;
    sw.ERASEIT = erase;
    common::Setup setup;
    setup.FILES_DIR = "in\\";
    common::Buffers buffers;
    // BSIZE below has to state the same length as this allocation, since the decoder is handed
    // only the two fields.
    buffers.BUF.reset(new char[common::kBufferSize]);
    buffers.BSIZE = common::kBufferSize;
    sets = DECODE(host, sw, setup, buffers, list, &outcome);
    host.RemoveTemporaryDirs();  // as the run does once it is over
  }
  extract::PartList list;
};

TEST(RebuildTest, ReportsEachSetWithItsParts) {
  std::string one = RandomBytes(400, 1), two = RandomBytes(400, 2);
  // 400 bytes are nine lines of up to 45 bytes plus the zero-length one; ten lines at four a part
  // give the three parts asserted below. The second set is then given only two of its three.
  std::vector<std::string> a = EncodeParts(one, "ONE", 4);
  std::vector<std::string> b = EncodeParts(two, "TWO", 4);
  ASSERT_EQ(a.size(), 3u);
  Pass p({{"A.UUA", a[0]},
          {"A.UUB", a[1]},
          {"A.UUC", a[2]},
          {"B.UUA", b[0]},
          {"B.UUB", b[1]}});
  p.Run(true);
  ASSERT_EQ(p.sets.size(), 2u);
  EXPECT_EQ(p.sets[0].OFNAME, "in\\ONE");
  EXPECT_EQ(p.sets[0].parts,
            (std::vector<std::string>{"A.UUA", "A.UUB", "A.UUC"}));
  EXPECT_TRUE(p.sets[0].built);
  EXPECT_FALSE(p.sets[1].built);
  EXPECT_TRUE(p.sets[1].removed);
  EXPECT_EQ(p.console,
            "\nBuilding: in\\ONE\nBuilding: in\\TWO\n"
            "\aincomplete file in\\TWO\nNot built: in\\TWO\n");
  EXPECT_EQ(ListDir(p.dir.path() + "/in"), std::vector<std::string>{"ONE"});
  EXPECT_EQ(ReadFile(p.dir.path() + "/in/ONE"), one);
  EXPECT_FALSE(p.outcome.host_failed);
}

// Without /K an unfinished set's file gets its name as far as it was
// written; with /K it is removed, after an open line is ended.
TEST(RebuildTest, UnfinishedSetsWithAndWithoutK) {
  std::string data = RandomBytes(200, 3);
  std::string part = EncodeParts(data, "T.BIN", 10)[0];
  // 200 bytes fit in this one part, so cutting it at the end line loses no data. That is why the
  // file kept without /K can be compared with all of data.
  std::string cut = part.substr(0, part.find("end")) + "\r\n";  // empty line
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase ? "/K" : "no /K");
    Pass p({{"T.UUA", cut}});
    p.Run(erase);
    EXPECT_EQ(p.console, std::string("\nBuilding: in\\T.BIN\n"
                                     "Unexpected end of file ") +
                             (erase ? "\nNot built: in\\T.BIN\n" : "\n"));
    EXPECT_EQ(
        ListDir(p.dir.path() + "/in"),
        erase ? std::vector<std::string>{} : std::vector<std::string>{"T.BIN"});
    if (!erase) {
      EXPECT_EQ(ReadFile(p.dir.path() + "/in/T.BIN"), data);
    }
  }
}

}  // namespace
}  // namespace kivra::decode
