// The fields of the mailer's setup record (CTLREC) that the programs read,
// and that kivra-setup writes: the one place their offsets are given.
#ifndef KIVRA_FORMAT_SETUP_RECORD_H_
#define KIVRA_FORMAT_SETUP_RECORD_H_

#include <cstddef>

namespace kivra::format::ctl {

constexpr std::size_t kRecordSize = 14699;  // CTLREC
constexpr std::size_t kShared = 9406;       // SHRDREC within CTLREC
constexpr std::size_t kPathSize = 71;       // every path field is char[71]
constexpr std::size_t kSystemPath = kShared + 0;
constexpr std::size_t kMailPath = kShared + 71;
constexpr std::size_t kInFilePath = kShared + 355;
constexpr std::size_t kAka0 = kShared + 570;       // ZONE, NET, NODE, POINT
constexpr std::size_t kAkaSize = 8;                // four 16-bit words
constexpr std::size_t kAkaCount = 11;              // entries 0 to MAXAKA
constexpr std::size_t kUser1Name = kShared + 663;  // USER[1].NAME
constexpr std::size_t kUserNameSize = 37;
constexpr std::size_t kPathChars = 60;  // of a path field, as read
constexpr std::size_t kNameChars = 35;  // of the operator's name, as read

/// The offset of AKA entry `i` (0 to kAkaCount - 1).
constexpr std::size_t Aka(std::size_t i) { return kAka0 + kAkaSize * i; }

static_assert(kMailPath == 9477 && kInFilePath == 9761 && kAka0 == 9976 &&
              kUser1Name == 10069 && Aka(kAkaCount) == kShared + 658);

}  // namespace kivra::format::ctl

#endif  // KIVRA_FORMAT_SETUP_RECORD_H_
