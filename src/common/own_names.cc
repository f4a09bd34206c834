/*
 * Recognises the names of the programs' own temporary files and clears stale ones out of a
 * directory. The sweep opens the directory, then the subdirectory of temporaries in it, and
 * returns without a report if either cannot be opened.
 */
#include "common/own_names.h"

#include "platform/host.h"
#include "platform/temporaries.h"

namespace kivra::common {

bool IsTemporaryName(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  std::size_t dash = name.find('-');
  // Digits, one dash and digits must follow the prefix: 12-3 passes, while -3, 12- and 1-2-3 do
  // not.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

void RemoveStaleTemporaries(platform::Host& host, const std::string& dos_dir) {
  host.LookForBreak();
  std::optional<platform::Dir> dir = host.OpenDirectory(dos_dir, nullptr);
  if (!dir) return;
  platform::FileSystem& fs = host.Files();
  std::string own_name(kTemporariesDir);
  std::optional<platform::Dir> own =
      platform::OpenTemporaries(fs, *dir, own_name);
  if (!own) {
    fs.CloseDir(*dir);
    return;
  }
  // Names are gathered first and removed afterwards, so the directory does not change while it is
  // being listed.
  std::vector<std::string> names;
  fs.List(
      *own,
      [&](std::string_view name, platform::Kind) {
        if (IsTemporaryName(name)) names.emplace_back(name);
      },
      nullptr);
  for (const std::string& name : names) {
    host.LookForBreak();
    platform::RemoveIfUnheld(fs, *own, name, nullptr);
  }
  fs.CloseDir(*own);
  // Emptied, it goes: a run leaves nothing of its own in the inbound.
  fs.RemoveDir(*dir, own_name, nullptr);
  fs.CloseDir(*dir);
}

}  // namespace kivra::common
