// Carrying out the deletions of /K: each message moved into the holding
// directory under a list of what is about to go, and the list of a run
// that was cut short finished before the next scan.
#ifndef KIVRA_DELETION_DELETING_H_
#define KIVRA_DELETION_DELETING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/outcome.h"
#include "common/setup.h"
#include "common/switches.h"
#include "platform/host.h"

namespace kivra::deletion {

/// What a deletion run is told from outside.
struct Keeping {
  int days = 7;            // how long what is deleted is held; 0: not at all
  std::int64_t start = 0;  // the run's start, seconds since the epoch
};

/// What the run found before its scan that bears on its deletions.
struct Before {
  /// A line that says why the run deletes nothing ("PATH is in the way",
  /// "PATH is not finished"); empty when it may delete.
  std::string blocked;
  /// Held messages removed (or, in a dry run, that would be) for their age.
  std::size_t purged = 0;
  /// Why the holding directory is not used was told already.
  bool holding_told = false;
};

/// Before the scan of a /K run whose setup was read: removes a list that
/// was never renamed to its name, finishes the list an earlier run left
/// (each listed message deleted, held or given back as it stands), and
/// removes the held messages older than `keeping.days`. A dry run only
/// takes the listed messages out of what it scans, and says so under
/// --verbose. Each host failure has its line on standard error.
Before FinishEarlierRun(platform::Host& host, const common::Setup& setup,
                        const common::Switches& sw, const Keeping& keeping,
                        common::Outcome* outcome);

/// One transfer message of the scan, and whether it may be deleted.
struct Doomed {
  std::string name;  // in the directory the scan searched
  platform::FileId id;
  std::uint64_t hash = 0;  // of its whole contents
  int file = -1;     // which rebuilt file it carried: batches end between files
  std::string kept;  // why it stays; empty when it may go
};

/// What became of a message that was to go.
enum class Fate {
  kUntouched,  // the deletions were given up before it
  kGone,       // held, set aside or unlinked: out of the netmail directory
  kStayed,     // tried, and it stays: changed meanwhile, or a failure
};

/// Deletes the messages in `doomed` that may go (in the order given) from
/// the directory `found` the scan searched, after putting the inbound
/// directory on stable storage, each batch under a list of its own.
/// Reports each failure, and under --verbose, in the order given, each
/// deletion and each message kept with its reason. Tells, message by
/// message, what became of it. `doomed` is taken (moved in, it is not
/// copied): a run holds one record a message, not two.
std::vector<Fate> DeleteMessages(
    platform::Host& host, const common::Setup& setup,
    const common::Switches& sw, platform::Dir found, std::vector<Doomed> doomed,
    const Keeping& keeping, const Before& before, common::Outcome* outcome);

}  // namespace kivra::deletion

#endif  // KIVRA_DELETION_DELETING_H_
