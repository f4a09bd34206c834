#include "extract/deletion_ledger.h"

#include "platform/strings.h"

namespace kivra::extract {

std::uint64_t ContentHash(std::string_view header, std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::string_view part : {header, text}) {
    for (char c : part) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
  }
  return h;
}

void DeletionLedger::Keep(platform::FoundFile message, std::string why) {
  LedgerEntry e;
  e.message = std::move(message);
  e.kept = std::move(why);
  entries_.push_back(std::move(e));
}

void DeletionLedger::Cut(platform::FoundFile message, platform::FileId id,
                         std::uint64_t hash, const std::string& part,
                         std::string cut) {
  LedgerEntry e;
  e.message = std::move(message);
  e.id = id;
  e.hash = hash;
  e.part = part;
  e.cut = std::move(cut);
  entries_.push_back(std::move(e));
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
    if (fate == folded.end() || !fate->second.built) {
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
