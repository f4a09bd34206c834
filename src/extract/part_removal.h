// Removing the part files of what /K has deleted, so that the work
// directory holds only part files of what is still waiting.
#ifndef KIVRA_EXTRACT_PART_REMOVAL_H_
#define KIVRA_EXTRACT_PART_REMOVAL_H_

#include <map>
#include <string>
#include <vector>

#include "common/switches.h"
#include "extract/deletion_ledger.h"
#include "platform/host.h"

namespace kivra::extract {

/// The part files (as listed) of each set whose messages were all deleted
/// in this run: `deleted` tells, verdict by verdict, which message went.
/// Part files of a set any of whose messages stays are not among them.
std::vector<std::string> PartFilesToRemove(
    const std::map<std::string, PartFate>& fates,
    const std::vector<Verdict>& verdicts, const std::vector<bool>& deleted);

/// Removes those part files from the current directory, each only while it
/// still holds what set rebuilding read from it; one that another program
/// changed meanwhile stays. Under --verbose standard error gets "removed
/// part file NAME" ("would remove" in a dry run) for each.
void RemovePartFiles(platform::Host& host, const common::Switches& sw,
                     const std::map<std::string, PartFate>& fates,
                     const std::vector<Verdict>& verdicts,
                     const std::vector<bool>& deleted);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PART_REMOVAL_H_
