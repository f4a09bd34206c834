// Set rebuilding: the part files, set by set, back into the files sent.
#ifndef KIVRA_DECODE_REBUILD_H_
#define KIVRA_DECODE_REBUILD_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/buffers.h"
#include "common/outcome.h"
#include "common/setup.h"
#include "common/switches.h"
#include "decode/output_file.h"
#include "decode/sending_check.h"
#include "decode/text_file.h"
#include "extract/content_hash.h"
#include "extract/part_list.h"
#include "format/transfer_format.h"
#include "platform/host.h"

namespace kivra::decode {

constexpr std::size_t kHeaderLineMax = 255;
constexpr std::size_t kOutputNameMax = 79;
constexpr char kNoSet = format::kFirstPartLetter - 1;  // PART between sets

/// The set in hand.
struct SetState {
  explicit SetState(platform::Host& host) : OUTF(host) {}
  char PART = kNoSet;  // letter of the part in hand; the first part's is 'a'
  OutputFile OUTF;
  std::string OFNAME;
};

/// Why a set that was begun was not built, for the log and for the list
/// of what is waiting.
struct NotBuilt {
  enum class Kind {
    kNone,         // built, or still open
    kSequence,     // a later part was not the one it went on with
    kTableBad,     // a later part's table was bad
    kUnreadable,   // a part file could not be opened or read
    kCutShort,     // an empty line in a part: "Unexpected end of file"
    kWaiting,      // still open when the pass ended: a part has not come
    kCreateError,  // its file could not be created
    kWriteError,   // its file could not be written, flushed or published
    kMixed,        // it reached "end" with parts of more than one file
    kBrokenOff,    // the run was broken off while it was open
    kDamaged,      // its bytes are not what its KIVRA-PART lines say
    kVolumes,      // a volume whose whole file's other volumes are not all
                   // here and checked
  };
  Kind kind = Kind::kNone;
  /// The part file it names: where the fault was met, or for kWaiting the
  /// one it would go on with; for kDamaged the fault's words.
  std::string part;
  /// For kWaiting of a set whose KIVRA-PART lines give its parts: every
  /// part file of it that has not come, and how many parts it has; for
  /// kVolumes the numbers of the volumes not had, and how many there are.
  std::vector<std::string> missing;
  unsigned parts_sent = 0;
};

/// The log's words for why a set was not built: "file sequence error in
/// PART", "waiting for PART", "it stopped at a write error", ...
std::string Words(const NotBuilt& why);
/// The missing parts of a set whose lines give its parts: "PART, PART (K
/// of N here)".
std::string Missing(const NotBuilt& why);

/// The part file `part` with its last character, the part letter ('a' for
/// the first part), replaced by `letter`, in the case that character has.
std::string WithLetter(std::string part, char letter);

/// One set of the pass, in the order of the "Building: " lines; also one
/// whose file could not be created.
struct RebuiltSet {
  std::string OFNAME;
  /// The name its first part's begin line gives, before the free-name
  /// search.
  std::string sent_name;
  std::vector<std::string> parts;     // the part files read into it
  std::vector<extract::Digest> read;  // with /K: what each of them held
  /// The part files that came after its write error, which it would have
  /// taken: no other set's, and not waiting for one.
  std::vector<std::string> after_stop;
  bool built = false;    // reached "end" with every write and publishing done
  bool removed = false;  // unfinished, and its file removed (with /K)
  bool created = true;   // false: its file could not even be created
  std::uint64_t bytes = 0;  // of the file, when built
  NotBuilt why;             // why it was not built
  /// Each part but the last ended with "include" naming the next one, or
  /// nothing: the parts followed each other as they were sent.
  bool chained = true;
  /// With /K: it reached "end" but joined parts of more than one file, so
  /// its file was removed.
  bool mixed = false;
  /// Part by part: the KIVRA-PART line of the message it was cut from (in
  /// the list; null where it had none), and what it decoded to where it
  /// had one.
  std::vector<const format::PartLine*> lines;
  std::vector<decode::PartSum> sums;
  /// What the lines say of it, once it reached "end".
  decode::Sending sending;
  /// For a volume of a file sent as volumes: which file of the pass
  /// (counted from 0 in the order of their first volumes), and its name
  /// (FILES_DIR and the name its lines give); -1 for any other set.
  int whole = -1;
  std::string whole_name;
  /// The whole file's name as it was published, once it was.
  std::string joined;
  std::uint64_t joined_bytes = 0;
};

/// The sets of a pass, in order. A run over many transfer messages makes
/// as many sets, so a set that is over and nothing of the pass can still
/// change (built as a file of its own, its parts one after another in the
/// list) is kept as a record of about 30 bytes and its names, instead of
/// the 416 bytes of a RebuiltSet: its part names are those of the list
/// (which must outlive it), its file's name stands in a block of names.
/// The last set and every other set stay whole. What such a record gives
/// back has neither `lines` nor `sums`, which only the pass reads.
class RebuiltSets {
 public:
  RebuiltSets() = default;
  explicit RebuiltSets(const extract::PartList* list) : list_(list) {}

  /// Room for `sets` records, and with /K for the digests of as many
  /// parts.
  void Reserve(std::size_t sets, bool reads);
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  /// A new last set; the one before it is made compact where it can be.
  RebuiltSet& emplace_back();
  RebuiltSet& back() { return whole_.back(); }
  const RebuiltSet& back() const { return whole_.back(); }
  /// Set `i`, which must be one kept whole: a volume, one that stopped at
  /// a write error, the last.
  RebuiltSet& operator[](std::size_t i);
  /// Whether set `i` is kept whole (and so `operator[]` may give it).
  bool Whole(std::size_t i) const;
  /// The sets kept whole, in order: every set that is not built as a file
  /// of its own, with each volume.
  std::vector<RebuiltSet>::iterator begin() { return whole_.begin(); }
  std::vector<RebuiltSet>::iterator end() { return whole_.end(); }
  std::vector<RebuiltSet>::const_iterator begin() const {
    return whole_.begin();
  }
  std::vector<RebuiltSet>::const_iterator end() const { return whole_.end(); }
  /// Set `i` as a RebuiltSet of its own.
  RebuiltSet At(std::size_t i) const;
  /// Of set `i`: which file of volumes it is a volume of, -1 for none.
  int WholeOf(std::size_t i) const;
  /// Every set, as RebuiltSets of their own.
  operator std::vector<RebuiltSet>() const;

 private:
  struct Record {
    std::uint64_t bytes = 0;
    std::uint32_t at = 0;    // first part in the list; or in `whole_`
    std::uint32_t name = 0;  // into `names_`: its file's name, then its
                             // sent name where that is not the name's end
    std::uint32_t read = 0;  // into `reads_`, with /K
    std::uint32_t crc = 0;   // of a checked sending
    std::uint8_t parts = 0;  // kKeptWhole: the set is in `whole_`
    std::uint8_t flags = 0;
    std::uint8_t name_size = 0;  // as stored, without `prefix_`
    std::uint8_t sent_size = 0;
  };
  static constexpr std::uint8_t kKeptWhole = 0xff;
  static constexpr std::uint8_t kChained = 1;
  static constexpr std::uint8_t kChecked = 2;    // its sending matched
  static constexpr std::uint8_t kPrefixed = 4;   // its name begins with prefix_
  static constexpr std::uint8_t kSentAtEnd = 8;  // its sent name ends its name
  static constexpr std::uint8_t kRead = 16;
  bool Compact(const RebuiltSet& s, Record* r);
  /// Where the parts of `s` begin in the part-name list, when they stand
  /// there one after another, as the pass reads them.
  std::optional<std::size_t> PlaceInList(const RebuiltSet& s) const;
  std::string_view Name(std::uint32_t at, std::size_t size) const;
  std::uint32_t AddNames(std::string_view name, std::string_view then);

  const extract::PartList* list_ = nullptr;
  std::vector<Record> records_;
  std::vector<RebuiltSet> whole_;
  // The names of the compact records, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> names_;
  std::size_t names_used_ = 0;  // of the last block
  std::string prefix_;  // the directory of the first compact record's file
  std::vector<extract::Digest> reads_;
};

/// Reads the part files of `list` in order and rebuilds each set into its
/// file in FILES_DIR, reporting "Building: " + path per set and one line per
/// faulty part. Begins with an empty line on the console. A file is written
/// under a temporary name and published when its set ends; an unfinished
/// set's file is published as far as it was written, or with /K removed
/// and reported with "Not built: " + its name after the pass. With /K a set
/// that reached "end" counts as unfinished too when it is not one file as
/// it was sent: its parts not chained by their "include" lines, or from
/// more than one origin or sender (`list.origins`). Host failures go to
/// standard error and set `outcome`. Also on a break, the set in hand is
/// ended so before the break goes on.
RebuiltSets DECODE(platform::Host& host, const common::Switches& sw,
                   const common::Setup& setup, common::Buffers& buffers,
                   const extract::PartList& list, common::Outcome* outcome);

/// The free-name search: `name` itself when no entry of that name exists
/// (ignoring case), else the first free one with its last character
/// replaced by a digit, '0' to '9'; nullopt when all ten are taken.
std::optional<std::string> FreeName(platform::Host& host, std::string name);

/// Reads the three table lines, all of them even when one is wrong. On a
/// bad table writes BEL + "table bad, skipping file " and returns false;
/// a read that failed returns false and writes nothing.
bool GETTABLE(platform::Host& host, TextFile& part);

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_REBUILD_H_
