/*
 * Deletes the messages that were judged removable, in such a way that a run cut off halfway can be
 * completed later. DeleteMessages first writes a list of the names and content hashes of what is
 * about to go, then deletes, and removes the list only after everything succeeded and the netmail
 * directory was flushed. FinishEarlierDeletions looks for such a list, checks that it may be
 * believed, and deletes what still has the listed contents. Both find the list through
 * JournalName, and FormatJournal and ParseJournal have to agree on its layout.
 */
#include "extract/deleting.h"

#include <cstdio>
#include <map>

#include "extract/msg_header.h"
#include "extract/scan.h"
#include "platform/dos_path.h"

namespace kivra::extract {

namespace {

// FormatJournal writes this as the first line and ParseJournal refuses a list without it. A change
// to the layout of the lines needs a change here too, or lists left by earlier runs would be read
// by the new rules.
constexpr std::string_view kMagic = "kivra deleting 2\n";
// A hash of 64 bits, in hexadecimal.
constexpr std::size_t kHashDigits = 16;
// A message above this size is not hashed, so it never matches a listed one and
// FinishEarlierDeletions leaves it alone.
constexpr std::size_t kLargestMessage = 1 << 20;
// A run lists at most what one scan may delete; a larger file is no list of
// ours.
constexpr std::size_t kLargestJournal = 64 * 1024;

// Names and paths are listed in hexadecimal so that a space or newline in them cannot break the
// line layout. The cast to unsigned char keeps both indexes within 0 to 15 for bytes above 0x7f.
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Takes only the lower-case digits that Hex writes. An empty text gives an empty result and true;
// after false, `*out` may hold the part decoded so far.
bool Unhex(std::string_view hex, std::string* out) {
  if (hex.size() % 2) return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        v |= c - 'a' + 10;
      } else {
        return false;
      }
    }
    *out += static_cast<char>(v);
  }
  return true;
}

// The deletions are on stable storage once the netmail directory is.
bool FlushNetmail(platform::Host& host, const run::Setup& setup,
                  run::Outcome* outcome) {
  if (host.SyncDir(setup.NET_MAIL)) return true;
  host.Diag("cannot write " + host.HostPath(setup.NET_MAIL) + ": " +
            host.Reason());
  outcome->host_failed = true;
  return false;
}

// The zero padding matters: ParseJournal expects the space after exactly 16 digits. The buffer has
// one byte more for the closing null.
std::string HashText(std::uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// The hash of a transfer message's whole contents; false when it cannot be
// read or is no transfer message.
bool HashOf(platform::Host& host, const platform::FoundFile& f,
            platform::FileId* id, std::uint64_t* hash) {
  platform::Opened o = host.OpenFound(f, platform::Access::kShared);
  if (!o.ok()) return false;
  bool ok = o.size <= kLargestMessage;
  if (ok) {
    std::string all(static_cast<std::size_t>(o.size), '\0');
    std::optional<std::size_t> n = host.Read(o.file, all.data(), all.size());
    ok = n.has_value();
    all.resize(n.value_or(0));
    std::string_view v(all);
    // A message shorter than a header is hashed as it is, all in the first piece. Where the cut
    // falls does not alter the hash, since ContentHash treats both pieces as one text.
    std::size_t cut = std::min(v.size(), kHeaderSize);
    ok = ok && IsTransferSubject(ParseHeader(v.data(), cut).Subject());
    *hash = ContentHash(v.substr(0, cut), v.substr(cut));
    *id = o.id;
  }
  host.Close(o.file);
  return ok;
}

// Why a list found in the work directory is not to be trusted; empty when
// it may be. Anyone who can put a file there could otherwise name what the
// next run deletes.
std::string Distrust(const platform::WorkFile& w,
                     const std::optional<platform::FileStat>& dir) {
  if (!w.stat.regular) return "not a regular file";
  if (w.stat.links != 1) return "it has more than one link";
  if (w.stat.size > kLargestJournal) return "larger than 64 KB";
  if (!w.stat.owned) return "not owned by this user";
  if (w.stat.group_may_write || w.stat.others_may_write)
    return "writable by group or others";
  if (!dir) return "the work directory cannot be looked at";
  if (dir->others_may_write) return "the work directory is writable by others";
  return {};
}

}  // namespace

// The name is made from the directory's device and inode rather than its path, so each netmail
// directory has its own list however its path is spelled. Device 2049 and inode 31 give the ending
// "-801-1f".
std::optional<std::string> JournalName(platform::Host& host,
                                       const run::Setup& setup) {
  std::optional<platform::FileId> dir = host.DirectoryId(setup.NET_MAIL);
  if (!dir) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llx-%llx",
                static_cast<unsigned long long>(dir->dev),
                static_cast<unsigned long long>(dir->ino));
  return std::string(kJournalName) + "-" + buf;
}

// After the magic line comes the directory, then one line for each message. Hash 255 and name
// "A.MSG" give "00000000000000ff 412e4d5347".
std::string FormatJournal(const Journal& journal) {
  std::string s(kMagic);
  s += Hex(journal.dir) + "\n";
  for (const JournalEntry& e : journal.entries) {
    s += HashText(e.hash) + " " + Hex(e.name) + "\n";
  }
  return s;
}

bool ParseJournal(std::string_view bytes, Journal* journal) {
  if (bytes.substr(0, kMagic.size()) != kMagic) return false;
  bytes.remove_prefix(kMagic.size());
  journal->entries.clear();
  bool first = true;
  // Only lines ended by a newline are read, so a last line that was cut short is dropped. A
  // malformed message line is skipped, which just leaves that message undeleted; a bad or absent
  // directory line fails the whole list.
  for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;
       bytes.remove_prefix(end + 1)) {
    std::string_view line = bytes.substr(0, end);
    if (first) {
      if (!Unhex(line, &journal->dir)) return false;
      first = false;
      continue;
    }
    std::size_t space = line.find(' ');
    JournalEntry e;
    if (space != kHashDigits || !Unhex(line.substr(space + 1), &e.name))
      continue;
    std::string raw;
    if (!Unhex(line.substr(0, kHashDigits), &raw)) continue;
    // The eight bytes are put together with the highest first: final bytes 01 and 02 add up to
    // 258.
    for (char c : raw) e.hash = e.hash << 8 | static_cast<unsigned char>(c);
    journal->entries.push_back(std::move(e));
  }
  return !first;
}

void FinishEarlierDeletions(platform::Host& host, const run::Setup& setup,
                            const run::Switches& sw, run::Outcome* outcome) {
  std::optional<std::string> name = JournalName(host, setup);
  if (!name) return;
  std::optional<platform::WorkFile> file =
      host.ReadWorkFile(*name, kLargestJournal);
  std::string path = host.HostPath(*name);
  if (!file) {
    host.Diag("ignoring " + path + ": " + host.Reason());
    return;
  }
  if (!file->found) return;
  std::string why = Distrust(*file, host.StatWorkDir());
  Journal journal;
  std::string dir = host.HostPath(setup.NET_MAIL);
  // The path written inside must match as well, because the list's name proves only the device and
  // inode.
  if (why.empty() &&
      (!ParseJournal(file->bytes, &journal) || journal.dir != dir))
    why = "not a list of deletions of " + dir;
  if (!why.empty()) {
    host.Diag("ignoring " + path + ": " + why);
    return;
  }
  auto found = host.Search(setup.NET_MAIL, ".MSG");
  if (!found) return;
  // The map points into `*found`, which must stay unchanged while the map is used.
  std::map<std::string, const platform::FoundFile*> by_name;
  for (const platform::FoundFile& f : *found) by_name[f.name] = &f;
  bool all = true;
  for (const JournalEntry& e : journal.entries) {
    auto it = by_name.find(e.name);
    platform::FileId id;
    std::uint64_t hash = 0;
    if (it == by_name.end() || !HashOf(host, *it->second, &id, &hash) ||
        hash != e.hash) {
      // Skipping does not clear `all`: there is nothing left to do for this entry, so it must not
      // keep the list alive for another run.
      continue;  // gone already, or another message under that name now
    }
    std::string msg_path = platform::InHostDirectory(dir, e.name);
    if (host.DeleteFound(*it->second, id)) {
      if (sw.verbose) {
        host.Diag((sw.dry_run ? "would delete " : "deleted ") + msg_path);
      }
    } else {
      host.Diag("cannot delete " + msg_path + ": " + host.Reason());
      outcome->host_failed = true;
      all = false;
    }
  }
  // If a deletion or the flush failed, the list stays, so that a later run can try again.
  if (all && FlushNetmail(host, setup, outcome)) host.RemoveWorkFile(*name);
}

std::vector<bool> DeleteMessages(platform::Host& host, const run::Setup& setup,
                                 const run::Switches& sw,
                                 const std::vector<Verdict>& verdicts,
                                 run::Outcome* outcome) {
  std::string dir = host.HostPath(setup.NET_MAIL);
  Journal journal{dir, {}};
  for (const Verdict& v : verdicts) {
    if (v.remove)
      journal.entries.push_back({v.entry->message.name, v.entry->hash});
  }
  bool deleting = !journal.entries.empty();
  std::optional<std::string> name = JournalName(host, setup);
  // A missing name matters only when there is something to delete; `*name` is not used otherwise.
  if (deleting && !name) {
    host.Diag("cannot delete in " + dir + ": " + host.Reason());
    host.Diag("no message was deleted");
    outcome->host_failed = true;
    deleting = false;
  }
  if (deleting) {
    // Each rebuilt file and its entry are on stable storage before the
    // first message goes, and so is the list of what is about to go.
    if (!host.SyncDir(setup.FILES_DIR)) {
      host.Diag("cannot write " + host.HostPath(setup.FILES_DIR) + ": " +
                host.Reason());
      deleting = false;
    } else if (!host.WriteWorkFile(*name, FormatJournal(journal))) {
      host.Diag("cannot write " + host.HostPath(*name) + ": " + host.Reason());
      deleting = false;
    }
    if (!deleting) {
      host.Diag("no message was deleted");
      outcome->host_failed = true;
    }
  }
  bool all = true;
  // Runs parallel to `verdicts`: an element turns true only when DeleteFound succeeded for the
  // message at the same index.
  std::vector<bool> gone(verdicts.size(), false);
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const Verdict& v = verdicts[i];
    std::string path = platform::InHostDirectory(dir, v.entry->message.name);
    // When the deletions were given up the loop still runs, so that a verbose run accounts for
    // each message.
    if (!v.remove || !deleting) {
      if (sw.verbose) {
        host.Diag(
            "kept " + path + ": " +
            (v.remove ? std::string("the deletions were given up") : v.why));
      }
      continue;
    }
    if (host.DeleteFound(v.entry->message, v.entry->id)) {
      gone[i] = true;
      if (sw.verbose)
        host.Diag((sw.dry_run ? "would delete " : "deleted ") + path);
    } else {
      host.Diag("cannot delete " + path + ": " + host.Reason());
      outcome->host_failed = true;
      // One failure does not stop the others, but it keeps the list in place.
      all = false;
    }
  }
  // The list goes only once the deletions are on stable storage: a power
  // cut could otherwise bring back some of a set's messages without it.
  if (deleting && all && FlushNetmail(host, setup, outcome)) {
    host.RemoveWorkFile(*name);
  }
  return gone;
}

}  // namespace kivra::extract
