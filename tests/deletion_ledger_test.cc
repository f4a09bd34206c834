#include "extract/deletion_ledger.h"

#include <gtest/gtest.h>

namespace kivra::extract {
namespace {

platform::FoundFile F(const std::string& name) { return {name}; }

// A message that cut `text` into `part`, from 1:2/3 "Ann" unless told.
void Cut(DeletionLedger& l, const std::string& msg, const std::string& part,
         std::string_view text, PartOrigin origin = {2, 3, "Ann", false}) {
  l.Cut(F(msg), {}, 0, part, DigestOf(text), std::move(origin));
}

PartFate Fate(bool built, std::string file, int set, std::string_view read) {
  return {built, false, std::move(file), set, DigestOf(read)};
}

std::vector<std::string> Deleted(const DeletionLedger& ledger,
                                 const std::map<std::string, PartFate>& fates) {
  std::vector<std::string> out;
  for (const Verdict& v : ledger.Decide(fates)) {
    out.push_back(v.entry->message.name +
                  (v.remove ? " deleted" : ": " + v.why));
  }
  return out;
}

TEST(DeletionLedgerTest, OnlyWhatWentIntoARebuiltSet) {
  DeletionLedger l;
  Cut(l, "1.MSG", "A.UUA", "table a");
  Cut(l, "2.MSG", "A.UUB", "table b");
  Cut(l, "3.MSG", "B.UUA", "table c");
  l.Keep(F("4.MSG"), "no part text in it");
  Cut(l, "5.MSG", "C.UUA", "table e");
  EXPECT_EQ(
      Deleted(l, {{"A.UUA", Fate(true, "C:\\IN\\A.ZIP", 0, "table a")},
                  {"A.UUB", Fate(true, "C:\\IN\\A.ZIP", 0, "table b")},
                  {"B.UUA", Fate(false, "C:\\IN\\B.ZIP", 1, "table c")}}),
      (std::vector<std::string>{
          "1.MSG deleted", "2.MSG deleted",
          "3.MSG: C:\\IN\\B.ZIP was not built", "4.MSG: no part text in it",
          "5.MSG: C.UUA was not built"}));  // never read into a set
}

// What set rebuilding read decides, under any case of the part name: a
// later text in the one file costs the earlier message nothing, and a
// part file that holds another text (a twin under another case that was
// not read, a file changed meanwhile) costs its message nothing either.
TEST(DeletionLedgerTest, WhatWasReadDecides) {
  DeletionLedger l;
  Cut(l, "1.MSG", "X.UUA", "table first");
  Cut(l, "2.MSG", "x.uua", "table second");
  Cut(l, "3.MSG", "Y.UUA", "table same");
  Cut(l, "4.MSG", "Y.UUA", "table same");  // a resend
  Cut(l, "5.MSG", "Z.UUA", "table z");
  std::map<std::string, PartFate> built = {
      {"X.UUA", Fate(true, "X", 0, "table second")},
      {"Y.UUA", Fate(true, "Y", 1, "table same")},
      {"Z.UUA", Fate(true, "Z", 2, "table z, changed after it was written")}};
  EXPECT_EQ(Deleted(l, built),
            (std::vector<std::string>{
                "1.MSG: its part file X.UUA was replaced by a later message",
                "2.MSG deleted", "3.MSG deleted", "4.MSG deleted",
                "5.MSG: its part file Z.UUA was replaced by a later message"}));
  // Twins X.UUA and x.uua in the work directory: the scan wrote one each,
  // set rebuilding read X.UUA alone, which holds the first text.
  built["X.UUA"].read = DigestOf("table first");
  EXPECT_EQ(Deleted(l, built)[0], "1.MSG deleted");
  EXPECT_EQ(Deleted(l, built)[1],
            "2.MSG: its part file x.uua was replaced by a later message");
}

// A set one of whose part files came from no message written in full
// keeps all its messages: none of its parts is left without the others.
TEST(DeletionLedgerTest, ASetLosesAllItsMessagesOrNone) {
  DeletionLedger l;
  l.Keep(F("1.MSG"), "its part file could not be written");
  Cut(l, "2.MSG", "A.UUB", "table b");
  EXPECT_EQ(Deleted(l, {{"A.UUA", Fate(true, "A.ZIP", 0, "table a, cut short")},
                        {"A.UUB", Fate(true, "A.ZIP", 0, "table b")}}),
            (std::vector<std::string>{
                "1.MSG: its part file could not be written",
                "2.MSG: another part file of A.ZIP could not be written"}));
}

TEST(DeletionLedgerTest, ContentHashCoversHeaderAndText) {
  EXPECT_EQ(ContentHash("ab", "c"), ContentHash("a", "bc"));
  EXPECT_NE(ContentHash("ab", "c"), ContentHash("ab", "d"));
  EXPECT_EQ(DigestOf("abc"), (Digest{ContentHash("ab", "c"), 3}));
}

// A part name cut twice is one file as sent only when both messages gave
// the same bytes from the same origin and sender.
TEST(DeletionLedgerTest, OriginsOfEachPartName) {
  struct Case {
    const char* what;
    std::string_view second_text;
    PartOrigin second_origin;
    bool mixed;
  } cases[] = {
      {"a resend of the same bytes", "table a", {2, 3, "Ann", false}, false},
      {"other bytes", "table other", {2, 3, "Ann", false}, true},
      {"another node", "table a", {2, 4, "Ann", false}, true},
      {"another net", "table a", {5, 3, "Ann", false}, true},
      {"another sender", "table a", {2, 3, "Bob", false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeletionLedger l;
    Cut(l, "1.MSG", "A.UUA", "table a");
    Cut(l, "2.MSG", "a.uua", c.second_text, c.second_origin);
    Cut(l, "3.MSG", "B.UUA", "table b", {7, 8, "Cy", false});
    l.Keep(F("4.MSG"), "its part file could not be written");
    PartOrigins o = l.Origins();
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o["A.UUA"].mixed, c.mixed);
    EXPECT_EQ(o["A.UUA"].from, "Ann");
    EXPECT_FALSE(o["B.UUA"].mixed);
    EXPECT_EQ(o["B.UUA"].net, 7);
  }
}

TEST(DeletionLedgerTest, AMixedSetKeepsEveryMessage) {
  DeletionLedger l;
  Cut(l, "1.MSG", "A.UUA", "table a");
  Cut(l, "2.MSG", "B.UUB", "table b");
  PartFate a = Fate(false, "A.ZIP", 0, "table a");
  PartFate b = Fate(false, "A.ZIP", 0, "table b");
  a.mixed = b.mixed = true;
  EXPECT_EQ(Deleted(l, {{"A.UUA", a}, {"B.UUB", b}}),
            (std::vector<std::string>{
                "1.MSG: its set mixes parts of more than one file",
                "2.MSG: its set mixes parts of more than one file"}));
}

}  // namespace
}  // namespace kivra::extract
