/*
 * Records what became of each scanned message and judges whether a rebuilt set is one file as it
 * was sent. Keep and Cut append entries in scan order, and Origins groups the cut ones by part
 * name, using the entry's index as its place in time. OneFileAsSent compares those origins with
 * the digests that were read. Lookups work only because both sides put part names through
 * STUPCASE.
 */
#include "extract/deletion_ledger.h"

#include "platform/strings.h"

namespace kivra::extract {

std::uint64_t ContentHash(std::string_view header, std::string_view text) {
  Hasher h;
  h.Add(header);
  h.Add(text);
  return h.Value().hash;
}

// `why` must not be empty: an empty `kept` is what marks an entry as cut in full, and Origins
// would then count this message.
void DeletionLedger::Keep(platform::FoundFile message, std::string why,
                          bool for_here) {
  LedgerEntry e;
  e.message = std::move(message);
  e.kept = std::move(why);
  e.for_here = for_here;
  entries_.push_back(std::move(e));
}

void DeletionLedger::Cut(platform::FoundFile message, platform::FileId id,
                         std::uint64_t hash, const std::string& part,
                         Digest cut, PartCut origin) {
  LedgerEntry e;
  e.message = std::move(message);
  e.id = id;
  e.hash = hash;
  e.part = part;
  e.cut = cut;
  e.origin = std::move(origin);
  entries_.push_back(std::move(e));
}

PartOrigins DeletionLedger::Origins() const {
  PartOrigins origins;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const LedgerEntry& e = entries_[i];
    if (!e.kept.empty()) continue;
    PartCut c = e.origin;
    // Indexes only grow, so the cuts under one name are in ascending order and the last is the
    // latest.
    c.at = i;
    c.cut = e.cut;
    origins[platform::STUPCASE(e.part)].cuts.push_back(std::move(c));
  }
  return origins;
}

namespace {

bool SameSender(const PartCut& a, const PartCut& b) {
  return a.net == b.net && a.node == b.node && a.from == b.from;
}

// With a second sending under the same part names: whether the set read
// the later one whole.
bool LaterSendingWhole(const std::vector<std::string>& parts,
                       const std::vector<Digest>& read,
                       const PartOrigins& origins) {
  std::size_t last_before = 0;
  bool first = true;
  std::size_t latest_other = 0;
  bool other = false;
  std::size_t earliest_read = SIZE_MAX;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto it = origins.find(platform::STUPCASE(parts[i]));
    // A part not cut in this run gives no order to go by.
    if (it == origins.end() || it->second.cuts.empty()) return false;
    const std::vector<PartCut>& cuts = it->second.cuts;
    std::size_t last = cuts.back().at;
    if (!first && last <= last_before) return false;
    first = false;
    last_before = last;
    for (const PartCut& c : cuts) {
      if (c.cut == read[i]) {
        earliest_read = std::min(earliest_read, c.at);
      } else {
        latest_other = std::max(latest_other, c.at);
        other = true;
      }
    }
  }
  // With sendings at 0, 1 and then 2, 3, reading the bytes of 2 and 3 gives 1 < 2, true. Reading 2
  // and 1 gives latest other 3 and earliest read 1, false.
  return !other || latest_other < earliest_read;
}

}  // namespace

bool OneFileAsSent(const std::vector<std::string>& parts,
                   const std::vector<Digest>& read, bool chained,
                   const PartOrigins& origins, bool checked) {
  if (!chained) return false;
  const PartCut* sender = nullptr;
  bool second_sending = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto it = origins.find(platform::STUPCASE(parts[i]));
    if (it == origins.end()) continue;  // not cut in this run: kept anyway
    for (const PartCut& c : it->second.cuts) {
      // Messages of other bytes only signal a second sending; their sender is not compared.
      if (i >= read.size() || c.cut != read[i]) {
        second_sending = true;
        continue;
      }
      if (!sender) sender = &c;
      if (!SameSender(c, *sender)) return false;
    }
  }
  // `checked` spares a set only the test of order: the chain and the single sender were required
  // above.
  return !second_sending || checked || LaterSendingWhole(parts, read, origins);
}

}  // namespace kivra::extract
