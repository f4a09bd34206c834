// Which messages /K may delete: only those whose file was rebuilt.
//
// The scan notes every transfer message and what it cut into which part
// file; set rebuilding tells which part files went into a set that was
// rebuilt in full, and what each held when it was read. A message is
// deleted only when its part file was written in full, held what was cut
// from it when set rebuilding read it (a later message of the same part
// name may have replaced it), and went into a rebuilt set every part file
// of which came so from a message. Every other message stays for the next
// run, which rebuilds the file whole: a set is never left with some of its
// parts gone.
#ifndef KIVRA_EXTRACT_DELETION_LEDGER_H_
#define KIVRA_EXTRACT_DELETION_LEDGER_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract/content_hash.h"
#include "extract/part_list.h"
#include "platform/host.h"

namespace kivra::extract {

/// A 64-bit hash of a message's whole contents as read.
std::uint64_t ContentHash(std::string_view header, std::string_view text);

/// What set rebuilding made of one part file.
struct PartFate {
  bool built = false;  // went into a set that reached its end, all written
  bool mixed = false;  // its set joined parts of more than one file
  std::string file;    // the set's output name; empty when it had none
  int set = -1;        // which set of the pass
  Digest read;         // what the part file held when it was read
  /// For a set whose KIVRA-PART lines name the parts it waits for: "FILE:
  /// waiting for parts X, Y (K of N here)"; empty otherwise.
  std::string waiting;  /// What its KIVRA-PART lines say of the whole file:
                        /// `checked` when the
  /// set matched them, `damaged` when it did not; its SIZE and FCRC (or
  /// TSIZE and TCRC) either way.
  bool checked = false;
  bool damaged = false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

/// One transfer message of the scan.
struct LedgerEntry {
  platform::FoundFile message;
  platform::FileId id;
  std::uint64_t hash = 0;
  std::string part;  // the part name, as listed
  Digest cut;        // of the bytes written into the part file
  PartCut origin;    // who sent it; its place and digest are filled in here
  std::string kept;  // why it stays whatever happens; empty when cut in full
  /// Counted among the transfer messages kept for this system: not mail
  /// in transit for another, nor sent from this one.
  bool for_here = true;
};

struct Verdict {
  const LedgerEntry* entry;
  bool remove;
  std::string why;  // when it stays: "FILE was not built", ...
};

/// Whether a set that reached its end is one file as it was sent, not
/// parts of two files that happened to follow each other in name order:
/// its parts `chained` by their "include" lines, the messages whose bytes
/// it read (`read`, part by part) all of one origin and sender, and, where
/// a part name was cut from messages of other bytes too (a second sending
/// under the same names), the set the later sending whole: each part last
/// cut later than the part before it, every message of other bytes earlier
/// than every message whose bytes it read.
/// A `checked` set (its KIVRA-PART lines were checked exactly) is not
/// judged by the order of the second sending: its ID tells it apart.
bool OneFileAsSent(const std::vector<std::string>& parts,
                   const std::vector<Digest>& read, bool chained,
                   const PartOrigins& origins, bool checked = false);

class DeletionLedger {
 public:
  /// The directory the messages were found in, as the scan searched it.
  void SetDirectory(platform::Dir dir) { dir_ = dir; }
  platform::Dir directory() const { return dir_; }
  /// Room for `messages` entries.
  void Reserve(std::size_t messages) { entries_.reserve(messages); }
  /// A message that is kept whatever set rebuilding does, and why.
  void Keep(platform::FoundFile message, std::string why, bool for_here = true);
  /// A message from `origin` whose part file `part` was written in full
  /// with bytes of the digest `cut`.
  void Cut(platform::FoundFile message, platform::FileId id, std::uint64_t hash,
           const std::string& part, Digest cut, PartCut origin);
  /// Every message cut in full under each part name, in scan order.
  PartOrigins Origins() const;
  /// Every message noted, in the order of the scan.
  const std::vector<LedgerEntry>& entries() const { return entries_; }

 private:
  platform::Dir dir_;
  std::vector<LedgerEntry> entries_;
};

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_DELETION_LEDGER_H_
