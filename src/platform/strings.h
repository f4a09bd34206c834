// The string kit: counted-string helpers and the buffer search.
#ifndef KIVRA_PLATFORM_STRINGS_H_
#define KIVRA_PLATFORM_STRINGS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivra::platform {

/// "Not found" of the buffer search: no offset into a buffer can take it.
constexpr std::size_t kNotFound = std::string_view::npos;

/// The text in front of the first NUL of a fixed field, cut to `max`.
std::string ASC2STR(const char* field, std::size_t size, std::size_t max);

/// Removes leading and trailing characters whose code is 32 or less.
std::string Trim(std::string_view s);

/// Appends '\' unless `s` is empty or ends in ':' or '\'; the result is cut
/// to `max` characters, so a backslash that does not fit is dropped.
std::string AddBackslash(std::string s, std::size_t max);

/// The ASCII letter `c` in upper case; any other byte as it is.
inline char ToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// True when `s` begins with `prefix`, case and all.
inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

/// Upper-cases the ASCII letters.
std::string STUPCASE(std::string_view s);

/// Equal when the ASCII letters are taken without case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

/// True when `s` ends in `suffix`, the ASCII letters taken without case.
inline bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

/// The part of a name after its last ':', '\' or '/'.
std::string_view JustName(std::string_view s);

/// The last component of a host path: the part after its last '/'.
std::string_view LastComponent(std::string_view path);

/// The 0-based offset of the first occurrence of `pattern` that lies wholly
/// within `buffer`, or kNotFound. Case-sensitive.
std::size_t BMSEARCH(std::string_view buffer, std::string_view pattern);

/// A byte that no name may hold: below 32, or 127 (DEL).
inline bool IsControlByte(unsigned char b) { return b < 32 || b == 127; }
/// A byte that the console and standard error show as '?', so that text
/// from outside cannot send control sequences: the control bytes and the
/// 8-bit ones, 128 to 159.
inline bool IsMaskedByte(unsigned char b) {
  return IsControlByte(b) || (b >= 128 && b < 160);
}
/// True when `s` holds a byte that no name may hold.
bool HasControlByte(std::string_view s);

/// True for a name that must not be created from outside input: one that
/// starts with '.' or holds a control byte.
bool IsUnsafeName(std::string_view name);

/// The number that the decimal digits of `text` write, leading zeros and
/// all; nullopt for an empty text, any other byte, or a number above
/// `most`.
std::optional<std::uint64_t> DecimalOf(std::string_view text,
                                       std::uint64_t most = UINT64_MAX);

/// The unsigned little-endian 16-bit number at `p`.
inline std::uint16_t U16LE(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

/// Writes `v` at `at` of a record as an unsigned little-endian 16-bit
/// number, as U16LE reads it.
inline void PutU16LE(std::string& record, std::size_t at, std::uint16_t v) {
  record[at] = static_cast<char>(v & 0xFF);
  record[at + 1] = static_cast<char>(v >> 8);
}

/// Writes `text` into the fixed field of `size` bytes at `at` of a record
/// of NULs, cut so that the field keeps a NUL after it, as ASC2STR reads it.
inline void PutField(std::string& record, std::size_t at, std::size_t size,
                     std::string_view text) {
  text.substr(0, size - 1).copy(&record[at], size - 1);
}

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_STRINGS_H_
