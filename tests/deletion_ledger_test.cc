#include "extract/deletion_ledger.h"

#include <gtest/gtest.h>

#include "verdict/decide.h"

namespace kivra::extract {
namespace {

platform::FoundFile F(const std::string& name) { return {name}; }

// A message that cut `text` into `part`, from 1:2/3 "Ann" unless told.
void Cut(DeletionLedger& l, const std::string& msg, const std::string& part,
         std::string_view text, PartCut origin = {0, {}, 2, 3, "Ann"}) {
  l.Cut(F(msg), {}, 0, part, DigestOf(text), std::move(origin));
}

PartFate Fate(bool built, std::string file, int set, std::string_view read) {
  PartFate f;
  f.built = built;
  f.file = std::move(file);
  f.set = set;
  f.read = DigestOf(read);
  return f;
}

std::vector<std::string> Deleted(const DeletionLedger& ledger,
                                 const std::map<std::string, PartFate>& fates) {
  std::vector<std::string> out;
  for (const Verdict& v : verdict::Decide(ledger.entries(), fates)) {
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

// Whether a set that reached its end is one file as sent, each row a
// station in words: the messages of the scan in order (message, part name,
// text, origin), then the parts the set read with the texts it read.
TEST(DeletionLedgerTest, OneFileAsSent) {
  const PartCut ann = {0, {}, 2, 3, "Ann"};
  const PartCut other_node = {0, {}, 2, 4, "Ann"};
  const PartCut other_net = {0, {}, 5, 3, "Ann"};
  const PartCut bob = {0, {}, 2, 3, "Bob"};
  struct Msg {
    const char* part;
    const char* text;
    PartCut origin;
  };
  struct Case {
    const char* what;
    std::vector<Msg> scan;
    std::vector<std::pair<std::string, std::string>> read;
    bool chained;
    bool one_file;
    bool checked = false;  // its KIVRA-PART lines were checked exactly
  } cases[] = {
      {"one sending",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", ann}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       true},
      {"a part without its include line",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", ann}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       false,
       false},
      {"a resend of the same bytes",
       {{"A.UUA", "a", ann}, {"a.uua", "a", ann}, {"A.UUB", "b", ann}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       true},
      {"the same bytes from another node",
       {{"A.UUA", "a", ann}, {"A.UUA", "a", other_node}, {"A.UUB", "b", ann}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       false},
      {"parts from another net",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", other_net}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       false},
      {"parts from another sender",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", bob}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       false},
      {"the corrected file sent again, whole",
       {{"A.UUA", "a1", ann},
        {"A.UUB", "b1", ann},
        {"A.UUA", "a2", ann},
        {"A.UUB", "b2", ann}},
       {{"A.UUA", "a2"}, {"A.UUB", "b2"}},
       true,
       true},
      {"the corrected file sent again, shorter",
       {{"A.UUA", "a1", ann},
        {"A.UUB", "b1", ann},
        {"A.UUC", "c1", ann},
        {"A.UUA", "a2", ann},
        {"A.UUB", "b2", ann}},
       {{"A.UUA", "a2"}, {"A.UUB", "b2"}},
       true,
       true},
      {"the corrected file still arriving",
       {{"A.UUA", "a1", ann}, {"A.UUB", "b1", ann}, {"A.UUA", "a2", ann}},
       {{"A.UUA", "a2"}, {"A.UUB", "b1"}},
       true,
       false},
      {"two sendings interleaved",
       {{"A.UUA", "a1", ann},
        {"A.UUA", "a2", ann},
        {"A.UUB", "b1", ann},
        {"A.UUB", "b2", ann}},
       {{"A.UUA", "a2"}, {"A.UUB", "b2"}},
       true,
       false},
      {"a junk twin from another origin before the file",
       {{"A.UUA", "junk", bob}, {"A.UUA", "a", ann}, {"A.UUB", "b", ann}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       true},
      {"a junk twin from another origin after the file",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", ann}, {"A.UUA", "junk", bob}},
       {{"A.UUA", "junk"}, {"A.UUB", "b"}},
       true,
       false},
      {"a checked set read last, an earlier sending's part after it: its ID "
       "told them apart",
       {{"A.UUA", "new a", ann},
        {"A.UUB", "new b", ann},
        {"A.UUA", "old a", ann},
        {"A.UUA", "new a", ann}},
       {{"A.UUA", "new a"}, {"A.UUB", "new b"}},
       true,
       true,
       true},
      {"the same unchecked is a mix",
       {{"A.UUA", "new a", ann},
        {"A.UUB", "new b", ann},
        {"A.UUA", "old a", ann},
        {"A.UUA", "new a", ann}},
       {{"A.UUA", "new a"}, {"A.UUB", "new b"}},
       true,
       false},
      {"a checked set still needs one sender",
       {{"A.UUA", "a", ann}, {"A.UUB", "b", bob}},
       {{"A.UUA", "a"}, {"A.UUB", "b"}},
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeletionLedger l;
    int n = 0;
    for (const Msg& m : c.scan) {
      Cut(l, std::to_string(++n) + ".MSG", m.part, m.text, m.origin);
    }
    std::vector<std::string> parts;
    std::vector<Digest> read;
    for (const auto& [part, text] : c.read) {
      parts.push_back(part);
      read.push_back(DigestOf(text));
    }
    EXPECT_EQ(OneFileAsSent(parts, read, c.chained, l.Origins(), c.checked),
              c.one_file);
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
