// The decision of /K over plain facts, one station a row: what the scan
// cut from each message, what set rebuilding read and built, and what the
// KIVRA-PART lines said.
#include <gtest/gtest.h>

#include "verdict/decide.h"

namespace kivra::verdict {
namespace {

using extract::DigestOf;
using extract::PartFate;

struct Message {
  std::string name;
  std::string part;  // empty: kept by the scan, for `text`
  // For a kept message this is the reason its verdict must repeat. For a cut one it is the part's
  // text: its digest is held against the fate's, so "old" against a fate that read "new" keeps the
  // message.
  std::string text;
};

struct Row {
  const char* station;
  std::vector<Message> messages;
  // Keyed by part file name. A cut part may have no entry: C.UUA in row 4 has none, and its
  // message stays as "C.UUA was not built".
  std::map<std::string, PartFate> fates;
  std::vector<std::string> verdicts;
};

// The file is F in each fate, so two fates of a row can speak of one file whatever their set
// numbers.
PartFate Built(int set, std::string_view read, bool built = true) {
  PartFate f;
  f.built = built;
  f.file = "F";
  f.set = set;
  f.read = DigestOf(read);
  return f;
}
// Takes the fate by value, so the change lands on a copy and a row can set one more flag inside
// its braces.
PartFate With(PartFate f, const std::function<void(PartFate&)>& change) {
  change(f);
  return f;
}
PartFate Damaged(int set, std::string_view read) {
  return With(Built(set, read, false), [](PartFate& f) {
    // Size 100 and crc 7 match those in Checked, so the two stand for one file though row 2 puts
    // them in sets 0 and 1. With no such partner in the row the message stays.
    f.damaged = true;
    f.size = 100;
    f.crc = 7;
  });
}
PartFate Checked(int set, std::string_view read) {
  return With(Built(set, read), [](PartFate& f) {
    f.checked = true;
    f.size = 100;
    f.crc = 7;
  });
}

TEST(VerdictTest, EveryStep) {
  const std::vector<Row> rows = {
      {"a whole set goes",
       {{"1", "A.UUA", "a"}, {"2", "A.UUB", "b"}},
       {{"A.UUA", Built(0, "a")}, {"A.UUB", Built(0, "b")}},
       {"1 deleted", "2 deleted"}},
      {"1: what the scan kept stays",
       {{"1", "", "no part text in it"}},
       {},
       {"1: no part text in it"}},
      {"2: a damaged set goes once its file is had",
       {{"1", "A.UUA", "a"}, {"2", "B.UUA", "b"}},
       {{"A.UUA", Damaged(0, "a")}, {"B.UUA", Checked(1, "b")}},
       {"1 deleted", "2 deleted"}},
      {"2: and stays while it is not",
       {{"1", "A.UUA", "a"}},
       {{"A.UUA", Damaged(0, "a")}},
       {"1: F was not built"}},
      {"3: a set of two files stays",
       {{"1", "A.UUA", "a"}},
       {{"A.UUA",
         With(Built(0, "a", false), [](PartFate& f) { f.mixed = true; })}},
       {"1: its set mixes parts of more than one file"}},
      {"4: a set not built stays, one waiting says for what",
       {{"1", "A.UUA", "a"}, {"2", "B.UUA", "b"}, {"3", "C.UUA", "c"}},
       {{"A.UUA", Built(0, "a", false)},
        {"B.UUA", With(Built(1, "b", false),
                       [](PartFate& f) {
                         f.waiting = "F: waiting for parts B.UUB (1 of 2 here)";
                       })}},
       {"1: F was not built", "2: F: waiting for parts B.UUB (1 of 2 here)",
        "3: C.UUA was not built"}},
      {"5: a part file replaced by a later message keeps the earlier",
       {{"1", "A.UUA", "old"}, {"2", "A.UUA", "new"}},
       {{"A.UUA", Built(0, "new")}},
       {"1: its part file A.UUA was replaced by a later message", "2 deleted"}},
      {"6: volumes are one file: a volume's part not sound keeps them all",
       {{"1", "V1.UUA", "a"}, {"2", "V2.UUA", "other"}},
       {{"V1.UUA", Built(5, "a")}, {"V2.UUA", Built(5, "b")}},
       {"1: another part file of F could not be written",
        "2: its part file V2.UUA was replaced by a later message"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.station);
    // Each row needs a ledger of its own, or messages of earlier rows would be judged again.
    extract::DeletionLedger l;
    for (const Message& m : row.messages) {
      if (m.part.empty()) {
        l.Keep({m.name}, m.text);
      } else {
        l.Cut({m.name}, {}, 0, m.part, DigestOf(m.text), {});
      }
    }
    std::vector<std::string> got;
    for (const extract::Verdict& v : Decide(l.entries(), row.fates)) {
      // The reason is read only when the message stays; a removed one shows as deleted alone.
      got.push_back(v.entry->message.name +
                    (v.remove ? " deleted" : ": " + v.why));
    }
    // Order and count are compared too, so the verdicts must come in the order of the messages,
    // one for each.
    EXPECT_EQ(got, row.verdicts);
  }
}

}  // namespace
}  // namespace kivra::verdict
