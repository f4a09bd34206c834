#include "extract/deletion_ledger.h"

#include <set>
#include <utility>

#include "platform/strings.h"

namespace kivra::extract {

std::uint64_t ContentHash(std::string_view header, std::string_view text) {
  Hasher h;
  h.Add(header);
  h.Add(text);
  return h.Value().hash;
}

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
      if (i >= read.size() || c.cut != read[i]) {
        second_sending = true;
        continue;
      }
      if (!sender) sender = &c;
      if (!SameSender(c, *sender)) return false;
    }
  }
  return !second_sending || checked || LaterSendingWhole(parts, read, origins);
}

namespace {

using Fates = std::map<std::string, PartFate>;  // by the name in upper case

// The sets every part file of which held what a message cut in full: only
// such a set may lose its messages.
std::map<int, bool> WholeSets(const std::vector<LedgerEntry>& entries,
                              const Fates& folded) {
  std::map<std::string, bool> sound;
  for (const LedgerEntry& e : entries) {
    if (!e.kept.empty()) continue;
    std::string key = platform::STUPCASE(e.part);
    auto fate = folded.find(key);
    if (fate != folded.end() && fate->second.read == e.cut) sound[key] = true;
  }
  std::map<int, bool> whole;
  for (const auto& [key, fate] : folded) {
    auto [it, fresh] = whole.emplace(fate.set, true);
    it->second = it->second && sound.count(key) > 0;
  }
  return whole;
}

// The files had in this run that their senders' lines check: by size and
// CRC-32.
using Had = std::set<std::pair<std::uint64_t, std::uint32_t>>;

Had FilesHad(const Fates& folded) {
  Had had;
  for (const auto& [key, fate] : folded) {
    if (fate.built && fate.checked) had.emplace(fate.size, fate.crc);
  }
  return had;
}

// Why a message that was cut in full stays; empty when it may go.
std::string WhyKept(const LedgerEntry& e, const Fates& folded,
                    std::map<int, bool>& whole, const Had& had) {
  auto fate = folded.find(platform::STUPCASE(e.part));
  // A damaged set's file, sent again and had whole: its messages are done.
  if (fate != folded.end() && fate->second.damaged &&
      fate->second.read == e.cut &&
      had.count({fate->second.size, fate->second.crc})) {
    return {};
  }
  if (fate != folded.end() && fate->second.mixed) {
    return "its set mixes parts of more than one file";
  }
  if (fate != folded.end() && !fate->second.waiting.empty()) {
    return fate->second.waiting;
  }
  if (fate == folded.end() || !fate->second.built) {
    std::string file = fate == folded.end() || fate->second.file.empty()
                           ? e.part
                           : fate->second.file;
    return file + " was not built";
  }
  if (fate->second.read != e.cut) {
    return "its part file " + e.part + " was replaced by a later message";
  }
  if (!whole[fate->second.set]) {
    return "another part file of " + fate->second.file +
           " could not be written";
  }
  return {};
}

}  // namespace

std::vector<Verdict> DeletionLedger::Decide(
    const std::map<std::string, PartFate>& fates) const {
  Fates folded;
  for (const auto& [name, fate] : fates) {
    folded.emplace(platform::STUPCASE(name), fate);
  }
  std::map<int, bool> whole = WholeSets(entries_, folded);
  const Had had = FilesHad(folded);
  std::vector<Verdict> verdicts;
  for (const LedgerEntry& e : entries_) {
    Verdict v{&e, false, e.kept};
    if (v.why.empty()) {
      v.why = WhyKept(e, folded, whole, had);
      v.remove = v.why.empty();
    }
    verdicts.push_back(std::move(v));
  }
  return verdicts;
}

}  // namespace kivra::extract
