// What /K deletes: the one decision, from the facts the scan and set
// rebuilding gathered, with nothing of the host in reach.
//
// A message is deleted only when each step below lets it go, in order:
//   1. KeptByTheScan: its text was cut in full into its part file;
//   2. DamagedFileHad: a set that did not match its KIVRA-PART lines goes
//      at once when the file those lines give was had whole in this run;
//   3. OneFileAsSent: its set is one file as it was sent (set rebuilding
//      judged the include chain, the sender, the order of a second
//      sending or the lines' ID);
//   4. SetBuilt: its set reached "end" with everything written and
//      published, a volume only once the whole file was;
//   5. StillHeld: its part file still held what was cut from it when set
//      rebuilding read it;
//   6. WholeSet: every part file of its set (of every volume of its file)
//      was so.
#ifndef KIVRA_VERDICT_DECIDE_H_
#define KIVRA_VERDICT_DECIDE_H_

#include <map>
#include <string>
#include <vector>

#include "decode/rebuild.h"
#include "extract/deletion_ledger.h"

namespace kivra::verdict {

/// By the part name as set rebuilding read it: what became of it. The
/// volumes of one file share one set number, after those of the sets.
std::map<std::string, extract::PartFate> FatesOf(
    const decode::RebuiltSets& sets);

/// The verdict on every message of `messages`, in their order. Part names
/// of `fates` that are equal ignoring case name one file.
std::vector<extract::Verdict> Decide(
    const std::vector<extract::LedgerEntry>& messages,
    const std::map<std::string, extract::PartFate>& fates);

}  // namespace kivra::verdict

#endif  // KIVRA_VERDICT_DECIDE_H_
