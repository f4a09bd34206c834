#include "run/pending.h"

#include <algorithm>
#include <map>
#include <set>

#include "format/transfer_format.h"
#include "platform/strings.h"

namespace kivra::run {

namespace {

using Kind = decode::NotBuilt::Kind;

// The parts of one file share their name but for the letter.
std::string FileKey(const std::string& part) {
  return platform::STUPCASE(decode::WithLetter(part, format::kFirstPartLetter));
}

char LetterOf(const std::string& part) {
  char c = part.empty() ? '\0' : part.back();
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The part file's name before its dot.
std::string Stem(const std::string& part) {
  return part.substr(0, part.find('.'));
}

// The name of volume `number` of the file whose volume is `volume`: the
// same stem, the number in three digits.
std::string VolumeName(const std::string& volume, const std::string& number) {
  std::string digits =
      std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number;
  return Stem(volume) + "." + digits;
}

// The part files' oldest message becomes the file's.
void Oldest(const extract::PartList& list,
            const std::vector<std::string>& parts, Waiting* w, bool* found) {
  for (const std::string& p : parts) {
    auto it = list.senders.find(platform::STUPCASE(p));
    if (it == list.senders.end()) continue;
    if (!*found || it->second.order < w->oldest.order) w->oldest = it->second;
    *found = true;
    w->parts_sent = std::max(w->parts_sent, it->second.parts_sent);
  }
}

}  // namespace

namespace {

// What a pass left waiting, gathered set by set and then from the part
// files no set took.
class Gathering {
 public:
  Gathering(const extract::PartList& list,
            const std::vector<decode::RebuiltSet>& sets)
      : list_(list), sets_(sets) {
    // A file of volumes waiting for some is told as one, whatever its
    // volumes here wait for themselves.
    for (const decode::RebuiltSet& s : sets) {
      if (s.why.kind == Kind::kVolumes) whole_waits_.insert(s.whole);
    }
  }

  void Set(const decode::RebuiltSet& s);
  void Unused();
  std::vector<Waiting> OldestFirst();

 private:
  void Add(Waiting w, const std::vector<std::string>& parts) {
    bool found = false;
    Oldest(list_, parts, &w, &found);
    out_.push_back(std::move(w));
    dated_.push_back(found);
  }
  void Volumes(const decode::RebuiltSet& s);
  void Part(const std::string& key, const std::vector<std::string>& parts);

  const extract::PartList& list_;
  const std::vector<decode::RebuiltSet>& sets_;
  std::vector<Waiting> out_;
  std::vector<char> dated_;  // whether its oldest message is known
  std::set<std::string> taken_;
  std::set<std::string> built_;  // the files whose set was built
  std::map<std::string, const decode::RebuiltSet*> gapped_;
  std::set<int> volumes_;  // the files of volumes told
  std::set<int> whole_waits_;
};

// One line for the whole file, by the volumes it waits for.
void Gathering::Volumes(const decode::RebuiltSet& s) {
  if (!volumes_.insert(s.whole).second) return;
  Waiting w;
  w.name = std::string(platform::JustName(s.whole_name));
  w.volumes = static_cast<int>(s.why.parts_sent);
  w.here = s.why.parts_sent - s.why.missing.size();
  for (const std::string& v : s.why.missing)
    w.missing.push_back(VolumeName(s.sent_name, v));
  std::vector<std::string> all;
  for (const decode::RebuiltSet& o : sets_) {
    if (o.whole == s.whole)
      all.insert(all.end(), o.parts.begin(), o.parts.end());
  }
  Add(std::move(w), all);
}

void Gathering::Set(const decode::RebuiltSet& s) {
  for (const std::string& p : s.parts) taken_.insert(platform::STUPCASE(p));
  for (const std::string& p : s.after_stop)
    taken_.insert(platform::STUPCASE(p));
  if (s.parts.empty()) return;
  std::string key = FileKey(s.parts.front());
  if (s.built) {
    built_.insert(key);
  } else if (whole_waits_.count(s.whole) && s.why.kind != Kind::kVolumes) {
    built_.insert(key);
  } else if (s.why.kind == Kind::kVolumes) {
    built_.insert(key);
    Volumes(s);
  } else if (s.why.kind == Kind::kMixed || s.why.kind == Kind::kDamaged) {
    // Whole, but a person must look.
    Waiting w;
    w.name = s.sent_name;
    w.here = s.parts.size();
    w.kept = decode::Words(s.why);
    built_.insert(key);
    Add(std::move(w), s.parts);
  } else if (!s.why.missing.empty()) {
    // Its lines say which parts it has: the parts after a gap are its.
    Waiting w;
    w.name = s.sent_name;
    w.here = s.why.parts_sent - s.why.missing.size();
    w.parts_sent = static_cast<int>(s.why.parts_sent);
    w.missing = s.why.missing;
    built_.insert(key);
    Add(std::move(w), s.parts);
  } else if (s.why.kind == Kind::kWaiting) {
    Waiting w;
    w.name = s.sent_name;
    w.here = s.parts.size();
    w.missing = {s.why.part};
    Add(std::move(w), s.parts);
  } else if (s.why.kind == Kind::kSequence) {
    gapped_[key] = &s;  // a later part of its own came after a gap
  }
}

// The part files of one file that no set took.
void Gathering::Part(const std::string& key,
                     const std::vector<std::string>& parts) {
  std::set<char> letters;
  for (const std::string& p : parts) letters.insert(LetterOf(p));
  auto g = gapped_.find(key);
  if (g != gapped_.end()) {
    const decode::RebuiltSet& s = *g->second;
    Waiting w;
    w.name = s.sent_name;
    w.here = s.parts.size() + parts.size();
    char next = static_cast<char>(format::kFirstPartLetter + s.parts.size());
    for (char l = next; l < *letters.rbegin(); ++l) {
      if (!letters.count(l))
        w.missing.push_back(decode::WithLetter(parts[0], l));
    }
    // Parts that fill no gap (a repeat with a bad table) are damage, not
    // waiting.
    if (w.missing.empty()) return;
    std::vector<std::string> all = s.parts;
    all.insert(all.end(), parts.begin(), parts.end());
    Add(std::move(w), all);
    return;
  }
  // A first part that no set took was faulty itself: nothing will come
  // that completes it.
  if (built_.count(key) || letters.count(format::kFirstPartLetter)) return;
  Waiting w;
  w.name = Stem(parts[0]);
  w.here = parts.size();
  Add(std::move(w), parts);
}

void Gathering::Unused() {
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> unused;
  for (const extract::ListedName& n : list_.NAMES) {
    std::string name(n.view());
    if (taken_.count(platform::STUPCASE(name))) continue;
    std::string key = FileKey(name);
    if (!unused.count(key)) order.push_back(key);
    unused[key].push_back(name);
  }
  for (const std::string& key : order) Part(key, unused[key]);
}

// Oldest first: by the first message of each in the scan, which comes in
// the order the messages were written.
std::vector<Waiting> Gathering::OldestFirst() {
  std::vector<std::size_t> index(out_.size());
  for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
  std::stable_sort(
      index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        if (dated_[a] != dated_[b]) return dated_[a] != 0;
        return dated_[a] != 0 && out_[a].oldest.order < out_[b].oldest.order;
      });
  std::vector<Waiting> sorted;
  for (std::size_t i : index) sorted.push_back(std::move(out_[i]));
  return sorted;
}

}  // namespace

std::vector<Waiting> WaitingFiles(const extract::PartList& list,
                                  const std::vector<decode::RebuiltSet>& sets) {
  Gathering g(list, sets);
  for (const decode::RebuiltSet& s : sets) g.Set(s);
  g.Unused();
  return g.OldestFirst();
}

std::string WaitingLine(const Waiting& w) {
  std::string line =
      w.name + "  " + std::to_string(w.here) + " of " +
      (w.volumes > 0 ? std::to_string(w.volumes) + " volumes  "
                     : (w.parts_sent > 0 ? std::to_string(w.parts_sent) : "?") +
                           std::string(" parts  "));
  if (!w.kept.empty()) {
    line += "kept: " + w.kept;
  } else if (w.missing.empty()) {
    line += "waiting for ";
    line += "the first part";
  } else {
    line += "waiting for ";
    for (std::size_t i = 0; i < w.missing.size(); ++i) {
      line += (i ? ", " : "") + w.missing[i];
    }
  }
  line += "  since " + w.oldest.date + "  from " + w.oldest.from + " (" +
          std::to_string(w.oldest.net) + "/" + std::to_string(w.oldest.node) +
          ")";
  return line;
}

}  // namespace kivra::run
