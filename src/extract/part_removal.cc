#include "extract/part_removal.h"

#include "extract/part_file.h"
#include "platform/strings.h"

namespace kivra::extract {

std::vector<std::string> PartFilesToRemove(
    const std::map<std::string, PartFate>& fates,
    const std::vector<Verdict>& verdicts, const std::vector<bool>& deleted) {
  // Part names that are equal ignoring case name one file.
  std::map<std::string, int> set_of;
  for (const auto& [name, fate] : fates) {
    set_of.emplace(platform::STUPCASE(name), fate.set);
  }
  // A set is gone when it was built and each of its messages was deleted.
  std::map<int, bool> gone;
  for (const auto& [name, fate] : fates) {
    gone.emplace(fate.set, fate.built && fate.set >= 0);
  }
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    const LedgerEntry& e = *verdicts[i].entry;
    if (e.part.empty()) continue;  // no part file came of it
    auto it = set_of.find(platform::STUPCASE(e.part));
    if (it == set_of.end()) continue;
    if (i >= deleted.size() || !deleted[i]) gone[it->second] = false;
  }
  std::vector<std::string> names;
  for (const auto& [name, fate] : fates) {
    if (gone[fate.set]) names.push_back(name);
  }
  return names;
}

void RemovePartFiles(platform::Host& host, const common::Switches& sw,
                     const std::map<std::string, PartFate>& fates,
                     const std::vector<Verdict>& verdicts,
                     const std::vector<bool>& deleted) {
  for (const std::string& name : PartFilesToRemove(fates, verdicts, deleted)) {
    const Digest& read = fates.at(name).read;
    auto holds = [&](std::string_view bytes) {
      return DigestOf(bytes) == read;
    };
    // Of any other size it is not the file that was read, and it is not
    // read again.
    if (RemovePart(host, name, read.size, holds, nullptr) && sw.verbose) {
      host.Diag(
          (sw.dry_run ? "would remove part file " : "removed part file ") +
          name);
    }
  }
}

}  // namespace kivra::extract
