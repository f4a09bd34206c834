#include "verdict/decide.h"

#include <set>
#include <utility>

#include "platform/strings.h"

namespace kivra::verdict {

namespace {

using extract::LedgerEntry;
using extract::PartFate;
using Fates = std::map<std::string, PartFate>;  // by the name in upper case

// The files had in this run that their senders' lines check: by size and
// CRC-32.
using Had = std::set<std::pair<std::uint64_t, std::uint32_t>>;

// What every step may look at.
struct Facts {
  const Fates& fates;
  const Had& had;
  const std::map<int, bool>& whole;  // by set: every part file sound
};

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

Had FilesHad(const Fates& folded) {
  Had had;
  for (const auto& [key, fate] : folded) {
    if (fate.built && fate.checked) had.emplace(fate.size, fate.crc);
  }
  return had;
}

// A step's answer: why the message stays, or that it goes (`gone`), or
// nothing yet (the next step decides).
struct Step {
  bool decided = false;
  std::string why;  // empty with `decided`: it goes
};
Step Stays(std::string why) { return {true, std::move(why)}; }
Step Goes() { return {true, {}}; }
Step Next() { return {}; }

Step KeptByTheScan(const LedgerEntry& e) {
  return e.kept.empty() ? Next() : Stays(e.kept);
}

Step DamagedFileHad(const LedgerEntry& e, const PartFate* fate,
                    const Facts& f) {
  if (fate && fate->damaged && fate->read == e.cut &&
      f.had.count({fate->size, fate->crc})) {
    return Goes();
  }
  return Next();
}

Step OneFileAsSent(const PartFate* fate) {
  return fate && fate->mixed
             ? Stays("its set mixes parts of more than one file")
             : Next();
}

Step SetBuilt(const LedgerEntry& e, const PartFate* fate) {
  if (fate && !fate->waiting.empty()) return Stays(fate->waiting);
  if (fate && fate->built) return Next();
  std::string file = !fate || fate->file.empty() ? e.part : fate->file;
  return Stays(file + " was not built");
}

Step StillHeld(const LedgerEntry& e, const PartFate& fate) {
  return fate.read == e.cut ? Next()
                            : Stays("its part file " + e.part +
                                    " was replaced by a later message");
}

Step WholeSet(const PartFate& fate, const Facts& f) {
  auto it = f.whole.find(fate.set);
  return it != f.whole.end() && it->second
             ? Goes()
             : Stays("another part file of " + fate.file +
                     " could not be written");
}

// The steps in turn: the first that decides, decides.
std::string WhyKept(const LedgerEntry& e, const Facts& f) {
  auto found = f.fates.find(platform::STUPCASE(e.part));
  const PartFate* fate = found == f.fates.end() ? nullptr : &found->second;
  for (Step s : {KeptByTheScan(e), DamagedFileHad(e, fate, f),
                 OneFileAsSent(fate), SetBuilt(e, fate)}) {
    if (s.decided) return s.why;
  }
  for (Step s : {StillHeld(e, *fate), WholeSet(*fate, f)}) {
    if (s.decided) return s.why;
  }
  return {};
}

}  // namespace

std::map<std::string, PartFate> FatesOf(const decode::RebuiltSets& sets) {
  std::map<std::string, PartFate> fates;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const decode::RebuiltSet s = sets.At(i);
    if (!s.created) continue;  // its part file is no set's
    std::string waiting;
    if (s.why.kind == decode::NotBuilt::Kind::kWaiting &&
        !s.why.missing.empty())
      waiting = s.OFNAME + ": waiting for parts " + decode::Missing(s.why);
    if (s.why.kind == decode::NotBuilt::Kind::kVolumes)
      waiting = s.whole_name + ": " + decode::Words(s.why);
    // The volumes of a file are one file: all their messages go, or none.
    int group = s.whole < 0 ? static_cast<int>(i)
                            : static_cast<int>(sets.size()) + s.whole;
    for (std::size_t p = 0; p < s.parts.size(); ++p) {
      PartFate& f = fates[s.parts[p]];
      f = {s.built, s.mixed, s.OFNAME, group, s.read[p], waiting};
      f.checked = s.sending.kind == decode::Sending::Kind::kMatches;
      f.damaged = s.sending.kind == decode::Sending::Kind::kDamaged;
      f.size = s.sending.size;
      f.crc = s.sending.crc;
    }
  }
  return fates;
}

std::vector<extract::Verdict> Decide(
    const std::vector<LedgerEntry>& messages,
    const std::map<std::string, PartFate>& fates) {
  Fates folded;
  for (const auto& [name, fate] : fates) {
    folded.emplace(platform::STUPCASE(name), fate);
  }
  const std::map<int, bool> whole = WholeSets(messages, folded);
  const Had had = FilesHad(folded);
  const Facts facts{folded, had, whole};
  std::vector<extract::Verdict> verdicts;
  for (const LedgerEntry& e : messages) {
    std::string why = WhyKept(e, facts);
    bool remove = why.empty();
    verdicts.push_back({&e, remove, std::move(why)});
  }
  return verdicts;
}

}  // namespace kivra::verdict
