// The line kivra-send writes into each of its messages, in front of the
// begin marker, so that a receiver can tell the sendings apart and check
// each part and the whole file:
//   "\x01KIVRA-PART: ID K/N PCRC SIZE FCRC" + CR
// and for a volume of a larger file, before the CR,
//   " V/W TSIZE TCRC NAME"
// ID is 16 lowercase hexadecimal digits, the CRCs 8 of them, the other
// numbers decimal without leading zeros.
#ifndef KIVRA_FORMAT_KIVRA_PART_LINE_H_
#define KIVRA_FORMAT_KIVRA_PART_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::format {

/// How the line starts: the kludge byte, the word and the blank.
constexpr std::string_view kPartLinePrefix = "\x01KIVRA-PART: ";
/// The line ends with a CR, which Format leaves out and Parse must not get.
constexpr char kPartLineEnd = '\r';
/// The most parts a set has, and the most volumes of a file.
constexpr unsigned kPartLineMaxParts = 26;
constexpr unsigned kPartLineMaxVolumes = 999;
/// The longest NAME a volume's line gives: a DOS name.
constexpr std::size_t kPartLineNameMax = 12;

/// One volume of a file too large for one set.
struct PartLineVolume {
  unsigned number = 0;  // V, from 1
  unsigned count = 0;   // W
  std::uint64_t total_size = 0;
  std::uint32_t total_crc = 0;
  std::string name;  // the whole file's name
  bool operator==(const PartLineVolume& o) const {
    return number == o.number && count == o.count &&
           total_size == o.total_size && total_crc == o.total_crc &&
           name == o.name;
  }
};

/// What the line says.
struct PartLine {
  std::uint64_t id = 0;  // the sending of one file
  unsigned part = 0;     // K, from 1
  unsigned parts = 0;    // N
  std::uint32_t part_crc = 0;
  std::uint64_t size = 0;  // of the whole set
  std::uint32_t crc = 0;
  std::optional<PartLineVolume> volume;
  bool operator==(const PartLine& o) const {
    return id == o.id && part == o.part && parts == o.parts &&
           part_crc == o.part_crc && size == o.size && crc == o.crc &&
           volume == o.volume;
  }
};

/// The CRC-32 that the line's checks carry (that of ZIP files), of the
/// bytes `bytes` following bytes whose CRC-32 was `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

/// The CRC-32 of bytes A followed by bytes B, from that of A, that of B
/// and the length of B, without reading either again.
std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b,
                           std::uint64_t b_size);

/// The line for `p`, from kPartLinePrefix to its last field, without the
/// CR.
std::string FormatPartLine(const PartLine& p);

/// The line `line` (from its kPartLinePrefix up to, not including, its
/// CR) read; nullopt for anything that is not exactly of the form: a
/// missing or extra field, a blank too many, upper-case or too few hex
/// digits, a leading zero, a number out of range, K above N, more than 26
/// parts, V above W, more than 999 volumes, a NAME empty, longer than 12
/// or holding a control byte.
std::optional<PartLine> ParsePartLine(std::string_view line);

}  // namespace kivra::format

#endif  // KIVRA_FORMAT_KIVRA_PART_LINE_H_
