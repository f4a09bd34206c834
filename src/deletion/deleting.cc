#include "deletion/deleting.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "deletion/deletion_list.h"
#include "deletion/holding.h"
#include "extract/content_hash.h"
#include "extract/scan.h"
#include "format/msg_header.h"
#include "platform/dos_path.h"
#include "platform/file_system.h"
#include "platform/host_error.h"
#include "platform/left_file.h"

namespace kivra::deletion {

namespace {

using platform::Dir;
using platform::FileSystem;
using platform::HostError;

constexpr std::size_t kLargestMessage = 1 << 20;
constexpr std::uint64_t kLargestList = kMostEntries * kMostBytesPerEntry + 4096;

HostError ErrorOf(int code) { return {code, std::strerror(code)}; }

// Where a message is while it is deleted: in the holding directory, or
// set aside in the netmail directory itself.
struct Place {
  Dir dir;
  std::string name;
};

// What every step of the deletions works with.
struct Context {
  platform::Host& host;
  const common::Switches& sw;
  FileSystem& fs;
  Dir netmail;
  std::string netmail_path;  // as a host path, for the lines
  Holding holding;
  const Keeping& keeping;
  common::Outcome* outcome;

  std::string PathOf(const std::string& name) const {
    return platform::InHostDirectory(netmail_path, name);
  }
  std::string HoldingPath() const { return PathOf(std::string(kHoldingName)); }
  Place HeldPlace(const ListedMessage& e) const {
    if (e.aside) return {netmail, std::string(kAsidePrefix) + e.held};
    return {*holding.dir, e.held};
  }
  bool CanHold(const ListedMessage& e) const {
    return e.aside || holding.dir.has_value();
  }
  // Unlinked at once once it is out of the netmail directory.
  bool Unheld(const ListedMessage& e) const {
    return e.aside || keeping.days == 0;
  }
};

// The hash of a message's whole contents, following no link; nullopt when
// it is not a regular file, cannot be read or is no transfer message.
std::optional<std::uint64_t> HashOf(FileSystem& fs, Dir dir,
                                    const std::string& name,
                                    platform::FileId* id) {
  std::optional<platform::File> f = fs.Open(dir, name, {false, false}, nullptr);
  if (!f) return std::nullopt;
  std::optional<platform::Stat> st = fs.StatOf(*f, nullptr);
  std::string all;
  bool ok =
      st && st->kind == platform::Kind::kRegular && st->size <= kLargestMessage;
  if (ok) {
    all.resize(static_cast<std::size_t>(st->size) + 1);
    std::size_t got = 0;
    while (ok && got < all.size()) {
      std::optional<std::size_t> n =
          fs.Read(*f, all.data() + got, all.size() - got, nullptr);
      ok = n.has_value();
      if (!ok || *n == 0) break;
      got += *n;
    }
    all.resize(got);
    if (id) *id = st->id;
  }
  fs.Close(*f, nullptr);
  std::size_t cut = std::min(all.size(), format::kHeaderSize);
  if (!ok || !extract::IsTransferSubject(
                 format::ParseHeader(all.data(), cut).Subject()))
    return std::nullopt;
  return extract::DigestOf(all).hash;
}

// A rename into a directory of the run's own: where the file system
// refuses a rename that never replaces, a plain one serves, since the
// holding directory is private and the run holds the lock.
bool MoveInto(FileSystem& fs, Dir from, const std::string& name,
              const Place& to, HostError* error) {
  if (fs.Rename(from, name, to.dir, to.name, error)) return true;
  if (error->code != EINVAL && error->code != ENOSYS &&
      error->code != EOPNOTSUPP) {
    return false;
  }
  HostError e;
  if (fs.StatAt(to.dir, to.name, false, &e) || e.code != ENOENT) {
    *error = ErrorOf(EEXIST);
    return false;
  }
  return fs.Replace(from, name, to.dir, to.name, error);
}

enum class Step { kGone, kLeftAlone, kFailed };

// Gives a message that is not the file read its name back; where the name
// is taken it stays where it is, and standard error says so.
void MoveBack(Context& c, const Place& at, const std::string& name) {
  HostError e;
  if (c.fs.Rename(at.dir, at.name, c.netmail, name, &e)) return;
  if (e.code == EEXIST) {
    c.outcome->HostFailed(c.host, "left " + c.PathOf(name) +
                                      " in the holding directory as " +
                                      at.name + ": its name is taken");
  } else {
    c.outcome->HostFailed(c.host, "cannot give back " + c.PathOf(name), e);
  }
}

// The steps of one deletion: the entry checked against what the scan read,
// moved out of the netmail directory, and checked again there by what a
// rename keeps.
Step DeleteByTheSteps(Context& c, const std::string& name,
                      const platform::FileId& id, const ListedMessage& e,
                      bool* unfinished) {
  c.host.LookForBreak();
  std::string path = c.PathOf(name);
  HostError error;
  std::optional<platform::Stat> st;
  if (std::optional<platform::File> f =
          c.fs.Open(c.netmail, name, {false, false}, &error)) {
    st = c.fs.StatOf(*f, &error);
    c.fs.Close(*f, nullptr);
  }
  if (!st || st->kind != platform::Kind::kRegular || !(st->id == id)) {
    if (c.sw.verbose)
      c.host.Diag("kept " + path + ": it was changed since it was read");
    return Step::kLeftAlone;
  }
  Place to = c.HeldPlace(e);
  if (!MoveInto(c.fs, c.netmail, name, to, &error)) {
    if (error.code == ENOENT) return Step::kLeftAlone;
    c.outcome->HostFailed(c.host, "cannot delete " + path, error);
    return Step::kFailed;
  }
  std::optional<platform::Stat> there =
      c.fs.StatAt(to.dir, to.name, false, nullptr);
  if (!there || there->kind != platform::Kind::kRegular ||
      !there->id.SameFile(id) || there->size != id.size) {
    MoveBack(c, to, name);
    if (c.sw.verbose)
      c.host.Diag("kept " + path + ": it was changed since it was read");
    return Step::kLeftAlone;
  }
  if (c.Unheld(e) && !c.fs.Unlink(to.dir, to.name, &error)) {
    // Out of the netmail directory all the same: the list, left as it is,
    // has the next run unlink it.
    c.outcome->HostFailed(c.host, "cannot delete " + c.PathOf(to.name), error);
    *unfinished = true;
  }
  if (c.sw.verbose) c.host.Diag("deleted " + path);
  return Step::kGone;
}

// Flushes a directory; false, with its line, when it fails.
bool Flush(Context& c, Dir dir, const std::string& path) {
  HostError e;
  if (c.fs.FlushDir(dir, &e)) return true;
  c.outcome->HostFailed(c.host, "cannot write " + path, e);
  return false;
}

// Tells why a holding directory that is there is not used.
void ReportHolding(Context& c) {
  if (!c.holding.why.empty()) {
    c.outcome->HostFailed(c.host,
                          "ignoring " + c.HoldingPath() + ": " + c.holding.why);
  }
}

// The list an earlier run left, when it is there: its bytes read, and
// trusted. `why` is set when one is there that is not to be trusted.
std::optional<std::vector<ListedMessage>> ReadList(Context& c,
                                                   std::string* why) {
  HostError e;
  std::string name(kListName);
  std::optional<platform::File> f =
      c.fs.Open(c.netmail, name, {false, false}, &e);
  if (!f) {
    if (e.code != ENOENT)
      *why = e.code == ELOOP ? "not a regular file" : e.text;
    return std::nullopt;
  }
  std::optional<platform::Stat> st = c.fs.StatOf(*f, &e);
  std::string bytes;
  if (!st) {
    *why = e.text;
  } else if (std::string d = platform::Distrust(*st); !d.empty()) {
    *why = d;
  } else if (st->size > kLargestList) {
    *why = "larger than any list of deletions";
  } else {
    bytes.resize(static_cast<std::size_t>(st->size) + 1);
    std::size_t got = 0;
    for (;;) {
      std::optional<std::size_t> n =
          c.fs.Read(*f, bytes.data() + got, bytes.size() - got, &e);
      if (!n) {
        *why = e.text;
        break;
      }
      if (*n == 0 || (got += *n) == bytes.size()) break;
    }
    bytes.resize(got);
  }
  c.fs.Close(*f, nullptr);
  if (!why->empty()) return std::nullopt;
  std::optional<std::vector<ListedMessage>> entries = ParseList(bytes, why);
  if (entries) *why = TooLarge(bytes.size(), entries->size());
  if (!why->empty()) return std::nullopt;
  return entries;
}

// A list whose lock can be taken was never given its name: none of its
// deletions began.
void RemoveNeverRenamed(Context& c) {
  std::string name(kNewListName);
  std::optional<platform::File> f =
      c.fs.Open(c.netmail, name, {false, false}, nullptr);
  if (!f) return;
  std::optional<platform::Stat> st = c.fs.StatOf(*f, nullptr);
  bool stale =
      st && st->kind == platform::Kind::kRegular &&
      c.fs.LockFile(*f, false, false, nullptr) == platform::Locked::kTaken;
  if (stale) c.fs.Unlink(c.netmail, name, nullptr);
  c.fs.Close(*f, nullptr);
}

// One listed message of an earlier run, as it stands now.
void FinishOne(Context& c, const ListedMessage& e, bool* unfinished) {
  c.host.LookForBreak();
  if (c.CanHold(e)) {
    Place at = c.HeldPlace(e);
    std::optional<platform::Stat> st =
        c.fs.StatAt(at.dir, at.name, false, nullptr);
    if (st && st->kind == platform::Kind::kRegular) {
      std::optional<std::uint64_t> hash =
          HashOf(c.fs, at.dir, at.name, nullptr);
      if (!hash || *hash != e.hash) {
        MoveBack(c, at, e.name);
        return;
      }
      // A power cut may bring back the name of a message whose move the
      // holding directory kept: that copy is the one held.
      std::optional<std::uint64_t> twin =
          HashOf(c.fs, c.netmail, e.name, nullptr);
      if (twin && *twin == e.hash && !c.fs.Unlink(c.netmail, e.name, nullptr))
        *unfinished = true;
      if (c.Unheld(e) && !c.fs.Unlink(at.dir, at.name, nullptr))
        *unfinished = true;
      return;
    }
  }
  platform::FileId id;
  std::optional<std::uint64_t> hash = HashOf(c.fs, c.netmail, e.name, &id);
  if (!hash || *hash != e.hash) return;  // gone, or another message now
  // Where the holding directory cannot take it now, it is deleted at once,
  // set aside under its held name first.
  ListedMessage now = e;
  now.aside = e.aside || !c.CanHold(e);
  if (DeleteByTheSteps(c, e.name, id, now, unfinished) == Step::kFailed)
    *unfinished = true;
}

// The dry run's view of an earlier list: what it would delete is out of
// the scan.
void FinishInMemory(Context& c, const std::vector<ListedMessage>& entries) {
  for (const ListedMessage& e : entries) {
    std::optional<std::uint64_t> hash =
        HashOf(c.fs, c.netmail, e.name, nullptr);
    if (hash && *hash == e.hash) c.fs.Unlink(c.netmail, e.name, nullptr);
  }
  if (c.sw.verbose)
    c.host.Diag("would finish " + c.PathOf(std::string(kListName)));
}

void FinishList(Context& c, Before* before) {
  std::string path = c.PathOf(std::string(kListName));
  std::string why;
  std::optional<std::vector<ListedMessage>> entries = ReadList(c, &why);
  if (!why.empty()) {
    c.outcome->HostFailed(c.host, "ignoring " + path + ": " + why);
    before->blocked = path + " is in the way";
    return;
  }
  if (!entries) return;
  if (c.sw.dry_run) {
    FinishInMemory(c, *entries);
    return;
  }
  // A holding directory gone since, or not to be used, is made or told as
  // for the deletions of this run.
  if (!c.holding.dir) {
    c.holding = OpenHolding(c.fs, c.netmail, true);
    ReportHolding(c);
    before->holding_told = !c.holding.why.empty();
  }
  bool unfinished = false;
  for (const ListedMessage& e : *entries) FinishOne(c, e, &unfinished);
  if (c.holding.dir && !Flush(c, *c.holding.dir, c.HoldingPath()))
    unfinished = true;
  if (!Flush(c, c.netmail, c.netmail_path)) unfinished = true;
  if (unfinished) {
    before->blocked = path + " is not finished";
    return;
  }
  // The removal is not flushed: a list that comes back after a power cut
  // names what is held already, and the next run finishes it again.
  HostError e;
  if (!c.fs.Unlink(c.netmail, std::string(kListName), &e)) {
    c.outcome->HostFailed(c.host, "cannot remove " + path, e);
    before->blocked = path + " is not finished";
  }
}

void CloseHolding(Context& c) {
  if (c.holding.dir) c.fs.CloseDir(*c.holding.dir);
  c.holding.dir.reset();
}

}  // namespace

Before FinishEarlierRun(platform::Host& host, const common::Setup& setup,
                        const common::Switches& sw, const Keeping& keeping,
                        common::Outcome* outcome) {
  Before before;
  std::optional<Dir> netmail = host.OpenDirectory(setup.NET_MAIL, nullptr);
  if (!netmail) return before;  // the scan reports it
  Context c{
      host,      sw,      host.Files(), *netmail, host.HostPath(setup.NET_MAIL),
      Holding{}, keeping, outcome};
  // One not to be used is told when the deletions would use it.
  c.holding = OpenHolding(c.fs, c.netmail, false);
  if (!sw.dry_run) RemoveNeverRenamed(c);
  FinishList(c, &before);
  if (c.holding.dir) {
    before.purged =
        Purge(c.fs, *c.holding.dir, keeping.start, keeping.days, sw.dry_run);
  }
  CloseHolding(c);
  c.fs.CloseDir(c.netmail);
  return before;
}

namespace {

// The messages of one list: whole files only, and at most kBatchSize of
// them unless one file has more.
std::vector<std::vector<std::size_t>> Batches(
    const std::vector<Doomed>& doomed) {
  std::vector<int> order;  // the files, in the order of their first message
  std::map<int, std::vector<std::size_t>> by_file;
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    if (!doomed[i].kept.empty()) continue;
    auto [it, fresh] = by_file.try_emplace(doomed[i].file);
    if (fresh) order.push_back(doomed[i].file);
    it->second.push_back(i);
  }
  std::vector<std::vector<std::size_t>> batches;
  std::vector<std::size_t> batch;
  for (int file : order) {
    const std::vector<std::size_t>& messages = by_file[file];
    if (!batch.empty() && batch.size() + messages.size() > kBatchSize) {
      batches.push_back(std::move(batch));
      batch.clear();
    }
    batch.insert(batch.end(), messages.begin(), messages.end());
  }
  if (!batch.empty()) batches.push_back(std::move(batch));
  for (std::vector<std::size_t>& b : batches) std::sort(b.begin(), b.end());
  return batches;
}

// A held name for each message of a batch, drawn from the random source,
// free where it goes and unique in the batch.
bool DrawNames(Context& c, std::vector<ListedMessage>* entries) {
  std::set<std::string> drawn;
  for (ListedMessage& e : *entries) {
    for (int tries = 0;; ++tries) {
      std::uint32_t draw = 0;
      HostError error;
      if (!c.host.Random(&draw, sizeof draw, &error)) {
        c.outcome->HostFailed(c.host, "cannot draw a name to hold a message",
                              error);
        return false;
      }
      e.held = HeldName(c.keeping.start, draw);
      Place at = c.HeldPlace(e);
      HostError e2;
      bool free = !c.fs.StatAt(at.dir, at.name, false, &e2) &&
                  e2.code == ENOENT && !drawn.count(e.held);
      if (free) break;
      if (tries == 100) {
        c.outcome->HostFailed(
            c.host, "cannot find a free name to hold " + c.PathOf(e.name));
        return false;
      }
    }
    drawn.insert(e.held);
  }
  return true;
}

// Takes the lock of a file just made; false with the reason, one that
// another process holds too (the file system gives no error for that).
bool TakeLock(platform::FileSystem& fs, platform::File f, HostError* e) {
  platform::Locked got = fs.LockFile(f, false, false, e);
  if (got == platform::Locked::kBusy)
    *e = {EWOULDBLOCK, std::strerror(EWOULDBLOCK)};
  return got == platform::Locked::kTaken;
}

// Writes the list under its temporary name, flushed, and gives it its
// name; the netmail directory is flushed after. The temporary is held
// open and locked until it has its name.
bool WriteList(Context& c, const std::vector<ListedMessage>& entries) {
  std::string temp(kNewListName);
  std::string name(kListName);
  std::string path = c.PathOf(temp);
  HostError e;
  std::optional<platform::File> f = c.fs.Create(c.netmail, temp, 0600, &e);
  if (!f) {
    c.outcome->HostFailed(c.host, "cannot write " + path, e);
    return false;
  }
  std::string bytes = FormatList(entries);
  bool ok = TakeLock(c.fs, *f, &e) &&
            c.fs.Write(*f, bytes.data(), bytes.size(), &e) &&
            c.fs.Flush(*f, &e) &&
            c.fs.Rename(c.netmail, temp, c.netmail, name, &e);
  if (!ok) {
    c.outcome->HostFailed(c.host, "cannot write " + path, e);
    c.fs.Unlink(c.netmail, temp, nullptr);
  }
  c.fs.Close(*f, nullptr);
  if (!ok) return false;
  if (Flush(c, c.netmail, c.netmail_path)) return true;
  // None of its deletions began: it goes, and nothing is deleted.
  c.fs.Unlink(c.netmail, name, nullptr);
  return false;
}

// Under --verbose, why each message before `limit` that stays does: the
// reason it was given, or that its deletion was given up (`given_up`).
class Teller {
 public:
  Teller(Context& c, const std::vector<Doomed>& doomed,
         const std::vector<Fate>& fates)
      : c_(c), doomed_(doomed), fates_(fates), told_(doomed.size(), false) {}

  void Before(std::size_t limit, bool given_up) {
    // Before a deletion only a message kept for a reason of its own is
    // told, and no deletion changes that reason: a message looked at once
    // need not be looked at again until the end (looking at every earlier
    // message anew made the deletions quadratic in the messages).
    std::size_t from = given_up ? 0 : std::min(looked_, limit);
    if (!given_up) looked_ = std::max(looked_, limit);
    for (std::size_t i = from; i < limit; ++i) {
      if (told_[i]) continue;
      const Doomed& d = doomed_[i];
      bool untouched = d.kept.empty() && fates_[i] == Fate::kUntouched;
      if (!d.kept.empty() || (given_up && untouched)) {
        told_[i] = true;
        if (c_.sw.verbose)
          c_.host.Diag(
              "kept " + c_.PathOf(d.name) + ": " +
              (d.kept.empty() ? "the deletions were given up" : d.kept));
      }
    }
  }
  void All() { Before(doomed_.size(), true); }

 private:
  Context& c_;
  const std::vector<Doomed>& doomed_;
  const std::vector<Fate>& fates_;
  std::vector<bool> told_;
  std::size_t looked_ = 0;  // messages looked at before a deletion
};

// One batch under a list of its own. False when the deletions must stop:
// its list could not be written, or could not be removed.
bool DeleteBatch(Context& c, const std::vector<Doomed>& doomed,
                 const std::vector<std::size_t>& batch,
                 std::vector<Fate>* fates, Teller* teller, bool* any) {
  std::vector<ListedMessage> entries;
  std::vector<std::size_t> listed;
  for (std::size_t i : batch) {
    ListedMessage e{doomed[i].name, HeldName(0, 0), !c.holding.dir,
                    doomed[i].hash};
    if (EntrySize(e) > kMostBytesPerEntry) {
      (*fates)[i] = Fate::kStayed;
      if (c.sw.verbose)
        c.host.Diag("kept " + c.PathOf(e.name) +
                    ": its name is too long to be listed");
      continue;
    }
    entries.push_back(std::move(e));
    listed.push_back(i);
  }
  if (entries.empty()) return true;
  if (!DrawNames(c, &entries) || !WriteList(c, entries)) return false;
  *any = true;
  bool unfinished = false;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const Doomed& d = doomed[listed[k]];
    teller->Before(listed[k], false);
    Step s = DeleteByTheSteps(c, d.name, d.id, entries[k], &unfinished);
    (*fates)[listed[k]] = s == Step::kGone ? Fate::kGone : Fate::kStayed;
    if (s == Step::kFailed) unfinished = true;
  }
  // The list goes only once the moves are on stable storage: a power cut
  // could otherwise bring back some of a file's messages without it.
  if (c.holding.dir && !Flush(c, *c.holding.dir, c.HoldingPath()))
    unfinished = true;
  if (!Flush(c, c.netmail, c.netmail_path)) unfinished = true;
  if (unfinished) return false;
  HostError e;
  if (c.fs.Unlink(c.netmail, std::string(kListName), &e)) return true;
  c.outcome->HostFailed(c.host,
                        "cannot remove " + c.PathOf(std::string(kListName)), e);
  return false;
}

// The deletions of a dry run: told, and done to nothing.
void TellDryRun(Context& c, const std::vector<Doomed>& doomed,
                std::vector<Fate>* fates) {
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    const Doomed& d = doomed[i];
    if (!d.kept.empty()) {
      if (c.sw.verbose) c.host.Diag("kept " + c.PathOf(d.name) + ": " + d.kept);
      continue;
    }
    if (c.sw.verbose) c.host.Diag("would delete " + c.PathOf(d.name));
    (*fates)[i] = Fate::kGone;
  }
}

}  // namespace

namespace {

// A file one of whose messages cannot be listed (a name of control bytes
// far over the list's room) keeps all its messages: none of its parts is
// left without the others.
std::vector<Doomed> Listable(std::vector<Doomed> plan) {
  std::set<int> unlistable;
  for (const Doomed& d : plan) {
    ListedMessage e{d.name, HeldName(0, 0), true, d.hash};
    if (d.kept.empty() && EntrySize(e) > kMostBytesPerEntry)
      unlistable.insert(d.file);
  }
  for (Doomed& d : plan) {
    if (d.kept.empty() && unlistable.count(d.file)) {
      d.kept = "a message of its file has a name too long to be listed";
    }
  }
  return plan;
}

}  // namespace

std::vector<Fate> DeleteMessages(platform::Host& host,
                                 const common::Setup& setup,
                                 const common::Switches& sw, Dir found,
                                 std::vector<Doomed> asked,
                                 const Keeping& keeping, const Before& before,
                                 common::Outcome* outcome) {
  const std::vector<Doomed> doomed = Listable(std::move(asked));
  std::vector<Fate> fates(doomed.size(), Fate::kUntouched);
  Context c{
      host,      sw,      host.Files(), found, host.HostPath(setup.NET_MAIL),
      Holding{}, keeping, outcome};
  Teller teller(c, doomed, fates);
  std::vector<std::vector<std::size_t>> batches = Batches(doomed);
  if (batches.empty()) {
    teller.All();
    return fates;
  }
  HostError error;
  if (!before.blocked.empty()) {
    outcome->HostFailed(host, "no message was deleted: " + before.blocked);
  } else if (sw.dry_run) {
    TellDryRun(c, doomed, &fates);
    return fates;
  } else if (!host.SyncDir(setup.FILES_DIR, &error)) {
    outcome->HostFailed(host, "cannot write " + host.HostPath(setup.FILES_DIR),
                        error);
    outcome->HostFailed(host, "no message was deleted");
  } else {
    c.holding = OpenHolding(c.fs, found, true);
    if (!before.holding_told) ReportHolding(c);
    bool any = false;
    for (const std::vector<std::size_t>& batch : batches) {
      if (!DeleteBatch(c, doomed, batch, &fates, &teller, &any)) break;
    }
    if (!any) outcome->HostFailed(host, "no message was deleted");
    CloseHolding(c);
  }
  teller.All();
  return fates;
}

}  // namespace kivra::deletion
