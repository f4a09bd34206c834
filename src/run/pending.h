// What is waiting: the files whose parts have not all come, as --pending
// lists them.
#ifndef KIVRA_RUN_PENDING_H_
#define KIVRA_RUN_PENDING_H_

#include <cstddef>
#include <string>
#include <vector>

#include "decode/rebuild.h"
#include "extract/part_list.h"

namespace kivra::run {

/// One file still on its way.
struct Waiting {
  /// The name its first part's begin line gives, or the stem (the name
  /// before the dot) of its part files while its first part has not come.
  std::string name;
  std::size_t here = 0;  // its part files that are here
  /// The parts of its set, where the sending says (its KIVRA-PART lines);
  /// 0 when it does not.
  int parts_sent = 0;
  /// The part files still to come; empty while the first part has not.
  std::vector<std::string> missing;
  /// Its oldest message, the first of the scan.
  extract::PartSender oldest;
  /// For a file sent as volumes, how many: its line counts volumes, not
  /// parts; 0 for any other.
  int volumes = 0;
  /// Why a file that is here whole is kept (a mix of sendings, a damaged
  /// set); empty for a file still waiting.
  std::string kept;
};

/// The files that are waiting, oldest first, from what a pass over the
/// part files of `list` (whose senders were noted) made of them in `sets`:
/// a set still open at the end, or one that another file's part ended;
/// a set whose own later part came after a gap, with the parts it lacks
/// in between; the part files no set took whose first part has not come,
/// one file for each name but its letter.
std::vector<Waiting> WaitingFiles(const extract::PartList& list,
                                  const std::vector<decode::RebuiltSet>& sets);

/// The line of one: NAME, "K of N parts", "waiting for PART, PART" (or
/// "the first part"; "kept: " and why for a file whole but kept), "since
/// DATE", "from FROM (NET/NODE)", two spaces between them; N is "?" where
/// the sending does not say.
std::string WaitingLine(const Waiting& w);

}  // namespace kivra::run

#endif  // KIVRA_RUN_PENDING_H_
