#include "deletion/earlier_list.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include "deletion/work_file.h"
#include "extract/deletion_ledger.h"
#include "extract/scan.h"
#include "format/msg_header.h"
#include "platform/dos_path.h"
#include "platform/left_file.h"

namespace kivra::deletion {

using extract::ContentHash;
using extract::IsTransferSubject;
using format::kHeaderSize;
using format::ParseHeader;

namespace {

// The permission bit that lets others than the owner and the group write
// a directory.
constexpr unsigned kOthersMayWrite = 0002;

constexpr std::string_view kMagic = "kivra deleting 2\n";
// A hash of 64 bits, in hexadecimal.
constexpr std::size_t kHashDigits = 16;
constexpr std::size_t kLargestMessage = 1 << 20;
// A run lists at most what one scan may delete; a larger file is no list of
// ours.
constexpr std::size_t kLargestJournal = 64 * 1024;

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
bool FlushNetmail(platform::Host& host, const common::Setup& setup,
                  common::Outcome* outcome) {
  platform::HostError error;
  if (host.SyncDir(setup.NET_MAIL, &error)) return true;
  outcome->HostFailed(host, "cannot write " + host.HostPath(setup.NET_MAIL),
                      error);
  return false;
}

// A message that is no longer the file that was read (written again, or
// renamed or removed meanwhile) is left alone: that is no failure.
bool ChangedMeanwhile(const platform::HostError& error) {
  return error.code == ESTALE || error.code == ENOENT;
}

enum class Deletion { kGone, kLeftAlone, kFailed };

// Deletes one message, and reports what became of it.
Deletion DeleteOne(platform::Host& host, const common::Switches& sw,
                   platform::Dir dir, const platform::FoundFile& found,
                   const platform::FileId& id, const std::string& path,
                   common::Outcome* outcome) {
  platform::HostError error;
  if (host.DeleteFound(dir, found, id, &error)) {
    if (sw.verbose)
      host.Diag((sw.dry_run ? "would delete " : "deleted ") + path);
    return Deletion::kGone;
  }
  if (ChangedMeanwhile(error)) {
    if (sw.verbose)
      host.Diag("kept " + path + ": it was changed since it was read");
    return Deletion::kLeftAlone;
  }
  outcome->HostFailed(host, "cannot delete " + path, error);
  return Deletion::kFailed;
}

std::string HashText(std::uint64_t h) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// The hash of a transfer message's whole contents; false when it cannot be
// read or is no transfer message.
bool HashOf(platform::Host& host, platform::Dir dir,
            const platform::FoundFile& f, platform::FileId* id,
            std::uint64_t* hash) {
  platform::Opened o = host.OpenFound(dir, f, platform::Access::kShared);
  if (!o.ok()) return false;
  bool ok = o.size <= kLargestMessage;
  if (ok) {
    std::string all(static_cast<std::size_t>(o.size), '\0');
    std::optional<std::size_t> n =
        host.Read(o.file, all.data(), all.size(), nullptr);
    ok = n.has_value();
    all.resize(n.value_or(0));
    std::string_view v(all);
    std::size_t cut = std::min(v.size(), format::kHeaderSize);
    ok = ok && IsTransferSubject(format::ParseHeader(v.data(), cut).Subject());
    *hash = ContentHash(v.substr(0, cut), v.substr(cut));
    *id = o.id;
  }
  host.Close(o.file, nullptr);
  return ok;
}

std::string Distrust(const WorkFile& w,
                     const std::optional<platform::Stat>& dir) {
  if (std::string why = platform::Distrust(w.stat); !why.empty()) return why;
  if (w.stat.size > kLargestJournal) return "larger than 64 KB";
  if (!dir) return "the work directory cannot be looked at";
  if ((dir->mode & kOthersMayWrite) != 0)
    return "the work directory is writable by others";
  return {};
}

}  // namespace

std::optional<std::string> JournalName(platform::Host& host,
                                       const common::Setup& setup) {
  std::optional<platform::FileId> dir = host.DirectoryId(setup.NET_MAIL);
  if (!dir) return std::nullopt;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%llx-%llx",
                static_cast<unsigned long long>(dir->dev),
                static_cast<unsigned long long>(dir->ino));
  return std::string(kJournalName) + "-" + buf;
}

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
    for (char c : raw) e.hash = e.hash << 8 | static_cast<unsigned char>(c);
    journal->entries.push_back(std::move(e));
  }
  return !first;
}

namespace {

// The list of deletions an earlier run left under `name`, when it is one
// to trust: "ignoring PATH: WHY" otherwise.
std::optional<Journal> TrustedJournal(platform::Host& host,
                                      const common::Setup& setup,
                                      const std::string& name) {
  platform::HostError error;
  std::optional<WorkFile> file =
      ReadWorkFile(host, name, kLargestJournal, &error);
  std::string path = host.HostPath(name);
  if (!file) {
    host.Diag("ignoring " + path + ": " + error.text);
    return std::nullopt;
  }
  if (!file->found) return std::nullopt;
  std::string why = Distrust(*file, StatWorkDir(host, nullptr));
  Journal journal;
  std::string dir = host.HostPath(setup.NET_MAIL);
  if (why.empty() &&
      (!ParseJournal(file->bytes, &journal) || journal.dir != dir))
    why = "not a list of deletions of " + dir;
  if (!why.empty()) {
    host.Diag("ignoring " + path + ": " + why);
    return std::nullopt;
  }
  return journal;
}

// Deletes each message of the list that is still there as it was listed;
// false when a deletion failed, or the netmail directory cannot be read.
bool DeleteListed(platform::Host& host, const common::Setup& setup,
                  const common::Switches& sw, const Journal& journal,
                  common::Outcome* outcome) {
  auto found = host.Search(setup.NET_MAIL, format::kMessageSuffix, nullptr);
  if (!found) return false;
  std::map<std::string, const platform::FoundFile*> by_name;
  for (const platform::FoundFile& f : found->files) by_name[f.name] = &f;
  bool all = true;
  for (const JournalEntry& e : journal.entries) {
    auto it = by_name.find(e.name);
    platform::FileId id;
    std::uint64_t hash = 0;
    if (it == by_name.end() ||
        !HashOf(host, found->dir, *it->second, &id, &hash) || hash != e.hash) {
      continue;  // gone already, or another message under that name now
    }
    std::string msg_path = platform::InHostDirectory(journal.dir, e.name);
    if (DeleteOne(host, sw, found->dir, *it->second, id, msg_path, outcome) ==
        Deletion::kFailed) {
      all = false;
    }
  }
  host.EndSearch(found->dir);
  return all;
}

}  // namespace

void FinishEarlierDeletions(platform::Host& host, const common::Setup& setup,
                            const common::Switches& sw,
                            common::Outcome* outcome) {
  std::optional<std::string> name = JournalName(host, setup);
  if (!name) return;
  std::optional<Journal> journal = TrustedJournal(host, setup, *name);
  if (journal && DeleteListed(host, setup, sw, *journal, outcome) &&
      FlushNetmail(host, setup, outcome)) {
    // The removal is not flushed: a list that comes back after a crash
    // names messages that are gone, and the next run removes it again.
    RemoveWorkFile(host, *name, nullptr);
  }
}

}  // namespace kivra::deletion
