#include "extract/deletion_ledger.h"

#include "platform/strings.h"

namespace kivra::extract {

std::uint64_t ContentHash(std::string_view header, std::string_view text) {
  Hasher h;
  h.Add(header);
  h.Add(text);
  return h.Value().hash;
}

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
    if (cut->second != e.cut || o.net != e.origin.net ||
        o.node != e.origin.node || o.from != e.origin.from) {
      o.mixed = true;
    }
  }
  return origins;
}

std::vector<Verdict> DeletionLedger::Decide(
    const std::map<std::string, PartFate>& fates) const {
  std::map<std::string, PartFate> folded;
  for (const auto& [name, fate] : fates) {
    folded.emplace(platform::STUPCASE(name), fate);
  }
  // A part file is sound when it held what a message cut in full; a set
  // may lose its messages only when every part file of it is.
  std::map<std::string, bool> sound;
  for (const LedgerEntry& e : entries_) {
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
  std::vector<Verdict> verdicts;
  for (const LedgerEntry& e : entries_) {
    Verdict v{&e, false, e.kept};
    if (!v.why.empty()) {
      verdicts.push_back(std::move(v));
      continue;
    }
    std::string key = platform::STUPCASE(e.part);
    auto fate = folded.find(key);
    if (fate != folded.end() && fate->second.mixed) {
      v.why = "its set mixes parts of more than one file";
    } else if (fate == folded.end() || !fate->second.built) {
      std::string file = fate == folded.end() || fate->second.file.empty()
                             ? e.part
                             : fate->second.file;
      v.why = file + " was not built";
    } else if (fate->second.read != e.cut) {
      v.why = "its part file " + e.part + " was replaced by a later message";
    } else if (!whole[fate->second.set]) {
      v.why =
          "another part file of " + fate->second.file + " could not be written";
    } else {
      v.remove = true;
    }
    verdicts.push_back(std::move(v));
  }
  return verdicts;
}

}  // namespace kivra::extract
