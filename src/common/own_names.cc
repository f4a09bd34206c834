/*
 * Picks the temporaries out of a directory by the strict form of their names, then leaves it to
 * RemoveUnheld to spare those still held.
 */
#include "common/own_names.h"

namespace kivra::run {

bool IsTemporaryName(std::string_view name) {
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  std::size_t dash = name.find('-');
  // Of what follows the prefix, "12-3" passes, while "-3", "12" and "12-" fail here.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Only the first dash is excepted, so "1-2-3" fails, as does "gone-1.MSG" at its g.
    if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
  }
  return true;
}

void RemoveStaleTemporaries(platform::Host& host, const std::string& dos_dir) {
  std::optional<std::vector<std::string>> names =
      host.ListNames(dos_dir, nullptr);
  if (!names) return;
  for (const std::string& name : *names) {
    if (IsTemporaryName(name)) host.RemoveUnheld(dos_dir, name, nullptr);
  }
}

}  // namespace kivra::run
