// The exact check of a set against its KIVRA-PART lines.
#include "decode/sending_check.h"

#include <gtest/gtest.h>

namespace kivra::decode {
namespace {

// Each damaged row spoils one thing and leaves the rest right, so `why` shows which check caught
// it.
TEST(SendingCheckTest, FirstFault) {
  const std::string a = "first part", b = "second";
  const std::uint32_t ca = format::Crc32(0, a), cb = format::Crc32(0, b);
  const std::uint32_t whole = format::Crc32(0, a + b);
  const std::uint64_t size = a.size() + b.size();
  // Both lines carry the same ID, part count, total size and whole checksum; the part number and
  // the part's own checksum differ.
  auto line = [&](unsigned k, std::uint32_t pcrc) {
    return format::PartLine{0x1234, k, 2, pcrc, size, whole, std::nullopt};
  };
  format::PartLine l1 = line(1, ca), l2 = line(2, cb);
  format::PartLine other = l2;
  other.id = 99;
  // The checksum is the right one for the second part, so the number alone is at fault.
  format::PartLine wrong_k = line(1, cb);
  format::PartLine bad_size = l1, bad_size2 = l2;
  // Both lines get the same wrong size, 17 for parts of 10 and 6 bytes. They agree with each other
  // and their parts pass, so the fault shows in the total alone. The whole checksum below is
  // spoiled in the same way.
  bad_size.size = bad_size2.size = size + 1;
  format::PartLine bad_crc = l1, bad_crc2 = l2;
  bad_crc.crc = bad_crc2.crc = whole ^ 1;
  PartSum sa{a.size(), ca}, sb{b.size(), cb};
  struct Row {
    const char* what;
    // A null line means that the part came without one. When no part has a line the set is
    // unchecked, but one missing beside one present is damage.
    std::vector<CheckedPart> parts;
    Sending::Kind kind;
    std::string why;
  };
  using K = Sending::Kind;
  const std::vector<Row> rows = {
      {"no lines",
       {{"X.UUA", nullptr, sa}, {"X.UUB", nullptr, sb}},
       K::kUnchecked,
       ""},
      {"as sent", {{"X.UUA", &l1, sa}, {"X.UUB", &l2, sb}}, K::kMatches, ""},
      {"a line missing",
       {{"X.UUA", &l1, sa}, {"X.UUB", nullptr, sb}},
       K::kDamaged,
       "a KIVRA-PART line is missing"},
      {"two IDs",
       {{"X.UUA", &l1, sa}, {"X.UUB", &other, sb}},
       K::kDamaged,
       "two sendings"},
      {"a part's bytes",
       {{"X.UUA", &l1, sb}, {"X.UUB", &l2, sb}},
       K::kDamaged,
       "part X.UUA"},
      {"a part's number",
       {{"X.UUA", &l1, sa}, {"X.UUB", &wrong_k, sb}},
       K::kDamaged,
       "part X.UUB"},
      {"fewer parts than said",
       {{"X.UUA", &l1, sa}},
       K::kDamaged,
       "part X.UUA"},
      {"the size",
       {{"X.UUA", &bad_size, sa}, {"X.UUB", &bad_size2, sb}},
       K::kDamaged,
       "its size"},
      {"the checksum",
       {{"X.UUA", &bad_crc, sa}, {"X.UUB", &bad_crc2, sb}},
       K::kDamaged,
       "its checksum"},
  };
  for (const Row& row : rows) {
    Sending s = CheckSending(row.parts);
    EXPECT_EQ(s.kind, row.kind) << row.what;
    EXPECT_EQ(s.why, row.why) << row.what;
  }
}

}  // namespace
}  // namespace kivra::decode
