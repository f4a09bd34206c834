// The parts of the mailer's setup record (CTLREC) that the program reads.
#ifndef KIVRA_RUN_CTL_H_
#define KIVRA_RUN_CTL_H_

#include <cstddef>

namespace kivra::run::ctl {

constexpr std::size_t kRecordSize = 14699;  // CTLREC
constexpr std::size_t kShared = 9406;       // SHRDREC within CTLREC
constexpr std::size_t kPathSize = 71;       // every path field is char[71]
constexpr std::size_t kSystemPath = kShared + 0;
constexpr std::size_t kMailPath = kShared + 71;
constexpr std::size_t kInFilePath = kShared + 355;
constexpr std::size_t kAka0 = kShared + 570;  // ZONE, NET, NODE, POINT
constexpr std::size_t kAkaCount = 11;         // AKA[0] to AKA[10]
constexpr std::size_t kAkaSize = 8;
constexpr std::size_t kUser1Name = kShared + 663;  // USER[1].NAME
constexpr std::size_t kUserNameSize = 37;

static_assert(kMailPath == 9477 && kInFilePath == 9761 && kAka0 == 9976 &&
              kUser1Name == 10069);

}  // namespace kivra::run::ctl

#endif  // KIVRA_RUN_CTL_H_
