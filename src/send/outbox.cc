/*
 * Wraps the host's calls in the steps by which messages reach the netmail directory, turning host
 * errors into reason text or a small result enum. A message goes through Stage, Settle and Publish
 * and ends in Close or Discard; the list that names it goes through StageJournal and NameJournal
 * and ends in RemoveJournal or Release. What a dead call left is picked up through LeftJournals,
 * Reopen and NamesOf. IsMessage decides whether a file is still a given message, and Reopen,
 * Remove, RemoveAside and NamesOf act on its answer. The object keeps nothing but the host, so
 * open handles belong to the caller. Directory paths are joined to names as they are, so `dir`
 * must end in its separator.
 */
#include "send/outbox.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <vector>

#include "common/buffers.h"
#include "common/own_names.h"
#include "extract/content_hash.h"
#include "format/msg_header.h"
#include "platform/message_order.h"
#include "platform/strings.h"
#include "send/counter.h"
#include "send/journal.h"

namespace kivra::send {

namespace {

// A list of staged messages is a short file; anything larger was not
// written here.
constexpr std::uint64_t kListMax = 64 * 1024;
// The counter of the part-name codes in the netmail directory. Hidden, and
// not a temporary's name, so that no tosser and no cleanup takes it.
constexpr std::string_view kCodeCounter = ".kivra_send_codes";

}  // namespace

void Outbox::Say(std::string_view text) { host_.Write(text); }

void Outbox::SayName(std::string_view name) { host_.WriteName(name); }

void Outbox::Complain(std::string_view text) { host_.Diag(text); }

std::uint64_t Outbox::OpenFileLimit() { return host_.OpenFileLimit(); }

bool Outbox::Finish(std::string* reason) {
  platform::HostError error;
  if (host_.Finish(&error)) return true;
  *reason = error.text;
  return false;
}

// The drive is inferred after the read because it is worked out from SYSTEMPATH, which the read
// fills in; it runs whatever the read returned.
common::SetupRead Outbox::ReadSetup(common::Setup* setup) {
  common::SetupRead read = common::ReadSetup(host_, setup);
  host_.InferDrive(common::FdDir(host_), setup->SYSTEMPATH);
  return read;
}

std::string Outbox::SetupPath() {
  return host_.HostPath(common::SetupFileName(host_));
}

bool Outbox::FdIsSet() { return host_.GetEnv("FD").has_value(); }

platform::LocalTime Outbox::Now() { return host_.Now(); }

std::optional<Input> Outbox::OpenInput(const std::string& path,
                                       std::string* reason) {
  // The path is the user's own, but the host reads DOS-form paths: there a
  // '\' separates directories, so such a path would name another file, and
  // a leading "X:" a drive, so such a path is read from here.
  if (path.find('\\') != std::string::npos) {
    *reason = "a path with '\\' in it cannot be read; rename the file";
    return std::nullopt;
  }
  std::string dos = path;
  // A name such as "a:b" becomes "./a:b": the colon is no longer the second character, so it is
  // not taken for a drive.
  if (dos.size() >= 2 && dos[1] == ':') dos = "./" + dos;
  platform::Opened in = host_.Open(dos, platform::Access::kReadOnly);
  if (!in.ok()) {
    *reason = in.error.text;
    return std::nullopt;
  }
  return Input{in.file, in.size};
}

// Loops because one read may give less than was asked. A count below `size` therefore means the
// end of the file: with `size` 10 and reads of 6, 3 and 0 bytes it returns 9. Measure stops on
// such a short count without reading again.
std::optional<std::size_t> Outbox::ReadBlock(const Input& in, char* data,
                                             std::size_t size,
                                             std::string* reason) {
  std::size_t got = 0;
  platform::HostError error;
  while (got < size) {
    std::optional<std::size_t> n =
        host_.Read(in.file, data + got, size - got, &error);
    if (!n) {
      *reason = error.text;
      return std::nullopt;
    }
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

// The file was only read, so an error on closing it would change nothing and is dropped.
void Outbox::CloseInput(const Input& in) { host_.Close(in.file, nullptr); }

std::optional<std::uint64_t> Outbox::Random(std::string* reason) {
  platform::HostError error;
  std::optional<std::uint64_t> n = host_.RandomNumber(&error);
  if (!n) *reason = error.text;
  return n;
}

std::optional<std::uint64_t> Outbox::HighestNumber(const std::string& dir,
                                                   std::string* reason) {
  platform::HostError error;
  auto found = host_.Search(dir, format::kMessageSuffix, &error);
  if (!found) {
    *reason = error.text;
    return std::nullopt;
  }
  std::uint64_t highest = 0;
  // A name whose stem is no number gives nothing and is passed over: 7.MSG, 12.MSG and README.MSG
  // give 12. The 4 is the length of the suffix that is cut off.
  for (const platform::FoundFile& f : found->files) {
    // Search gives names that end in ".MSG".
    if (auto n = platform::MessageNumber(f.name, 4)) {
      highest = std::max(highest, *n);
    }
  }
  host_.EndSearch(found->dir);
  return highest;
}

// Works in two passes over one reading of the directory: every list is read before the first
// temporary is removed, since a list met late may name a temporary met early.
void Outbox::RemoveLeftovers(const std::string& dir) {
  std::optional<std::vector<std::string>> names = host_.ListNames(dir, nullptr);
  if (!names) return;
  // A temporary that a list names may be a staged message of a file that
  // a later call finishes: whatever the list's state, it stays.
  std::set<std::string> listed;
  for (const std::string& name : *names) {
    if (!platform::StartsWith(name, kJournalPrefix)) continue;
    std::optional<std::string> text = ReadList(dir + name);
    // One unreadable list ends the whole cleanup, because there is no telling which temporaries it
    // names.
    if (!text) return;
    for (std::string& temp : NamedTemporaries(*text)) {
      listed.insert(std::move(temp));
    }
  }
  for (const std::string& name : *names) {
    if (common::IsTemporaryName(name) && listed.count(name) == 0) {
      // A temporary that a live call still holds is left by this call, and a failed removal is
      // ignored: the file stays for a later cleanup.
      host_.RemoveUnheld(dir, name, nullptr);
    }
  }
}

std::optional<std::string> Outbox::ReadList(const std::string& dos_path) {
  platform::Opened o = host_.Open(dos_path, platform::Access::kReadOnly);
  if (!o.ok()) return std::nullopt;
  // One byte more than the limit is asked for, so that a file over it shows: one of 70000 bytes
  // gets a buffer of 65537, fills it, and is refused below instead of being taken cut short.
  // Taking the minimum first keeps the buffer small whatever size the file claims.
  std::string text(
      static_cast<std::size_t>(std::min<std::uint64_t>(o.size, kListMax)) + 1,
      '\0');
  Input in{o.file, o.size};
  std::string reason;
  std::optional<std::size_t> got =
      ReadBlock(in, text.data(), text.size(), &reason);
  host_.Close(o.file, nullptr);
  if (!got || *got > kListMax) return std::nullopt;
  text.resize(*got);
  return text;
}

// One error serves both steps: when the random draw fails the counter is not touched, and `error`
// still holds the draw's reason for the message below.
std::optional<std::uint64_t> Outbox::TakeCodes(const std::string& dir,
                                               std::uint64_t count,
                                               std::string* reason) {
  platform::HostError error;
  // Drawn whether or not the counter is there: the host takes it where
  // the counter starts.
  std::optional<std::uint64_t> start = host_.RandomNumber(&error);
  std::optional<std::uint64_t> first;
  if (start) {
    // The remainder brings the start into 0 to kPartCodes - 1, the range of the codes.
    first = TakeNumbers(host_, dir, std::string(kCodeCounter), count,
                        kPartCodes, *start % kPartCodes, &error);
  }
  if (!first) {
    *reason = std::string(count == 0 ? "cannot read " : "cannot write ") +
              host_.HostPath(dir + std::string(kCodeCounter)) + ": " +
              error.text;
  }
  return first;
}

std::optional<platform::Pending> Outbox::Stage(const std::string& dir,
                                               std::string_view bytes,
                                               platform::FileId* id,
                                               std::string* reason) {
  platform::HostError error;
  std::optional<platform::Pending> staged =
      host_.CreateHeldTemporary(dir + "MESSAGE.MSG", &error);
  if (!staged) {
    *reason = error.text;
    return std::nullopt;
  }
  bool ok;
  try {
    // The flush is only started here; Settle waits for it. Staging several messages before
    // settling the first lets their flushes run together.
    ok = host_.WriteFile(staged->file, bytes.data(), bytes.size(), &error) &&
         host_.StartSync(staged->file, &error);
    // What it is once written: its flush changes nothing of that.
    std::optional<platform::FileId> is;
    // Must follow the write, which changes the file's size. The id goes into the list, and
    // IsMessage compares it later.
    if (ok) is = host_.Identify(staged->file, &error);
    ok = is.has_value();
    if (ok) *id = *is;
    if (!ok) *reason = error.text;
  } catch (const platform::Break&) {
    Discard(*staged);  // a break leaves no half-written message
    throw;
  }
  if (ok) return staged;
  Discard(*staged);
  return std::nullopt;
}

bool Outbox::Settle(const platform::Pending& staged, std::string* reason) {
  platform::HostError error;
  if (host_.Sync(staged.file, &error)) return true;
  *reason = error.text;
  return false;
}

// Tries the cheap tests first: the same id settles it without a read, and another size rules it
// out. Only a file of the same size under another id, such as one restored from a copy, is read
// and compared by hash. The read moves the file's position, so a second look at the same file
// needs a new open.
bool Outbox::IsMessage(const platform::Opened& o, const StagedMessage& m,
                       platform::HostError* error) {
  if (o.id == m.id) return true;
  if (o.size != m.id.size || o.size > common::kMessageBufferSize) return false;
  // The extra byte shows a file that has grown since it was opened: it then gives more than
  // m.id.size bytes and fails the comparison of lengths.
  std::string bytes(static_cast<std::size_t>(o.size) + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    auto n = host_.Read(o.file, bytes.data() + got, bytes.size() - got, error);
    if (!n) return false;
    if (*n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  return bytes.size() == m.id.size && extract::DigestOf(bytes).hash == m.hash;
}

// Looks for the name before opening it, so that a missing entry is told apart from one that is
// there but is another file.
std::optional<platform::Pending> Outbox::Reopen(const std::string& dir,
                                                const StagedMessage& m,
                                                bool* gone,
                                                std::string* trouble) {
  *gone = !host_.Exists(dir + m.temp);
  if (*gone) return std::nullopt;
  const std::string path = dir + m.temp;
  platform::Opened o = host_.Open(path, platform::Access::kReadOnly);
  if (!o.ok()) {
    // Refused as no regular file it is another file; a failed open (too
    // many files open, an I/O error) tells nothing of what it holds.
    if (o.refusal == platform::Refusal::kFailed) {
      *trouble = "cannot open " + host_.HostPath(path) + ": " + o.error.text;
    }
    return std::nullopt;
  }
  platform::HostError error;
  const bool mine = IsMessage(o, m, &error);
  // A mismatch and a failed read both come back false; the error code, still 0 after a mismatch,
  // tells them apart.
  if (!mine && error.code != 0) {
    *trouble = "cannot read " + host_.HostPath(path) + ": " + error.text;
  }
  // A message that cannot be held is given up like another file, with `*gone` false, since this
  // call may act only on what it holds.
  if (!mine || !host_.Hold(o.file)) {
    host_.Close(o.file, nullptr);
    return std::nullopt;
  }
  // The same form that Stage returns, so Publish, Close and Discard take a reopened message like a
  // fresh one.
  return platform::Pending{o.file, host_.HostPath(dir + m.temp)};
}

// A taken name is kept apart from a failure so that the caller can go on to another number;
// `*reason` is set for kFailed alone.
Outbox::Put Outbox::Publish(const platform::Pending& staged,
                            const std::string& path, std::string* reason) {
  platform::HostError error;
  if (host_.Link(staged, path, &error)) return Put::kWritten;
  // A name taken, also one made since the directory was read.
  if (error.code == EEXIST) return Put::kTaken;
  *reason = error.text;
  return Put::kFailed;
}

void Outbox::Close(const platform::Pending& staged) {
  host_.Close(staged.file, nullptr);
}

void Outbox::Discard(const platform::Pending& staged) {
  // A Pending may carry no open file; its temporary name is still removed.
  if (staged.file != platform::kNoFile) host_.Close(staged.file, nullptr);
  host_.Discard(staged, nullptr);  // already gone where it was renamed
}

std::optional<platform::Dir> Outbox::StartRemovals(const std::string& dir,
                                                   std::string* reason) {
  platform::HostError error;
  auto found = host_.Search(dir, format::kMessageSuffix, &error);
  if (!found) {
    *reason = error.text;
    return std::nullopt;
  }
  // The search stays open here, unlike in HighestNumber and NamesOf, because Remove works through
  // its handle; the caller must end it with EndRemovals.
  return found->dir;
}

Outbox::Removal Outbox::Remove(platform::Dir dir, const std::string& name,
                               const StagedMessage& m, std::string* reason) {
  // Deleted by its entry in the directory, and only while that entry is
  // still the message this call wrote.
  platform::Opened o = host_.OpenFound(dir, platform::FoundFile{name},
                                       platform::Access::kReadOnly);
  if (!o.ok()) return Removal::kGone;
  bool mine = IsMessage(o, m);
  host_.Close(o.file, nullptr);
  if (!mine) return Removal::kReplaced;
  platform::HostError error;
  // The id is that of the file just checked, not m.id: a restored copy passes IsMessage by its
  // bytes but has an id of its own. It ties the deletion to that file should the entry change
  // after the check.
  if (!host_.DeleteFound(dir, platform::FoundFile{name}, o.id, &error)) {
    // These two codes mean that the entry changed or went away between the check and the deletion,
    // which is a tosser's doing and no failure.
    if (error.code == ESTALE) return Removal::kReplaced;
    if (error.code == ENOENT) return Removal::kGone;
    *reason = error.text;
    return Removal::kFailed;
  }
  return Removal::kRemoved;
}

void Outbox::RemoveAside(const std::string& dir,
                         const std::vector<StagedMessage>& ms) {
  if (ms.empty()) return;
  std::optional<std::vector<std::string>> names = host_.ListNames(dir, nullptr);
  if (!names) return;
  for (const std::string& name : *names) {
    if (!platform::StartsWith(name, platform::kSenderAsidePrefix)) continue;
    // Opened for each: a look at its bytes reads it to its end.
    bool mine = false;
    // Stops at the first message that matches, so a file is opened at most once for each message
    // in `ms`.
    for (std::size_t i = 0; !mine && i < ms.size(); ++i) {
      platform::Opened o = host_.Open(dir + name, platform::Access::kReadOnly);
      if (!o.ok()) break;
      mine = IsMessage(o, ms[i]);
      host_.Close(o.file, nullptr);
    }
    if (mine) host_.RemoveUnheld(dir, name, nullptr);
  }
}

// The result has one entry for each of `ms`, at the same index. A failed search gives all of them
// empty, as when none is found.
std::vector<std::string> Outbox::NamesOf(const std::string& dir,
                                         const std::vector<StagedMessage>& ms) {
  std::vector<std::string> names(ms.size());
  auto found = host_.Search(dir, format::kMessageSuffix, nullptr);
  if (!found) return names;
  for (const platform::FoundFile& f : found->files) {
    for (std::size_t i = 0; i < ms.size(); ++i) {
      // A message that has its name is skipped, and a file stops at its first match, so no file
      // answers for two messages. If messages 0 and 1 have the same bytes and 5.MSG and 6.MSG hold
      // them, the first found goes to 0 and the other to 1.
      if (!names[i].empty()) continue;
      platform::Opened o =
          host_.OpenFound(found->dir, f, platform::Access::kReadOnly);
      if (!o.ok()) break;
      bool mine = IsMessage(o, ms[i]);
      host_.Close(o.file, nullptr);
      if (mine) {
        names[i] = f.name;
        break;
      }
    }
  }
  host_.EndSearch(found->dir);
  return names;
}

// Flushing a file does not cover its entry in the directory, so new or removed names need this
// flush of their own.
bool Outbox::SyncDir(const std::string& dir, std::string* reason) {
  platform::HostError error;
  if (host_.SyncDir(dir, &error)) return true;
  *reason = error.text;
  return false;
}

std::optional<platform::Pending> Outbox::StageJournal(const std::string& dir,
                                                      const std::string& text,
                                                      std::string* reason) {
  platform::HostError error;
  auto staged = StageHeld(host_, dir, text, &error);
  if (!staged) *reason = error.text;
  return staged;
}

std::optional<HeldFile> Outbox::NameJournal(const std::string& dir,
                                            const platform::Pending& staged,
                                            std::string* reason) {
  platform::HostError error;
  // The prefix is how RemoveLeftovers and LeftJournals find the list again. Until it has this
  // name, no later call knows of the messages it lists.
  auto held =
      NameStagedHeld(host_, dir, staged, std::string(kJournalPrefix), &error);
  if (!held) *reason = error.text;
  return held;
}

// Must succeed before the first temporary is removed: without the line, a later call takes a
// missing temporary for a message that already got its number.
bool Outbox::MarkTakingBack(const HeldFile& journal, std::string* reason) {
  platform::HostError error;
  if (AppendHeld(host_, journal, std::string(kTakeBackLine), &error)) {
    return true;
  }
  *reason = error.text;
  return false;
}

// Comes last for a file: once the list is gone, RemoveLeftovers no longer spares the temporaries
// it named.
bool Outbox::RemoveJournal(const std::string& dir, const HeldFile& journal,
                           std::string* reason) {
  platform::HostError error;
  if (RemoveHeld(host_, dir, journal, &error)) return true;
  *reason = error.text;
  return false;
}

// The qualifier is needed because the member of the same name hides the free function.
void Outbox::Release(const HeldFile& journal) { send::Release(host_, journal); }

std::vector<LeftFile> Outbox::LeftJournals(const std::string& dir, bool* busy,
                                           bool* refused_any) {
  std::vector<std::string> refused;
  std::vector<LeftFile> left =
      LeftHeld(host_, dir, std::string(kJournalPrefix), &refused, busy);
  // A refused list is reported and left where it is; it is not among those returned, and
  // `*refused_any` tells the caller of it.
  for (const std::string& r : refused) {
    Complain("ignoring " + host_.HostPath(dir) + r);
  }
  *refused_any = !refused.empty();
  return left;
}

std::string Outbox::HostPath(const std::string& dos_path) {
  return host_.HostPath(dos_path);
}

}  // namespace kivra::send
