/*
 * Cuts, folds, compares and searches byte strings, and parses decimal numbers. The functions share
 * no state, so they can be called in any order. Case folding goes through ToUpper one byte at a
 * time, so STUPCASE and EqualsIgnoreCase agree on what matches.
 */
#include "platform/strings.h"

#include <string.h>  // memmem

#include <algorithm>
#include <cstring>

namespace kivra::platform {

std::string ASC2STR(const char* field, std::size_t size, std::size_t max) {
  // The search stops at `size`, so a field filled to its end needs no NUL.
  const void* nul = std::memchr(field, 0, size);
  std::size_t len = nul ? static_cast<const char*>(nul) - field : size;
  return std::string(field, std::min(len, max));
}

std::string Trim(std::string_view s) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
  // trimmed too.
  auto low = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!s.empty() && low(s.front())) s.remove_prefix(1);
  while (!s.empty() && low(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string AddBackslash(std::string s, std::size_t max) {
  // "C:" stays as it is, since "C:\" would name the root instead of the drive's current directory.
  if (!s.empty() && s.back() != ':' && s.back() != '\\') s += '\\';
  // The cut comes last, so it can take off the backslash just added.
  if (s.size() > max) s.resize(max);
  return s;
}

std::string STUPCASE(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ToUpper(c);
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

std::string_view JustName(std::string_view s) {
  // The result is a view into `s`, empty when `s` ends in a separator.
  std::size_t cut = s.find_last_of(":\\/");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

std::string_view LastComponent(std::string_view path) {
  std::size_t cut = path.find_last_of('/');
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::size_t BMSEARCH(std::string_view buffer, std::string_view pattern) {
  // The C library's search skips ahead as a Boyer-Moore-Horspool search
  // does, with no table to build per pattern, and finds the same first
  // occurrence.
  if (pattern.empty()) return 0;
  const void* at =
      ::memmem(buffer.data(), buffer.size(), pattern.data(), pattern.size());
  if (!at) return kNotFound;
  return static_cast<std::size_t>(static_cast<const char*>(at) - buffer.data());
}

bool HasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    return IsControlByte(static_cast<unsigned char>(c));
  });
}

bool IsUnsafeName(std::string_view name) {
  return (!name.empty() && name.front() == '.') || HasControlByte(name);
}

std::optional<std::uint64_t> DecimalOf(std::string_view text,
                                       std::uint64_t most) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Testing `d` first keeps `most - d` from wrapping. With `most` 255, "256" reaches v = 25, d =
    // 6, and 25 > 249 / 10 = 24 refuses it before the multiplication.
    if (d > most || v > (most - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace kivra::platform
