/*
 * Turns the raw bytes of a stored header into an MSG and hands its text fields back as strings.
 * ParseHeader first copies the input into a zeroed buffer of full header size, so each field can
 * then be read at its fixed offset with no length check of its own.
 */
#include "format/msg_header.h"

#include <algorithm>
#include <cstring>

#include "platform/strings.h"

namespace kivra::format {

namespace {

std::int16_t S16(const char* p) {
  return static_cast<std::int16_t>(platform::U16LE(p));
}

std::uint32_t U32(const char* p) {
  // The low word comes first: the bytes 78 56 34 12 give 0x5678 and 0x1234, joined to 0x12345678.
  return static_cast<std::uint32_t>(platform::U16LE(p)) |
         (static_cast<std::uint32_t>(platform::U16LE(p + 2)) << 16);
}

template <std::size_t N>
void Take(std::array<char, N>& field, const char* raw, std::size_t at) {
  // N comes from the array's own type, so `at` + N has to stay within the header buffer; SUBJ
  // reads 72 bytes from 72, up to 144.
  std::memcpy(field.data(), raw + at, N);
}

}  // namespace

std::string MSG::Subject() const {
  return platform::ASC2STR(SUBJ.data(), SUBJ.size(), msg::kSubjectChars);
}

std::string MSG::From() const {
  return platform::ASC2STR(FROM.data(), FROM.size(), msg::kFromChars);
}

std::string MSG::Date() const {
  return platform::ASC2STR(DATE.data(), DATE.size(), msg::kDateSize);
}

bool IsMessageName(std::string_view name) {
  return platform::EndsWithIgnoreCase(name, kMessageSuffix);
}

MSG ParseHeader(const char* bytes, std::size_t size) {
  char raw[msg::kHeaderSize] = {};
  std::memcpy(raw, bytes, std::min(size, msg::kHeaderSize));
  MSG m;
  Take(m.FROM, raw, msg::kFrom);
  Take(m.TO, raw, msg::kTo);
  Take(m.SUBJ, raw, msg::kSubj);
  Take(m.DATE, raw, msg::kDate);
  m.TIMES = S16(raw + msg::kTimes);
  m.DEST = S16(raw + msg::kDest);
  m.ORIG = S16(raw + msg::kOrig);
  m.COST = S16(raw + msg::kCost);
  m.ORIG_NET = S16(raw + msg::kOrigNet);
  m.DEST_NET = S16(raw + msg::kDestNet);
  m.DATE_WRITTEN = U32(raw + msg::kDateWritten);
  m.DATE_ARRIVED = U32(raw + msg::kDateArrived);
  m.REPLY = S16(raw + msg::kReply);
  m.ATTR = S16(raw + msg::kAttr);
  m.UP = S16(raw + msg::kUp);
  return m;
}

}  // namespace kivra::format
