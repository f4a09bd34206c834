#include "extract/part_file.h"

#include <cerrno>
#include <optional>

#include "format/transfer_format.h"
#include "platform/host_error.h"

namespace kivra::extract {

namespace {

using platform::Dir;
using platform::File;
using platform::FileId;
using platform::HostError;
using platform::Kind;
using platform::Stat;

using platform::Fail;

// Where a part file of that name would go (`*target`, and whether a file
// is there), and whether it may.
bool PartTarget(platform::Host& host, const std::string& dos_path,
                PartRefusal* why, std::string* target, bool* exists,
                HostError* error) {
  *why = PartRefusal::kFailed;
  if (!host.Locate(dos_path, target, exists, error)) return false;
  if (!*exists) return true;
  // Only an earlier part file is replaced; never a message, the setup or a
  // sysop's file that a sender names, never anything through a link.
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<Stat> st = fs.StatAt(Dir::Cwd(), *target, false, &e);
  if (!st) return e.code == ENOENT || Fail(error, e);
  if (st->kind != Kind::kRegular) {
    Fail(error, st->kind == Kind::kLink ? ELOOP : EISDIR);
    return false;
  }
  std::optional<File> file = fs.Open(Dir::Cwd(), *target, {false, false}, &e);
  if (!file) return Fail(error, e);
  char head[kFirstBytes];
  std::optional<std::size_t> n = fs.Read(*file, head, sizeof head, &e);
  fs.Close(*file, nullptr);
  if (!n) return Fail(error, e);
  bool part = IsPartFile(std::string_view(head, *n), st->id.size);
  if (!part) *why = PartRefusal::kNotPartFile;
  return part;
}

File CreatePart(platform::Host& host, const std::string& dos_path,
                PartRefusal* why, bool again, HostError* error) {
  host.LookForBreak();
  std::string target;
  bool exists;
  if (!PartTarget(host, dos_path, why, &target, &exists, error)) {
    return platform::kNoFile;
  }
  *why = PartRefusal::kFailed;
  HostError e;
  // Unlinked rather than emptied, so a hard link to the old file elsewhere
  // keeps its bytes.
  if (exists && !host.RemoveEntry(target, &e) && e.code != ENOENT) {
    Fail(error, e);
    return platform::kNoFile;
  }
  std::optional<File> file = host.CreateEntry(target, 0666, &e);
  if (!file && e.code == EEXIST && !exists && !again) {
    // Made by someone else since the directory was read: look again.
    return CreatePart(host, dos_path, why, true, error);
  }
  if (!file) {
    Fail(error, e);
    return platform::kNoFile;
  }
  *why = PartRefusal::kNone;
  return *file;
}

// Reads the part file `target`: `*holding` is the file read when its bytes
// are what `still_holds` accepts. False with the reason when it does not
// open.
bool ReadPart(platform::Host& host, const std::string& target,
              std::uint64_t largest,
              const std::function<bool(std::string_view)>& still_holds,
              std::optional<FileId>* holding, HostError* error) {
  platform::FileSystem& fs = host.Files();
  HostError e;
  std::optional<File> file = fs.Open(Dir::Cwd(), target, {false, false}, &e);
  if (!file) return Fail(error, e);
  std::optional<Stat> st = fs.StatOf(*file, nullptr);
  if (st && st->kind == Kind::kRegular && st->id.size <= largest) {
    std::string bytes(static_cast<std::size_t>(st->id.size) + 1, '\0');
    std::optional<std::size_t> n =
        host.Read(*file, bytes.data(), bytes.size(), nullptr);
    bytes.resize(n.value_or(0));
    if (n && still_holds(bytes)) *holding = st->id;
  }
  fs.Close(*file, nullptr);
  return true;
}

}  // namespace

bool IsPartFile(std::string_view first_bytes, std::uint64_t size) {
  return size == 0 ||
         first_bytes.substr(0, format::kTableWord.size()) == format::kTableWord;
}

File CreatePart(platform::Host& host, const std::string& dos_path,
                PartRefusal* why, HostError* error) {
  return CreatePart(host, dos_path, why, false, error);
}

bool ProbePart(platform::Host& host, const std::string& dos_path,
               PartRefusal* why, HostError* error) {
  host.LookForBreak();
  std::string target;
  bool exists;
  if (!PartTarget(host, dos_path, why, &target, &exists, error)) return false;
  *why = PartRefusal::kFailed;
  if (!host.MayCreateIn(target, error)) return false;
  *why = PartRefusal::kNone;
  return true;
}

bool RemovePart(platform::Host& host, const std::string& dos_path,
                std::uint64_t largest,
                const std::function<bool(std::string_view)>& still_holds,
                HostError* error) {
  host.LookForBreak();
  std::string target;
  bool exists;
  if (!host.Locate(dos_path, &target, &exists, error)) return false;
  if (!exists) return Fail(error, ENOENT);
  // Only while it holds what was read from it: a part file that another
  // program wrote since stays.
  std::optional<FileId> read;
  if (!ReadPart(host, target, largest, still_holds, &read, error)) {
    return false;
  }
  std::optional<Stat> now;
  if (read) now = host.Files().StatAt(Dir::Cwd(), target, false, nullptr);
  if (!now || !(now->id == *read)) return Fail(error, ESTALE);
  HostError e;
  return host.RemoveEntry(target, &e) || Fail(error, e);
}

}  // namespace kivra::extract
