#include "verdict/decide.h"

#include <algorithm>
#include <set>
#include <utility>

#include "platform/strings.h"

namespace kivra::verdict {

namespace {

using extract::LedgerEntry;
using extract::PartFate;

// By the part name in upper case, sorted, each name once: the fate of the
// first of the names equal ignoring case, in the order of the fates. The
// fates themselves are not copied: a run holds one of them a part.
using Folded = std::vector<std::pair<std::string, const PartFate*>>;

Folded Fold(const std::map<std::string, PartFate>& fates) {
  Folded folded;
  folded.reserve(fates.size());
  for (const auto& [name, fate] : fates) {
    folded.emplace_back(platform::STUPCASE(name), &fate);
  }
  std::stable_sort(
      folded.begin(), folded.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  folded.erase(std::unique(folded.begin(), folded.end(),
                           [](const auto& a, const auto& b) {
                             return a.first == b.first;
                           }),
               folded.end());
  folded.shrink_to_fit();
  return folded;
}

// The place of `key` in `folded`, or its size.
std::size_t Find(const Folded& folded, const std::string& key) {
  auto it = std::lower_bound(
      folded.begin(), folded.end(), key,
      [](const auto& entry, const std::string& k) { return entry.first < k; });
  return it != folded.end() && it->first == key
             ? static_cast<std::size_t>(it - folded.begin())
             : folded.size();
}

// The files had in this run that their senders' lines check: by size and
// CRC-32.
using Had = std::set<std::pair<std::uint64_t, std::uint32_t>>;

// By set, sorted: every part file sound.
using Whole = std::vector<std::pair<int, bool>>;

// What every step may look at.
struct Facts {
  const Folded& fates;
  const Had& had;
  const Whole& whole;
};

// The sets every part file of which held what a message cut in full: only
// such a set may lose its messages.
Whole WholeSets(const std::vector<LedgerEntry>& entries, const Folded& folded) {
  std::vector<bool> sound(folded.size(), false);
  for (const LedgerEntry& e : entries) {
    if (!e.kept.empty()) continue;
    std::size_t at = Find(folded, platform::STUPCASE(e.part));
    if (at < folded.size() && folded[at].second->read == e.cut)
      sound[at] = true;
  }
  Whole all;
  all.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size(); ++i)
    all.emplace_back(folded[i].second->set, sound[i]);
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.first < b.first;
  });
  Whole whole;
  for (const auto& [set, ok] : all) {
    if (whole.empty() || whole.back().first != set) {
      whole.emplace_back(set, ok);
    } else {
      whole.back().second = whole.back().second && ok;
    }
  }
  return whole;
}

Had FilesHad(const Folded& folded) {
  Had had;
  for (const auto& [key, fate] : folded) {
    if (fate->built && fate->checked) had.emplace(fate->size, fate->crc);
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
  auto it = std::lower_bound(
      f.whole.begin(), f.whole.end(), fate.set,
      [](const auto& entry, int set) { return entry.first < set; });
  return it != f.whole.end() && it->first == fate.set && it->second
             ? Goes()
             : Stays("another part file of " + fate.file +
                     " could not be written");
}

// The steps in turn: the first that decides, decides.
std::string WhyKept(const LedgerEntry& e, const Facts& f) {
  std::size_t at = Find(f.fates, platform::STUPCASE(e.part));
  const PartFate* fate = at == f.fates.size() ? nullptr : f.fates[at].second;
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
  const Folded folded = Fold(fates);
  const Whole whole = WholeSets(messages, folded);
  const Had had = FilesHad(folded);
  const Facts facts{folded, had, whole};
  std::vector<extract::Verdict> verdicts;
  verdicts.reserve(messages.size());
  for (const LedgerEntry& e : messages) {
    std::string why = WhyKept(e, facts);
    bool remove = why.empty();
    verdicts.push_back({&e, remove, std::move(why)});
  }
  return verdicts;
}

}  // namespace kivra::verdict
