// The stored header at the start of every netmail message file.
#ifndef KIVRA_FORMAT_MSG_HEADER_H_
#define KIVRA_FORMAT_MSG_HEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivra::format {

/// The header's size and where its fields lie.
namespace msg {
constexpr std::size_t kHeaderSize = 190;
constexpr std::size_t kFrom = 0, kFromSize = 36;
constexpr std::size_t kTo = 36, kToSize = 36;
constexpr std::size_t kSubj = 72, kSubjSize = 72;
constexpr std::size_t kDate = 144, kDateSize = 20;
constexpr std::size_t kTimes = 164;
constexpr std::size_t kDest = 166;
constexpr std::size_t kOrig = 168;
constexpr std::size_t kCost = 170;
constexpr std::size_t kOrigNet = 172;
constexpr std::size_t kDestNet = 174;
constexpr std::size_t kDateWritten = 176;
constexpr std::size_t kDateArrived = 180;
constexpr std::size_t kReply = 184;
constexpr std::size_t kAttr = 186;
constexpr std::size_t kUp = 188;
// Writers in the Opus style keep the zones and points in the words where
// the two DOS stamps would be: destination zone, origin zone, destination
// point, origin point.
constexpr std::size_t kDestZone = 176;
constexpr std::size_t kOrigZone = 178;
constexpr std::size_t kDestPoint = 180;
constexpr std::size_t kOrigPoint = 182;
constexpr std::size_t kSubjectChars = 60;
constexpr std::size_t kFromChars = 35;
}  // namespace msg

constexpr std::size_t kHeaderSize = msg::kHeaderSize;

// Bits of ATTR.
constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrLocal = 0x0100;

/// Little-endian, signed 16-bit numbers; text fields end at a NUL.
struct MSG {
  std::array<char, msg::kFromSize> FROM{};
  std::array<char, msg::kToSize> TO{};  // _TO in the mailer's declaration
  std::array<char, msg::kSubjSize> SUBJ{};
  std::array<char, msg::kDateSize> DATE{};
  std::int16_t TIMES = 0;
  std::int16_t DEST = 0;
  std::int16_t ORIG = 0;
  std::int16_t COST = 0;
  std::int16_t ORIG_NET = 0;
  std::int16_t DEST_NET = 0;
  std::uint32_t DATE_WRITTEN = 0;
  std::uint32_t DATE_ARRIVED = 0;
  std::int16_t REPLY = 0;
  std::int16_t ATTR = 0;
  std::int16_t UP = 0;

  std::string Subject() const;  // SUBJ, at most 60 characters
  std::string From() const;     // FROM, at most 35 characters
  std::string Date() const;     // DATE as it stands, to its NUL
};

/// What the name of every netmail message ends in, ignoring case.
constexpr std::string_view kMessageSuffix = ".MSG";

/// True for a name that ends in ".MSG", ignoring case: a netmail message
/// once it lies in the netmail directory.
bool IsMessageName(std::string_view name);

/// The header held in the first `size` bytes (at most 190) of a message;
/// the bytes it lacks count as zero.
MSG ParseHeader(const char* bytes, std::size_t size);

}  // namespace kivra::format

#endif  // KIVRA_FORMAT_MSG_HEADER_H_
