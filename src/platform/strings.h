// The string kit: counted-string helpers and the buffer search.
#ifndef KIVRA_PLATFORM_STRINGS_H_
#define KIVRA_PLATFORM_STRINGS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kivra::platform {

/// "Not found" of the buffer search.
constexpr std::size_t kNotFound = 0xFFFF;

/// The text in front of the first NUL of a fixed field, cut to `max`.
std::string ASC2STR(const char* field, std::size_t size, std::size_t max);

/// Removes leading and trailing characters whose code is 32 or less.
std::string TRIM(std::string_view s);

/// Appends '\' unless `s` is empty or ends in ':' or '\'; the result is cut
/// to `max` characters, so a backslash that does not fit is dropped.
std::string ADDBACKSLASH(std::string s, std::size_t max);

/// Upper-cases the ASCII letters.
std::string STUPCASE(std::string_view s);

/// The part of a name after its last ':', '\' or '/'.
std::string_view JustName(std::string_view s);

/// The 0-based offset of the first occurrence of `pattern` that lies wholly
/// within `buffer`, or kNotFound. Case-sensitive, Boyer-Moore-Horspool.
std::size_t BMSEARCH(std::string_view buffer, std::string_view pattern);

/// True for a name that must not be created from outside input: one that
/// starts with '.' or holds a byte below 32 or the byte 127.
bool IsUnsafeName(std::string_view name);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_STRINGS_H_
