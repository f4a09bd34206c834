// The stored header at the start of every netmail message file.
#ifndef KIVRA_EXTRACT_MSG_HEADER_H_
#define KIVRA_EXTRACT_MSG_HEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host.h"

namespace kivra::extract {

constexpr std::size_t kHeaderSize = 190;

// Where the fields of MSG lie in the stored header, and their sizes.
constexpr std::size_t kFromAt = 0, kFromSize = 36;
constexpr std::size_t kToAt = 36, kToSize = 36;
constexpr std::size_t kSubjAt = 72, kSubjSize = 72;
constexpr std::size_t kDateAt = 144, kDateSize = 20;
constexpr std::size_t kDestAt = 166;
constexpr std::size_t kOrigAt = 168;
constexpr std::size_t kOrigNetAt = 172;
constexpr std::size_t kDestNetAt = 174;
constexpr std::size_t kAttrAt = 186;
// Writers in the Opus style keep the zones and points in the words where
// the two DOS stamps would be: destination zone, origin zone, destination
// point, origin point.
constexpr std::size_t kDestZoneAt = 176;
constexpr std::size_t kOrigZoneAt = 178;
constexpr std::size_t kDestPointAt = 180;
constexpr std::size_t kOrigPointAt = 182;

// Bits of ATTR.
constexpr std::uint16_t kAttrPrivate = 0x0001;
constexpr std::uint16_t kAttrLocal = 0x0100;

/// Little-endian, signed 16-bit numbers; text fields end at a NUL.
struct MSG {
  std::array<char, 36> FROM{};
  std::array<char, 36> TO{};  // _TO in the mailer's declaration
  std::array<char, 72> SUBJ{};
  std::array<char, 20> DATE{};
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
};

/// The header held in the first `size` bytes (at most 190) of a message;
/// the bytes it lacks count as zero.
MSG ParseHeader(const char* bytes, std::size_t size);

/// Reads up to 190 bytes from the start of an open message file into `m`;
/// returns the number of bytes read.
std::size_t READ_HEADER(platform::Host& host, platform::File file, MSG* m);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_MSG_HEADER_H_
