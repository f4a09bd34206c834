/*
 * Decides which messages may be deleted after their part files were rebuilt. Keep and Cut append
 * one entry per message; Origins and Decide read these entries without changing them. Origins
 * folds them into one origin per part name, while Decide joins them with the fates of the part
 * files and gives one verdict per entry, in the order of the calls. Part names are matched in
 * upper case throughout.
 */
#include "extract/deletion_ledger.h"

#include "platform/strings.h"

namespace kivra::extract {

// Both pieces run through one hasher, so the place of the split does not matter: "ab" + "c" hashes
// like "a" + "bc".
std::uint64_t ContentHash(std::string_view header, std::string_view text) {
  Hasher h;
  h.Add(header);
  h.Add(text);
  return h.Value().hash;
}

// `why` must not be empty, since an empty `kept` marks an entry as cut in full.
void DeletionLedger::Keep(platform::FoundFile message, std::string why) {
  LedgerEntry e;
  e.message = std::move(message);
  e.kept = std::move(why);
  entries_.push_back(std::move(e));
}

void DeletionLedger::Cut(platform::FoundFile message, platform::FileId id,
                         std::uint64_t hash, const std::string& part,
                         Digest cut, PartOrigin origin) {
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
  std::map<std::string, Digest> cuts;
  for (const LedgerEntry& e : entries_) {
    if (!e.kept.empty()) continue;
    std::string key = platform::STUPCASE(e.part);
    auto [it, fresh] = origins.emplace(key, e.origin);
    auto [cut, first] = cuts.emplace(key, e.cut);
    if (fresh) continue;
    PartOrigin& o = it->second;
    // The first entry of a part is the reference. An exact repeat changes nothing; one differing
    // digest or sender field sets `mixed` for good.
    if (cut->second != e.cut || o.net != e.origin.net ||
        o.node != e.origin.node || o.from != e.origin.from) {
      o.mixed = true;
    }
  }
  return origins;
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
    // One matching message is enough: with cuts D1 and D2 and D2 read back, the part is sound.
    if (fate != folded.end() && fate->second.read == e.cut) sound[key] = true;
  }
  std::map<int, bool> whole;
  for (const auto& [key, fate] : folded) {
    auto [it, fresh] = whole.emplace(fate.set, true);
    // One unsound part spoils its set, whatever the order: two sound parts of three give false.
    it->second = it->second && sound.count(key) > 0;
  }
  return whole;
}

// Why a message that was cut in full stays; empty when it may go.
std::string WhyKept(const LedgerEntry& e, const Fates& folded,
                    std::map<int, bool>& whole) {
  auto fate = folded.find(platform::STUPCASE(e.part));
  if (fate != folded.end() && fate->second.mixed) {
    return "its set mixes parts of more than one file";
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
  // WholeSets entered every set number found in `folded`, so this lookup adds nothing.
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
    // Of names differing only in case, the first in map order wins.
    folded.emplace(platform::STUPCASE(name), fate);
  }
  std::map<int, bool> whole = WholeSets(entries_, folded);
  std::vector<Verdict> verdicts;
  for (const LedgerEntry& e : entries_) {
    // The verdict points into `entries_`, so a later Keep or Cut may invalidate it.
    Verdict v{&e, false, e.kept};
    if (v.why.empty()) {
      v.why = WhyKept(e, folded, whole);
      v.remove = v.why.empty();
    }
    verdicts.push_back(std::move(v));
  }
  return verdicts;
}

}  // namespace kivra::extract
