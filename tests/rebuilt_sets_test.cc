// The records of a pass's sets: a set kept compact gives back what it was.
#include <gtest/gtest.h>

#include "decode/rebuild.h"

namespace kivra::decode {
namespace {

// Checks that the container for a pass's sets can store finished records in a compact form and
// still return them unchanged. Built makes a plain finished record, With alters a copy of it, and
// Told flattens a record to a string so that two can be compared. The test adds each case to one
// container, adds another record after it so that the case is over, and then asks whether it was
// kept whole and what comes back. Cases with compact false must be kept whole, and they too must
// come back equal.
RebuiltSet Built(const std::string& name, const std::string& sent,
                 const std::vector<std::string>& parts) {
  RebuiltSet s;
  s.OFNAME = name;
  s.sent_name = sent;
  s.parts = parts;
  s.read.resize(parts.size());
  s.built = true;
  s.bytes = 1234;
  return s;
}

RebuiltSet With(RebuiltSet s, const std::function<void(RebuiltSet&)>& change) {
  // The record was taken by value, so the change touches only this copy and the result can be used
  // directly in the table.
  change(s);
  return s;
}

// What the readers after the pass look at, as one line.
std::string Told(const RebuiltSet& s) {
  std::string t = s.OFNAME + "|" + s.sent_name + "|";
  for (const std::string& p : s.parts) t += p + ",";
  // Digests are written as hash:size pairs, so the {7, 9} of the /K case reads 7:9 and a lost or
  // swapped value shows in the comparison.
  for (const extract::Digest& d : s.read)
    t += std::to_string(d.hash) + ":" + std::to_string(d.size) + ",";
  t += s.built ? "|built" : "|not built";
  t += s.removed ? " removed" : "";
  t += s.created ? "" : " not created";
  t += s.chained ? " chained" : "";
  t += s.mixed ? " mixed" : "";
  t += " " + std::to_string(s.bytes) + " why " +
       std::to_string(static_cast<int>(s.why.kind)) + " " + s.why.part;
  t += " sending " + std::to_string(static_cast<int>(s.sending.kind)) + " " +
       std::to_string(s.sending.size) + " " + std::to_string(s.sending.crc) +
       " " + s.sending.why;
  t +=
      " whole " + std::to_string(s.whole) + " " + s.whole_name + " " + s.joined;
  for (const std::string& p : s.after_stop) t += " after " + p;
  return t;
}

TEST(RebuiltSetsTest, ASetThatIsOverComesBackAsItWas) {
  // The order matters to the cases: A.UUA and A.UUB are listed in reverse yet expected to be
  // compact, while A.UUA and C.UUA are neighbours here and expected to stay whole. Being next to
  // each other in this list is therefore not what makes parts count as in a row.
  extract::PartList list;
  for (const char* n : {"B.UUA", "A.UUB", "A.UUA", "C.UUA", "D.UUA"})
    list.NAMES.push_back(n);
  const std::string dir = "C:\\FD\\FILES\\";
  struct Case {
    const char* what;
    RebuiltSet set;
    // Whether the container may give up the full record once the set is over; Whole is expected to
    // return the opposite.
    bool compact;
  } cases[] = {
      {"one part", Built(dir + "B.BIN", "B.BIN", {"B.UUA"}), true},
      {"parts in a row", Built(dir + "A.BIN", "A.BIN", {"A.UUA", "A.UUB"}),
       true},
      {"a free name of its own",
       Built(dir + "A.BI0", "A.BIN", {"A.UUA", "A.UUB"}), true},
      {"a name in another directory", Built("D:\\X\\C.BIN", "C.BIN", {"C.UUA"}),
       true},
      {"a name cut short", Built(dir + "LONGNAME", "LONGNAME.BIN", {"C.UUA"}),
       true},
      {"what /K read",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) {
              s.read[0] = {7, 9};
            }),
       true},
      {"not chained",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) { s.chained = false; }),
       true},
      {"a checked sending",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) {
              s.sending.kind = Sending::Kind::kMatches;
              // The size equals the record's own byte count, 1234, as it would for a sending that
              // matches. The checksum cannot be worked out from the other fields, so the compact
              // form has to carry it.
              s.sending.size = s.bytes;
              s.sending.crc = 0xdeadbeef;
            }),
       true},
      {"parts not in a row", Built(dir + "X.BIN", "X.BIN", {"A.UUA", "C.UUA"}),
       false},
      {"a part not listed", Built(dir + "X.BIN", "X.BIN", {"X.UUA"}), false},
      {"unfinished",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) { s.built = false; }),
       false},
      {"not built",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) {
              s.built = false;
              s.why.kind = NotBuilt::Kind::kWaiting;
              s.why.part = "C.UUB";
            }),
       false},
      {"a volume",
       With(Built(dir + "C.001", "C.001", {"C.UUA"}),
            [&](RebuiltSet& s) {
              s.whole = 0;
              s.whole_name = dir + "C";
            }),
       false},
      {"a damaged sending",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) {
              s.sending.kind = Sending::Kind::kDamaged;
              s.sending.why = "its size";
            }),
       false},
      {"parts after a write error",
       With(Built(dir + "C.BIN", "C.BIN", {"C.UUA"}),
            [](RebuiltSet& s) { s.after_stop = {"D.UUA"}; }),
       false},
  };
  // Each after a set already compact, so that the names' directory is
  // known and reused.
  RebuiltSets sets(&list);
  sets.emplace_back() = Built(dir + "D.BIN", "D.BIN", {"D.UUA"});
  // Index 0 is the D.BIN record. Each case then adds two records, itself and an empty one, so the
  // cases sit at 1, 3, 5 and so on.
  std::size_t at = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is filled in through the returned reference before the next one is added, because
    // adding the next is what ends it.
    sets.emplace_back() = c.set;
    sets.emplace_back();  // the one before is over
    EXPECT_EQ(sets.Whole(at), !c.compact);
    EXPECT_EQ(Told(sets.At(at)), Told(c.set));
    at += 2;
  }
  EXPECT_TRUE(sets.Whole(sets.size() - 1));  // the last stays whole
  EXPECT_EQ(Told(sets.At(0)), Told(Built(dir + "D.BIN", "D.BIN", {"D.UUA"})));
  // Converting to a plain vector has to expand the compact records as well. Entry 3 is the second
  // case, since 1 + 2 * 1 = 3, and that one was kept compact.
  std::vector<RebuiltSet> all = sets;
  ASSERT_EQ(all.size(), sets.size());
  EXPECT_EQ(Told(all[3]), Told(cases[1].set));
}

}  // namespace
}  // namespace kivra::decode
