/*
 * Turns a list of deletions into text and back, without touching the disk. FormatList writes a
 * first line that marks the format, one line per entry and a closing count; ParseList reads the
 * same layout and hands back entries only when a matching count is the last thing in the bytes.
 * EntrySize builds the real line to measure it, so it agrees with what FormatList writes. TooLarge
 * is a separate check, which ParseList does not make.
 */
#include "deletion/deletion_list.h"

#include <cstdio>

#include "platform/strings.h"

namespace kivra::deletion {

namespace {

constexpr std::string_view kMagic = "kivra deletions 3\n";
constexpr std::string_view kCount = "count ";
constexpr std::size_t kHashDigits = 16;

// A name is written as it stands but for the bytes that would end or blur
// its line: those, and '%', as "%XX".
std::string Escape(std::string_view name) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : name) {
    // Where char is signed, a byte from 128 up would be negative: it would pass for a control byte
    // and index before `digits`.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127 || b == '%') {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // Both digits must be there: "%4" at the end (size 2, i 0) is refused, "%41" is read.
    if (i + 2 >= text.size()) return false;
    int hi = HexDigit(text[i + 1]);
    int lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  return !out->empty();
}

bool ParseHash(std::string_view text, std::uint64_t* hash) {
  // Exactly 16 digits fill the 64 bits, so the shifts below lose nothing.
  if (text.size() != kHashDigits) return false;
  *hash = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    *hash = *hash << 4 | static_cast<std::uint64_t>(d);
  }
  return true;
}

// "H|A HASH HELD NAME": held in the holding directory, or set aside.
bool ParseEntry(std::string_view line, ListedMessage* e) {
  if (line.size() < 2 || (line[0] != 'H' && line[0] != 'A') || line[1] != ' ')
    return false;
  e->aside = line[0] == 'A';
  line.remove_prefix(2);
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos ||
      !ParseHash(line.substr(0, space), &e->hash))
    return false;
  line.remove_prefix(space + 1);
  space = line.find(' ');
  // An empty held name is refused here, which also makes held[0] below valid.
  if (space == 0 || space == std::string_view::npos) return false;
  e->held = std::string(line.substr(0, space));
  if (e->held.find('/') != std::string::npos || e->held[0] == '.') return false;
  // The slash is looked for after unescaping, so "%2f" cannot bring one in.
  return Unescape(line.substr(space + 1), &e->name) &&
         e->name.find('/') == std::string::npos;
}

bool ParseCount(std::string_view line, std::size_t* count) {
  if (line.substr(0, kCount.size()) != kCount) return false;
  line.remove_prefix(kCount.size());
  // Nine digits at most keep the number below 10^9, which fits even a size_t of 32 bits.
  if (line.size() > 9) return false;
  std::optional<std::uint64_t> n = platform::DecimalOf(line);
  if (!n) return false;
  *count = static_cast<std::size_t>(*n);
  return true;
}

std::string EntryLine(const ListedMessage& e) {
  char hash[kHashDigits + 1];
  std::snprintf(hash, sizeof hash, "%016llx",
                static_cast<unsigned long long>(e.hash));
  // `held` is written unescaped and must hold no space or newline: ParseEntry ends it at the first
  // space. `name` comes last, so its spaces do no harm.
  return std::string(e.aside ? "A " : "H ") + hash + " " + e.held + " " +
         Escape(e.name) + "\n";
}

}  // namespace

std::size_t EntrySize(const ListedMessage& entry) {
  return EntryLine(entry).size();
}

std::string FormatList(const std::vector<ListedMessage>& entries) {
  std::string s(kMagic);
  for (const ListedMessage& e : entries) s += EntryLine(e);
  s += std::string(kCount) + std::to_string(entries.size()) + "\n";
  return s;
}

std::optional<std::vector<ListedMessage>> ParseList(std::string_view bytes,
                                                    std::string* why) {
  *why = "it is not a list of deletions";
  if (bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  std::vector<ListedMessage> entries;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) break;  // cut short
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    std::size_t count = 0;
    if (ParseCount(line, &count)) {
      if (!bytes.empty()) return std::nullopt;
      if (count != entries.size()) {
        *why = "its count line does not match";
        return std::nullopt;
      }
      return entries;
    }
    ListedMessage e;
    if (!ParseEntry(line, &e)) return std::nullopt;
    // Tested before the entry is added, so a list of exactly kMostEntries still passes.
    if (entries.size() == kMostEntries) {
      *why = "it has more than " + std::to_string(kMostEntries) + " entries";
      return std::nullopt;
    }
    entries.push_back(std::move(e));
  }
  *why = "it does not end with its count line";
  return std::nullopt;
}

std::string TooLarge(std::uint64_t size, std::size_t count) {
  // The 10 leaves room for nine digits and the newline. For 2 entries the limit is 18 + 6 + 10 +
  // 800 = 834 bytes; one long entry may use what short ones leave.
  std::uint64_t most = kMagic.size() + kCount.size() + 10 +
                       static_cast<std::uint64_t>(count) * kMostBytesPerEntry;
  if (size <= most) return {};
  return "larger than its count line allows";
}

}  // namespace kivra::deletion
