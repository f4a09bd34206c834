// The list of deletions as an older version kept it: in the current
// directory, named for the netmail directory's device and inode. A run
// that finds one finishes it once.
#ifndef KIVRA_DELETION_EARLIER_LIST_H_
#define KIVRA_DELETION_EARLIER_LIST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "common/setup.h"
#include "common/switches.h"
#include "platform/host.h"

namespace kivra::deletion {

/// Lists the messages a run is about to delete, in the current directory,
/// so that a run killed among the deletions of a set does not leave its
/// later parts behind for ever. One per netmail directory: the name goes on
/// with the directory's device and inode in hexadecimal.
constexpr std::string_view kJournalName = ".kivra-deleting";

/// The journal's name for the setup's netmail directory; nullopt when that
/// directory cannot be looked at.
std::optional<std::string> JournalName(platform::Host& host,
                                       const common::Setup& setup);

struct JournalEntry {
  std::string name;  // as the netmail directory holds it
  std::uint64_t hash = 0;
};

struct Journal {
  std::string dir;  // the host path of the netmail directory
  std::vector<JournalEntry> entries;
};

std::string FormatJournal(const Journal& journal);
/// False for bytes that are no journal; lines cut short are left out.
bool ParseJournal(std::string_view bytes, Journal* journal);

/// When the journal of an earlier run is there and names this netmail
/// directory: deletes each listed transfer message that still exists with
/// the listed contents, flushes the directory, then removes the journal.
/// A journal that anyone but this user could have written (not a regular
/// file of one link, over 64 KB, another owner, writable by group or
/// others, in a directory others can write) is left, with "ignoring PATH:
/// WHY" on standard error. Nothing on the console.
void FinishEarlierDeletions(platform::Host& host, const common::Setup& setup,
                            const common::Switches& sw,
                            common::Outcome* outcome);

}  // namespace kivra::deletion

#endif  // KIVRA_DELETION_EARLIER_LIST_H_
