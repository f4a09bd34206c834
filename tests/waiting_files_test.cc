/*
 * Checks which files a pass reports as still waiting for parts, and the line of text that tells of
 * each. The first test builds a part list and rebuilt sets by hand, passes both to WaitingFiles
 * and flattens each result to a short string, so a case can state its outcome in full. The second
 * fills a Waiting directly and checks only its wording.
 */
#include <gtest/gtest.h>

#include "run/pending.h"

namespace kivra::run {
namespace {

using Kind = decode::NotBuilt::Kind;

decode::RebuiltSet Set(const std::string& sent,
                       const std::vector<std::string>& parts, bool built,
                       Kind kind = Kind::kNone, const std::string& part = {}) {
  decode::RebuiltSet s;
  s.sent_name = sent;
  s.OFNAME = "C:\\FD\\FILES\\" + sent;
  s.parts = parts;
  s.built = built;
  s.why.kind = kind;
  // What the part means depends on the kind. With kWaiting it is the part still needed, A.UUC.
  // With kSequence it is the one met out of turn: C.UUD after C.UUA leaves C.UUB and C.UUC
  // missing, while D.UUB after D.UUA leaves no gap and so no wait.
  s.why.part = part;
  return s;
}

// A set that stopped at a write error, with the parts that came after.
decode::RebuiltSet Stopped(const std::string& sent,
                           const std::vector<std::string>& parts,
                           const std::vector<std::string>& after) {
  decode::RebuiltSet s = Set(sent, parts, false, Kind::kWriteError);
  s.after_stop = after;
  return s;
}

// The part files of the scan, the n-th cut by message n.
extract::PartList Listed(const std::vector<std::string>& names) {
  extract::PartList list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    extract::ADD_NAME(list, names[i]);
    // The date carries the list position, so the expected "day 0" tells which message was taken as
    // the oldest, and Z.UUA listed before A.UUB must come first despite its name.
    list.senders[names[i]] = {i, "day " + std::to_string(i), "X", 1, 2};
  }
  return list;
}

// Which files a pass leaves waiting, and for what: one line each, as
// "NAME K missing,... since".
TEST(WaitingFilesTest, WhatAPassLeavesWaiting) {
  struct Case {
    std::string what;
    std::vector<std::string> listed;
    std::vector<decode::RebuiltSet> sets;
    std::vector<std::string> waiting;
  } cases[] = {
      {"all built", {"A.UUA"}, {Set("A.BIN", {"A.UUA"}, true)}, {}},
      {"a set still open",
       {"A.UUA", "A.UUB"},
       {Set("A.BIN", {"A.UUA", "A.UUB"}, false, Kind::kWaiting, "A.UUC")},
       {"A.BIN 2 A.UUC day 0"}},
      {"later parts without their first",
       {"B.UUB", "B.UUC"},
       {},
       {"B 2 - day 0"}},
      {"a gap of two parts",
       {"C.UUA", "C.UUD", "C.UUE"},
       {Set("C.BIN", {"C.UUA"}, false, Kind::kSequence, "C.UUD")},
       {"C.BIN 3 C.UUB,C.UUC day 0"}},
      {"a repeat with a bad table fills no gap: damage, not waiting",
       {"D.UUA", "D.UUB"},
       {Set("D.BIN", {"D.UUA"}, false, Kind::kSequence, "D.UUB")},
       {}},
      {"a first part that no set took will not be completed",
       {"E.UUA", "E.UUB"},
       {},
       {}},
      {"a stray part of a file that was built",
       {"F.UUA", "F.UUC"},
       {Set("F.BIN", {"F.UUA"}, true)},
       {}},
      {"a set that stopped at a write error waits for nothing",
       {"G.UUA", "G.UUB"},
       {Stopped("G.BIN", {"G.UUA"}, {"G.UUB"})},
       {}},
      {"oldest first",
       {"Z.UUA", "A.UUB"},
       {Set("Z.BIN", {"Z.UUA"}, false, Kind::kWaiting, "Z.UUB")},
       {"Z.BIN 1 Z.UUB day 0", "A 1 - day 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    extract::PartList list = Listed(c.listed);
    std::vector<std::string> got;
    for (const Waiting& w : WaitingFiles(list, c.sets)) {
      std::string missing;
      for (const std::string& m : w.missing) {
        missing += (missing.empty() ? "" : ",") + m;
      }
      // The count is of the parts listed, not of those the set took: C.BIN shows 3 though its set
      // holds C.UUA alone. A dash means no part could be named, as when the first is absent.
      got.push_back(w.name + " " + std::to_string(w.here) + " " +
                    (missing.empty() ? "-" : missing) + " " + w.oldest.date);
    }
    EXPECT_EQ(got, c.waiting);
  }
}

TEST(WaitingFilesTest, Line) {
  Waiting w;
  w.name = "A.ZIP";
  w.here = 2;
  w.missing = {"A.UUC", "A.UUD"};
  w.oldest = {0, "20 Dec 26  10:00:00", "Far Away Sysop", 100, 7};
  EXPECT_EQ(WaitingLine(w),
            "A.ZIP  2 of ? parts  waiting for A.UUC, A.UUD  since 20 Dec 26  "
            "10:00:00  from Far Away Sysop (100/7)");
  // Until this is set the total prints as "?". Clearing the missing names as well turns the
  // wording to "the first part".
  w.parts_sent = 4;
  w.missing.clear();
  EXPECT_EQ(WaitingLine(w),
            "A.ZIP  2 of 4 parts  waiting for the first part  since 20 Dec 26  "
            "10:00:00  from Far Away Sysop (100/7)");
}

}  // namespace
}  // namespace kivra::run
