#include "extract/deleting.h"

#include <gtest/gtest.h>

#include "extract/msg_header.h"
#include "host_wrapper.h"
#include "test_support.h"

namespace kivra::extract {
namespace {

using testing::ListDir;
using testing::WriteFile;

TEST(DeletingTest, JournalRoundTrip) {
  Journal j{"/srv/fido/mail",
            {{"1.MSG", 0x0123456789abcdefull}, {"odd\nname\\..\\x.MSG", 42}}};
  Journal back;
  ASSERT_TRUE(ParseJournal(FormatJournal(j), &back));
  EXPECT_EQ(back.dir, j.dir);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[1].name, "odd\nname\\..\\x.MSG");
  EXPECT_EQ(back.entries[0].hash, 0x0123456789abcdefull);
  // A list cut short by a kill loses its last line, nothing else.
  std::string text = FormatJournal(j);
  ASSERT_TRUE(ParseJournal(text.substr(0, text.size() - 3), &back));
  EXPECT_EQ(back.entries.size(), 1u);
  EXPECT_FALSE(ParseJournal("something else\n", &back));
}

// The list of a run killed among its deletions: the next run deletes what
// is still there with the listed contents, and only that.
TEST(DeletingTest, FinishEarlierDeletions) {
  testing::Station st;
  auto msg = [](const std::string& body) {
    testing::MsgFields m;
    m.subject = "TARVEX v1 A.UUA";
    m.body = body;
    return testing::MakeMsg(m);
  };
  auto hash = [](const std::string& all) {
    return ContentHash(std::string_view(all).substr(0, kHeaderSize),
                       std::string_view(all).substr(kHeaderSize));
  };
  WriteFile(st.mail + "/2.MSG", msg("part b"));
  WriteFile(st.mail + "/3.MSG", msg("changed since"));
  WriteFile(st.mail + "/4.MSG", msg("not listed"));
  Journal j{st.mail + "/",
            {{"1.MSG", 1},  // deleted before the kill
             {"2.MSG", hash(msg("part b"))},
             {"3.MSG", hash(msg("part c"))}}};
  WriteFile(st.work + "/.kivra-deleting", FormatJournal(j));
  testing::FaultyRig rig(st.work, st.env);
  run::Setup setup;
  setup.NET_MAIL = "C:\\FD\\MAIL\\";
  rig.host->InferDrive(st.fd, "C:\\FD\\");
  run::Outcome outcome;
  run::Switches sw;
  FinishEarlierDeletions(*rig.host, setup, sw, &outcome);
  EXPECT_EQ(ListDir(st.mail), (std::vector<std::string>{"3.MSG", "4.MSG"}));
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_FALSE(outcome.host_failed);

  // Another netmail directory's list is left alone.
  j.dir = "/elsewhere/";
  WriteFile(st.work + "/.kivra-deleting", FormatJournal(j));
  FinishEarlierDeletions(*rig.host, setup, sw, &outcome);
  EXPECT_EQ(ListDir(st.mail), (std::vector<std::string>{"3.MSG", "4.MSG"}));
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{".kivra-deleting"});
}

}  // namespace
}  // namespace kivra::extract
