// Whether a set that reached its "end" line is the file its sender said it
// sent: the KIVRA-PART lines of its messages against the bytes each part
// decoded to.
#ifndef KIVRA_DECODE_SENDING_CHECK_H_
#define KIVRA_DECODE_SENDING_CHECK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/kivra_part_line.h"

namespace kivra::decode {

/// What one part of a set decoded to.
struct PartSum {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

/// One part of a set as set rebuilding read it: its part file, the line
/// of the message it was cut from (none when it had none), its bytes.
struct CheckedPart {
  std::string name;
  const format::PartLine* line = nullptr;
  PartSum sum;
};

struct Sending {
  enum class Kind {
    kUnchecked,  // no part carries the line: judged as any other mail
    kMatches,    // one sending, every part and the whole as it was sent
    kDamaged,    // a line missing, two sendings, or bytes that differ
  };
  Kind kind = Kind::kUnchecked;
  /// For kDamaged, its first fault: "part X", "its size", "its checksum",
  /// "a KIVRA-PART line is missing", "two sendings".
  std::string why;
  /// The whole file the lines it has give: of the set, or of all the
  /// volumes where the set is one of them.
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

/// The exact check of a set whose parts are `parts`, in the order read.
Sending CheckSending(const std::vector<CheckedPart>& parts);

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_SENDING_CHECK_H_
