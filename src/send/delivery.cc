#include "send/delivery.h"

#include <algorithm>

#include "extract/content_hash.h"
#include "platform/strings.h"
#include "send/journal.h"

namespace kivra::send {

namespace {

constexpr std::uint64_t kHighWaterMark = 1;
constexpr const char* kMessageSuffix = ".msg";

// One message of a file on its way: staged under a temporary name, then
// named.
struct Staged {
  platform::Pending pending;  // no file for one found already named
  StagedMessage entry;
  std::string named;  // its name in the directory once it has one
  bool done = false;  // closed, and removed where it was taken back
};

// Gives each staged message that has no name yet the next free number; a
// number that another writer took meanwhile is passed over. False with why
// when one cannot be named.
bool NameAll(Outbox& box, const std::string& dir, std::vector<Staged>& staged,
             std::uint64_t* next, std::string* why) {
  for (Staged& s : staged) {
    while (s.named.empty()) {
      if (*next > kLastNumber) {
        *why = "no message number is left in " + box.HostPath(dir);
        return false;
      }
      std::string name = MessageName((*next)++);
      std::string reason;
      Outbox::Put put = box.Publish(s.pending, dir + name, &reason);
      if (put == Outbox::Put::kFailed) {
        *why = "cannot write " + box.HostPath(dir + name) + ": " + reason;
        return false;
      }
      if (put == Outbox::Put::kWritten) s.named = name;
    }
  }
  return true;
}

// Flushes the entries of `dir`; false with why.
bool FlushEntries(Outbox& box, const std::string& dir, std::string* why) {
  std::string reason;
  if (box.SyncDir(dir, &reason)) return true;
  *why = "cannot flush " + box.HostPath(dir) + ": " + reason;
  return false;
}

// Removes a file's held list and lets it go; one that cannot be removed is
// reported.
void RemoveList(Outbox& box, const std::string& dir,
                std::optional<HeldFile>* journal) {
  HeldFile held = **journal;
  journal->reset();
  std::string reason;
  if (!box.RemoveJournal(dir, held, &reason)) {
    box.Complain("cannot remove " + box.HostPath(dir + held.name) + ": " +
                 reason);
  }
}

// Takes back one message of a file that is not sent: its temporary name,
// and its number while that is still the file that was staged; what it
// finds there instead is reported.
// `found` is the directory opened for removals, nullopt with `why` where it
// could not be.
void TakeBackOne(Outbox& box, const std::string& dir,
                 const std::optional<platform::Dir>& found,
                 const std::string& why, Staged& s) {
  s.done = true;
  if (s.named.empty()) {
    box.Discard(s.pending);
    return;
  }
  if (!s.pending.temp.empty()) box.Discard(s.pending);
  const std::string path = box.HostPath(dir + s.named);
  std::string reason = why;
  Outbox::Removal removal = Outbox::Removal::kFailed;
  if (found) removal = box.Remove(*found, s.named, s.entry, &reason);
  switch (removal) {
    case Outbox::Removal::kRemoved:
      break;
    case Outbox::Removal::kGone:
      box.Complain(path + " is gone already: a tosser may have sent it");
      break;
    case Outbox::Removal::kReplaced:
      box.Complain("left " + path +
                   ": it is no longer the message that was written there");
      break;
    case Outbox::Removal::kFailed:
      box.Complain("cannot remove " + path + ": " + reason);
      break;
  }
}

// Removes what was written for a file that is not sent whole: the staged
// messages, and the named ones while they are still the files that were
// staged. The list says so first: a call killed in the middle of it is not
// taken for one killed among the names, whose file the next call finishes.
void TakeBack(Outbox& box, const std::string& dir, std::vector<Staged>& staged,
              std::optional<HeldFile>* journal) {
  std::string reason;
  if (*journal && !box.MarkTakingBack(**journal, &reason)) {
    box.Complain("cannot write " + box.HostPath(dir + (*journal)->name) + ": " +
                 reason);
  }
  std::optional<platform::Dir> found;
  std::string why;
  for (Staged& s : staged) {
    if (s.done) continue;
    if (!found && why.empty() && !s.named.empty()) {
      found = box.StartRemovals(dir, &why);
    }
    TakeBackOne(box, dir, found, why, s);
  }
  if (found) box.EndRemovals(*found);
  if (*journal) RemoveList(box, dir, journal);
}

// Removes the temporary names of the messages of a file that is sent, now
// that their numbers are on stable storage, and lets its list go.
void Done(Outbox& box, const std::string& dir, std::vector<Staged>& staged,
          std::optional<HeldFile>* journal) {
  for (Staged& s : staged) {
    s.done = true;
    box.Discard(s.pending);
  }
  // Left behind, it names messages that all have their numbers: the next
  // call only removes it.
  RemoveList(box, dir, journal);
}

// Makes each message of each set, writes it under a temporary name, starts
// its flush and lists it in `*j` as it is then; false, with the reason, at
// the first that cannot be. `*unmade` tells that a message could not be
// made, and the reason is a whole line.
bool StageEach(Outbox& box, const std::string& dir,
               const std::vector<SetToSend>& sets, std::vector<Staged>* staged,
               Journal* j, std::string* reason, bool* unmade) {
  // One message at a time, in one buffer: a file of any size is sent in
  // the memory of one message.
  Message m;
  for (const SetToSend& set : sets) {
    if (&set != &sets.front()) j->later.push_back({set.name, staged->size()});
    for (std::size_t k = 0; k < set.count; ++k) {
      if (!set.make(k, &m, reason)) {
        *unmade = true;
        return false;
      }
      platform::FileId id;
      std::optional<platform::Pending> p = box.Stage(dir, m.bytes, &id, reason);
      if (!p) return false;
      staged->push_back({*p,
                         {std::string(platform::LastComponent(p->temp)),
                          m.part_name, id, extract::DigestOf(m.bytes).hash},
                         {},
                         false});
      j->messages.push_back(staged->back().entry);
    }
  }
  return true;
}

// Waits until each staged message is on stable storage; false with the
// reason.
bool SettleEach(Outbox& box, std::vector<Staged>& staged, std::string* reason) {
  for (Staged& s : staged) {
    if (!box.Settle(s.pending, reason)) return false;
  }
  return true;
}

// Writes the messages of the sets and their one list, and waits until all
// are on stable storage, their entries too; the list then gets its name.
// False with the reason (a whole line when `*unmade` or `*unflushed`).
bool WriteAll(Outbox& box, const std::string& dir,
              const std::vector<SetToSend>& sets, std::vector<Staged>* staged,
              std::optional<HeldFile>* journal, std::string* reason,
              bool* unmade, bool* unflushed) {
  // All written and their flushes started, the list's too, before the
  // first is waited for: the disk writes them together, and a journalling
  // file system commits them at once.
  Journal j{sets.front().name, {}};
  std::optional<platform::Pending> list;
  try {
    if (StageEach(box, dir, sets, staged, &j, reason, unmade) &&
        (list = box.StageJournal(dir, FormatJournal(j), reason)) &&
        SettleEach(box, *staged, reason)) {
      // The staged messages' entries on stable storage before the list's:
      // where a file's flush does not write its entry (FAT, ext2), a list
      // kept by a power cut would otherwise name a message that is gone,
      // which the next call cannot tell from one that has its number.
      if (FlushEntries(box, dir, reason)) {
        *journal = box.NameJournal(dir, *list, reason);
        list.reset();  // named, or gone
      } else {
        *unflushed = true;
      }
    }
  } catch (const platform::Break&) {
    if (list) box.Discard(*list);
    throw;
  }
  if (list) box.Discard(*list);
  return journal->has_value();
}

// Writes the messages and lists them, up to the first link. False with
// why (a whole line when `*unmade`).
bool StageAll(Outbox& box, const std::string& dir,
              const std::vector<SetToSend>& sets, std::vector<Staged>* staged,
              std::optional<HeldFile>* journal, std::string* why,
              bool* unmade) {
  std::string reason;
  bool unflushed = false;
  if (!WriteAll(box, dir, sets, staged, journal, &reason, unmade, &unflushed)) {
    *why = *unmade || unflushed ? reason
                                : "cannot write a message in " +
                                      box.HostPath(dir) + ": " + reason;
    return false;
  }
  // The list's entry on stable storage before the first staged message is
  // renamed.
  return FlushEntries(box, dir, why);
}

// The messages of a dead call's list as they are now: those still under
// their temporary names (`staged`, each with the number it may have beside
// it already), those that are not (`named`); true when one was changed.
// `*trouble` gets the line for the first that could not be opened or read,
// whose bytes are then not known.
bool Reopen(Outbox& box, const std::string& dir, const Journal& j,
            std::vector<Staged>* staged, std::vector<StagedMessage>* named,
            std::vector<std::string>* linked, std::string* trouble) {
  bool changed = false;
  for (const StagedMessage& m : j.messages) {
    bool gone = false;
    std::string why;
    std::optional<platform::Pending> p = box.Reopen(dir, m, &gone, &why);
    if (p) {
      staged->push_back({*p, m, {}, false});
    } else if (gone) {
      named->push_back(m);
    } else if (!why.empty()) {
      if (trouble->empty()) *trouble = why;
    } else {
      changed = true;
    }
  }
  if (!trouble->empty()) return changed;
  // A staged message may have its number already beside its temporary
  // name.
  std::vector<StagedMessage> still;
  for (const Staged& s : *staged) still.push_back(s.entry);
  *linked = box.NamesOf(dir, still);
  for (std::size_t i = 0; i < staged->size(); ++i) {
    (*staged)[i].named = (*linked)[i];
  }
  return changed;
}

// The name of the set of `j` whose message has the temporary name `temp`.
const std::string& SetOfTemp(const Journal& j, const std::string& temp) {
  for (std::size_t i = 0; i < j.messages.size(); ++i) {
    if (j.messages[i].temp == temp) return SetOf(j, i);
  }
  return j.name;
}

// Gives the dead call's file its numbers and reports it sent; false, with
// why, when it cannot be.
bool Finish(Outbox& box, const std::string& dir, const Journal& j,
            std::vector<Staged>& staged, const std::vector<std::string>& linked,
            std::uint64_t* next, std::string* why) {
  const bool all_named =
      std::all_of(staged.begin(), staged.end(),
                  [](const Staged& s) { return !s.named.empty(); });
  // Every message has its number when the call was killed after the last.
  if (!all_named && !NameAll(box, dir, staged, next, why)) return false;
  if (!FlushEntries(box, dir, why)) return false;
  // Each set that gets numbers now is said before its messages.
  const std::string* said = nullptr;
  for (std::size_t i = 0; !all_named && i < staged.size(); ++i) {
    if (!linked[i].empty()) continue;
    const std::string& set = SetOfTemp(j, staged[i].entry.temp);
    if (said != &set) {
      box.Complain("finished sending " + set +
                   ", which a call that was broken off left half sent");
      said = &set;
    }
    Report(box, dir + staged[i].named, staged[i].entry.part,
           staged[i].entry.id.size);
  }
  return true;
}

// Lets go of a dead call's list and its staged messages as they are, for a
// later call: a message whose bytes are not known can be neither sent nor
// taken back (it may have its number already).
void LeaveForLater(Outbox& box, const Journal& j, std::vector<Staged>& staged,
                   std::optional<HeldFile>* journal,
                   const std::string& trouble) {
  for (Staged& s : staged) box.Close(s.pending);
  box.Release(**journal);
  journal->reset();
  box.Complain(trouble + "; " + j.name +
               ", which a call that was broken off left half sent, is left"
               " for a later call");
}

// Takes back a dead call's file, the messages already named with the
// staged ones, and says why.
void TakeBackLeft(Outbox& box, const std::string& dir, const Journal& j,
                  std::vector<Staged>& staged,
                  const std::vector<StagedMessage>& named,
                  std::optional<HeldFile>* journal, const std::string& why) {
  std::vector<std::string> names = box.NamesOf(dir, named);
  std::vector<StagedMessage> unfound;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (names[i].empty()) {
      unfound.push_back(named[i]);
      continue;
    }
    // Filled in place: GCC 12 at -O3 takes the braced temporary's empty
    // name for one read before it is set.
    Staged& s = staged.emplace_back();
    s.entry = named[i];
    s.named = names[i];
  }
  // A call killed as it removed a message it took back leaves it moved
  // aside: it is gone from the directory's messages, and so goes.
  box.RemoveAside(dir, unfound);
  TakeBack(box, dir, staged, journal);
  for (const std::string& set : SetNames(j)) {
    box.Complain("took back " + set +
                 ", which a call that was broken off left half sent: " + why);
  }
}

// Finishes, or takes back, the file of one list that a call which is gone
// left; false when it is left as it is, for a later call.
bool FinishOne(Outbox& box, const std::string& dir, const Journal& j,
               std::optional<HeldFile>* journal, std::uint64_t* next) {
  std::vector<Staged> staged;
  std::vector<StagedMessage> named;  // no longer under their temporary names
  std::vector<std::string> linked;
  std::string trouble;
  bool changed = Reopen(box, dir, j, &staged, &named, &linked, &trouble);
  if (!trouble.empty()) {
    LeaveForLater(box, j, staged, journal, trouble);
    return false;
  }
  std::string why;
  if (j.taking_back) {
    why = "it was being taken back";
  } else if (changed) {
    why = "one of its staged messages was changed";
  } else if (Finish(box, dir, j, staged, linked, next, &why)) {
    Done(box, dir, staged, journal);
    return true;
  }
  TakeBackLeft(box, dir, j, staged, named, journal, why);
  return true;
}

}  // namespace

std::uint64_t FirstNumber(std::uint64_t highest) {
  return std::max(highest, kHighWaterMark) + 1;
}

std::string MessageName(std::uint64_t number) {
  return std::to_string(number) + kMessageSuffix;
}

void Report(Outbox& box, const std::string& dos_path, const std::string& part,
            std::uint64_t size) {
  box.SayName(dos_path);
  box.Say("  ");
  box.SayName(part);
  box.Say("  " + std::to_string(size) + " bytes\n");
}

bool Deliver(Outbox& box, const std::string& dir, const std::string& shown,
             const std::vector<SetToSend>& sets, std::uint64_t* next,
             std::vector<Sent>* sent) {
  std::vector<Staged> staged;
  std::optional<HeldFile> journal;
  std::string why;
  bool unmade = false;
  try {
    if (!StageAll(box, dir, sets, &staged, &journal, &why, &unmade) ||
        !NameAll(box, dir, staged, next, &why) ||
        !FlushEntries(box, dir, &why)) {
      TakeBack(box, dir, staged, &journal);
      box.Complain(unmade ? why : why + "; " + shown + " was not sent");
      return false;
    }
  } catch (const platform::Break&) {
    // The host carries out every call after a break.
    TakeBack(box, dir, staged, &journal);
    box.Complain("broken off; " + shown + " was not sent");
    throw;
  }
  for (const Staged& s : staged) sent->push_back({s.named, s.entry});
  Done(box, dir, staged, &journal);
  return true;
}

void TakeBackSent(Outbox& box, const std::string& dir,
                  const std::vector<Sent>& sent) {
  std::vector<Staged> staged;
  for (const Sent& s : sent) {
    // Filled in place, as in FinishOne.
    Staged& t = staged.emplace_back();
    t.entry = s.entry;
    t.named = s.name;
  }
  std::optional<HeldFile> none;
  TakeBack(box, dir, staged, &none);
}

bool FinishLeft(Outbox& box, const std::string& dir, std::uint64_t* next,
                bool* kept) {
  bool busy = false, refused = false;
  for (LeftFile& left : box.LeftJournals(dir, &busy, &refused)) {
    std::string why;
    std::optional<Journal> j = ParseJournal(left.bytes, &why);
    if (!j) {
      box.Complain("ignoring " + box.HostPath(dir + left.held.name) + ": " +
                   why);
      box.Release(left.held);
      refused = true;
      continue;
    }
    std::optional<HeldFile> journal = left.held;
    try {
      if (!FinishOne(box, dir, *j, &journal, next)) *kept = refused = true;
    } catch (const platform::Break&) {
      if (journal) box.Release(*journal);
      throw;
    }
  }
  // A list left as it is may name staged messages that a later call
  // finishes from it: no cleanup touches them until it is mended.
  return !busy && !refused;
}

}  // namespace kivra::send
