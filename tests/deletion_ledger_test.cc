#include "extract/deletion_ledger.h"

#include <gtest/gtest.h>

namespace kivra::extract {
namespace {

platform::FoundFile F(const std::string& name) { return {name}; }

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
  l.Cut(F("1.MSG"), {}, 1, "A.UUA", "table a");
  l.Cut(F("2.MSG"), {}, 2, "A.UUB", "table b");
  l.Cut(F("3.MSG"), {}, 3, "B.UUA", "table c");
  l.Keep(F("4.MSG"), "no part text in it");
  l.Cut(F("5.MSG"), {}, 5, "C.UUA", "table e");
  EXPECT_EQ(
      Deleted(l, {{"A.UUA", {true, "C:\\IN\\A.ZIP", 0, "table a"}},
                  {"A.UUB", {true, "C:\\IN\\A.ZIP", 0, "table b"}},
                  {"B.UUA", {false, "C:\\IN\\B.ZIP", 1, "table c"}}}),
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
  l.Cut(F("1.MSG"), {}, 1, "X.UUA", "table first");
  l.Cut(F("2.MSG"), {}, 2, "x.uua", "table second");
  l.Cut(F("3.MSG"), {}, 3, "Y.UUA", "table same");
  l.Cut(F("4.MSG"), {}, 4, "Y.UUA", "table same");  // a resend
  l.Cut(F("5.MSG"), {}, 5, "Z.UUA", "table z");
  std::map<std::string, PartFate> built = {
      {"X.UUA", {true, "X", 0, "table second"}},
      {"Y.UUA", {true, "Y", 1, "table same"}},
      {"Z.UUA", {true, "Z", 2, "table z, changed after it was written"}}};
  EXPECT_EQ(Deleted(l, built),
            (std::vector<std::string>{
                "1.MSG: its part file X.UUA was replaced by a later message",
                "2.MSG deleted", "3.MSG deleted", "4.MSG deleted",
                "5.MSG: its part file Z.UUA was replaced by a later message"}));
  // Twins X.UUA and x.uua in the work directory: the scan wrote one each,
  // set rebuilding read X.UUA alone, which holds the first text.
  built["X.UUA"].read = "table first";
  EXPECT_EQ(Deleted(l, built)[0], "1.MSG deleted");
  EXPECT_EQ(Deleted(l, built)[1],
            "2.MSG: its part file x.uua was replaced by a later message");
}

// A set one of whose part files came from no message written in full
// keeps all its messages: none of its parts is left without the others.
TEST(DeletionLedgerTest, ASetLosesAllItsMessagesOrNone) {
  DeletionLedger l;
  l.Keep(F("1.MSG"), "its part file could not be written");
  l.Cut(F("2.MSG"), {}, 2, "A.UUB", "table b");
  EXPECT_EQ(Deleted(l, {{"A.UUA", {true, "A.ZIP", 0, "table a, cut short"}},
                        {"A.UUB", {true, "A.ZIP", 0, "table b"}}}),
            (std::vector<std::string>{
                "1.MSG: its part file could not be written",
                "2.MSG: another part file of A.ZIP could not be written"}));
}

TEST(DeletionLedgerTest, ContentHashCoversHeaderAndText) {
  EXPECT_EQ(ContentHash("ab", "c"), ContentHash("a", "bc"));
  EXPECT_NE(ContentHash("ab", "c"), ContentHash("ab", "d"));
  EXPECT_EQ(ContentHash("", ""), 14695981039346656037ull);
}

}  // namespace
}  // namespace kivra::extract
