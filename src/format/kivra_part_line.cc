/*
 * Writes and reads the part line and computes its CRC-32 values through zlib. Reading first cuts
 * the line into fields at single blanks, then converts each field with a strict helper, and any
 * failure refuses the whole line. ParsePartLine takes the five fields that every line has and
 * hands the rest, if there is one, to ParseVolume. No state is kept between calls.
 */
#include "format/kivra_part_line.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/strings.h"

namespace kivra::format {

namespace {

constexpr std::size_t kIdDigits = 16;
constexpr std::size_t kCrcDigits = 8;
// 2^64 has 20 decimal digits.
constexpr std::size_t kDecimalMax = 20;

// Pads with zeros on the left, so 0x1a2b with 8 digits gives "00001a2b". The width is only a
// minimum, but a 64-bit value has at most 16 digits, which fit the buffer with the closing NUL.
std::string Hex(std::uint64_t v, std::size_t digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llx", static_cast<int>(digits),
                static_cast<unsigned long long>(v));
  return buf;
}

// Reads the field of `text` up to `stop` (or its end when `stop` is 0) and
// moves past the stop; false when the field is empty or there is no stop.
bool Field(std::string_view* text, char stop, std::string_view* field) {
  if (stop == 0) {
    *field = *text;
    *text = {};
    return !field->empty();
  }
  std::size_t at = text->find(stop);
  // A stop at position 0 is an empty field, which is how a doubled blank gets refused.
  if (at == std::string_view::npos || at == 0) return false;
  *field = text->substr(0, at);
  text->remove_prefix(at + 1);
  return true;
}

// The exact length keeps the shifts from losing bits: 16 digits of 4 bits just fill the 64. For
// "1f" the value goes from 1 to 1 * 16 + 15 = 31.
std::optional<std::uint64_t> HexOf(std::string_view s, std::size_t digits) {
  if (s.size() != digits) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    v = v << 4 | d;
  }
  return v;
}

std::optional<std::uint64_t> DecimalOf(std::string_view s) {
  // A single "0" passes, "07" does not, so a number has just one written form.
  if (s.size() > kDecimalMax || (s.size() > 1 && s[0] == '0')) {
    return std::nullopt;
  }
  return platform::DecimalOf(s);
}

// "K/N" with 1 <= K <= N <= most.
bool CountOf(std::string_view s, unsigned most, unsigned* k, unsigned* n) {
  std::string_view a, b;
  if (!Field(&s, '/', &a) || !Field(&s, 0, &b)) return false;
  std::optional<std::uint64_t> x = DecimalOf(a), y = DecimalOf(b);
  // The checks come before the narrowing to unsigned, while the values still have 64 bits. With
  // `most` at 26, "3/2" and "1/27" both fail.
  if (!x || !y || *x < 1 || *x > *y || *y > most) return false;
  *k = static_cast<unsigned>(*x);
  *n = static_cast<unsigned>(*y);
  return true;
}

bool NameOf(std::string_view s) {
  if (s.empty() || s.size() > kPartLineNameMax) return false;
  for (char c : s) {
    // Where char is signed, bytes from 128 up would be negative and fail the test below as control
    // bytes; as unsigned they pass.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

// " V/W TSIZE TCRC NAME", after the line's own fields.
std::optional<PartLineVolume> ParseVolume(std::string_view line) {
  std::string_view vw, tsize, tcrc;
  // The cuts run from left to right, so NameOf sees what is left after three fields. The name is
  // not cut at blanks and may hold some.
  if (!Field(&line, ' ', &vw) || !Field(&line, ' ', &tsize) ||
      !Field(&line, ' ', &tcrc) || !NameOf(line)) {
    return std::nullopt;
  }
  PartLineVolume v;
  std::optional<std::uint64_t> ts = DecimalOf(tsize);
  std::optional<std::uint64_t> tc = HexOf(tcrc, kCrcDigits);
  if (!ts || !tc || !CountOf(vw, kPartLineMaxVolumes, &v.number, &v.count)) {
    return std::nullopt;
  }
  v.total_size = *ts;
  v.total_crc = static_cast<std::uint32_t>(*tc);
  v.name = std::string(line);
  return v;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // zlib takes at most a uInt at a time.
  constexpr std::size_t kStep = 1u << 30;
  // The running value is fed back into each step, so the pieces give the same CRC as one pass;
  // empty input returns `crc` unchanged.
  uLong c = crc;
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kStep);
    c = crc32(c, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(c);
}

std::uint32_t Crc32Combine(std::uint32_t a, std::uint32_t b,
                           std::uint64_t b_size) {
  return static_cast<std::uint32_t>(
      crc32_combine64(a, b, static_cast<z_off64_t>(b_size)));
}

// Writes the values as they are given; the ranges are checked only on reading, so K above N gives
// a line that ParsePartLine refuses.
std::string FormatPartLine(const PartLine& p) {
  std::string s(kPartLinePrefix);
  s += Hex(p.id, kIdDigits) + " " + std::to_string(p.part) + "/" +
       std::to_string(p.parts) + " " + Hex(p.part_crc, kCrcDigits) + " " +
       std::to_string(p.size) + " " + Hex(p.crc, kCrcDigits);
  if (p.volume) {
    const PartLineVolume& v = *p.volume;
    s += " " + std::to_string(v.number) + "/" + std::to_string(v.count) + " " +
         std::to_string(v.total_size) + " " + Hex(v.total_crc, kCrcDigits) +
         " " + v.name;
  }
  return s;
}

std::optional<PartLine> ParsePartLine(std::string_view line) {
  if (line.substr(0, kPartLinePrefix.size()) != kPartLinePrefix) {
    return std::nullopt;
  }
  line.remove_prefix(kPartLinePrefix.size());
  std::string_view id, count, pcrc, size, fcrc;
  if (!Field(&line, ' ', &id) || !Field(&line, ' ', &count) ||
      !Field(&line, ' ', &pcrc) || !Field(&line, ' ', &size)) {
    return std::nullopt;
  }
  // Four fields are gone by now, so a remaining blank can only mean that something follows FCRC. A
  // lone trailing blank counts too, and ParseVolume then refuses the empty rest.
  const bool volume = line.find(' ') != std::string_view::npos;
  if (!Field(&line, volume ? ' ' : 0, &fcrc)) return std::nullopt;
  PartLine p;
  std::optional<std::uint64_t> i = HexOf(id, kIdDigits);
  std::optional<std::uint64_t> pc = HexOf(pcrc, kCrcDigits);
  std::optional<std::uint64_t> sz = DecimalOf(size);
  std::optional<std::uint64_t> fc = HexOf(fcrc, kCrcDigits);
  if (!i || !pc || !sz || !fc ||
      !CountOf(count, kPartLineMaxParts, &p.part, &p.parts)) {
    return std::nullopt;
  }
  p.id = *i;
  p.part_crc = static_cast<std::uint32_t>(*pc);
  p.size = *sz;
  p.crc = static_cast<std::uint32_t>(*fc);
  if (!volume) return p;
  p.volume = ParseVolume(line);
  if (!p.volume) return std::nullopt;
  return p;
}

}  // namespace kivra::format
