/*
 * Checks the list of deletions that a killed run leaves for the next one. The first test takes a
 * Journal through FormatJournal and ParseJournal; the others write a list at the path the fixture
 * got from JournalName, call Finish, and look at the netmail directory, the work directory and the
 * error text. A message goes only if its name, contents and subject all fit and the list itself is
 * accepted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "deletion/earlier_list.h"
#include "extract/deletion_ledger.h"
#include "faulty_rig.h"
#include "format/msg_header.h"
#include "test_support.h"

namespace kivra::deletion {

using extract::ContentHash;
using format::kHeaderSize;
namespace {

using testing::ListDir;
using testing::ListMail;
using testing::WriteFile;

TEST(DeletingTest, JournalRoundTrip) {
  // The second name holds a line break and backslashes, which must not split its entry or change
  // on the way back.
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
  // Parsing still succeeds, and the damaged entry is dropped rather than read with a shortened
  // hash. The count of 1 also shows that entries from the earlier parse are replaced, not added
  // to.
  ASSERT_TRUE(ParseJournal(text.substr(0, text.size() - 3), &back));
  EXPECT_EQ(back.entries.size(), 1u);
  EXPECT_FALSE(ParseJournal("something else\n", &back));
}

std::string Msg(const std::string& subject, const std::string& body) {
  testing::MsgFields m;
  m.subject = subject;
  m.body = body;
  return testing::MakeMsg(m);
}

std::uint64_t Hash(const std::string& all) {
  // Header and body are hashed as two pieces. A message shorter than kHeaderSize would make the
  // second substr throw.
  return ContentHash(std::string_view(all).substr(0, format::kHeaderSize),
                     std::string_view(all).substr(format::kHeaderSize));
}

struct Earlier : ::testing::Test {
  testing::Station st;
  // Built from st, so it has to be declared after it.
  testing::FaultyRig rig{st.work, st.env};
  common::Setup setup;
  common::Outcome outcome;
  common::Switches sw;
  std::string journal;  // its path

  void SetUp() override {
    setup.NET_MAIL = "C:\\FD\\MAIL\\";
    setup.read = true;
    // NET_MAIL is a DOS path, so the drive is tied to the station's directory before JournalName
    // is asked.
    rig.host.InferDrive(st.fd, "C:\\FD\\");
    std::optional<std::string> name = JournalName(rig.host, setup);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->rfind(".kivra-deleting-", 0), 0u);
    journal = st.work + "/" + *name;
  }
  void Finish() { FinishEarlierDeletions(rig.host, setup, sw, &outcome); }
};

// The list of a run killed among its deletions: the next run deletes what
// is still there with the listed contents, and only that.
TEST_F(Earlier, FinishesWhatIsListed) {
  WriteFile(st.mail + "/2.MSG", Msg("TARVEX v1 A.UUB", "part b"));
  // Listed below with the hash of "part c", so these other contents keep it.
  WriteFile(st.mail + "/3.MSG", Msg("TARVEX v1 A.UUC", "changed since"));
  WriteFile(st.mail + "/4.MSG", Msg("TARVEX v1 A.UUD", "not listed"));
  // Its listed hash does match; the subject alone saves it.
  WriteFile(st.mail + "/5.MSG", Msg("Dinner", "a letter"));
  Journal j{st.mail + "/",
            {{"1.MSG", 1},  // deleted before the kill
             {"2.MSG", Hash(Msg("TARVEX v1 A.UUB", "part b"))},
             {"3.MSG", Hash(Msg("TARVEX v1 A.UUC", "part c"))},
             // only a transfer message is ever deleted through a list
             {"5.MSG", Hash(Msg("Dinner", "a letter"))}}};
  WriteFile(journal, FormatJournal(j));
  Finish();
  EXPECT_EQ(ListMail(st.mail),
            (std::vector<std::string>{"3.MSG", "4.MSG", "5.MSG"}));
  // The list is removed once worked through, although 3.MSG and 5.MSG stayed.
  EXPECT_EQ(ListDir(st.work), std::vector<std::string>{});
  EXPECT_FALSE(outcome.host_failed);
  EXPECT_EQ(rig.err, "");

  // Another netmail directory's list under this name is left alone.
  j.dir = "/elsewhere/";
  WriteFile(journal, FormatJournal(j));
  Finish();
  EXPECT_EQ(ListMail(st.mail),
            (std::vector<std::string>{"3.MSG", "4.MSG", "5.MSG"}));
  EXPECT_EQ(ListDir(st.work).size(), 1u);
  EXPECT_NE(rig.err.find("not a list of deletions of"), std::string::npos);
}

// A list that anyone but this user could have put there names nothing.
TEST_F(Earlier, DistrustsWhatOthersCouldHaveWritten) {
  std::string msg = Msg("TARVEX v1 A.UUB", "part b");
  // Name and hash are right, so 2.MSG would be deleted if any case below let the list through.
  std::string list = FormatJournal({st.mail + "/", {{"2.MSG", Hash(msg)}}});
  struct Case {
    // Also the exact reason expected in the error text.
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"writable by group or others",
       [&] {
         WriteFile(journal, list);
         ::chmod(journal.c_str(), 0664);
       }},
      {"larger than 64 KB",
       [&] { WriteFile(journal, list + std::string(70000, '0')); }},
      {"it has more than one link",
       [&] {
         WriteFile(st.work + "/other", list);
         ::link((st.work + "/other").c_str(), journal.c_str());
       }},
      {"not a regular file",
       [&] {
         WriteFile(st.work + "/other", list);
         ::symlink((st.work + "/other").c_str(), journal.c_str());
       }},
      {"the work directory is writable by others",
       [&] {
         // The list itself is in order here; only the directory's mode spoils it. The loop sets
         // the mode back, or later cases would stop for this reason.
         WriteFile(journal, list);
         ::chmod(st.work.c_str(), 0777);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(st.mail + "/2.MSG", msg);
    // The rig gathers errors across cases, and the comparison below is with the whole text.
    rig.err.clear();
    c.plant();
    Finish();
    EXPECT_EQ(ListMail(st.mail), std::vector<std::string>{"2.MSG"});
    EXPECT_EQ(rig.err, "kivra: ignoring " + journal + ": " + c.what + "\n");
    ::chmod(st.work.c_str(), 0755);
    ::unlink(journal.c_str());
    ::unlink((st.work + "/other").c_str());
  }
}

}  // namespace
}  // namespace kivra::deletion
