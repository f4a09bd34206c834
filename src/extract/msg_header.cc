#include "extract/msg_header.h"

#include <algorithm>
#include <cstring>

#include "platform/strings.h"

namespace kivra::extract {

namespace {

std::uint16_t U16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

std::int16_t S16(const char* p) { return static_cast<std::int16_t>(U16(p)); }

std::uint32_t U32(const char* p) {
  return static_cast<std::uint32_t>(U16(p)) |
         (static_cast<std::uint32_t>(U16(p + 2)) << 16);
}

}  // namespace

std::string MSG::Subject() const {
  return platform::ASC2STR(SUBJ.data(), SUBJ.size(), 60);
}

std::string MSG::From() const {
  return platform::ASC2STR(FROM.data(), FROM.size(), 35);
}

MSG ParseHeader(const char* bytes, std::size_t size) {
  char raw[kHeaderSize] = {};
  std::memcpy(raw, bytes, std::min(size, kHeaderSize));
  MSG m;
  std::memcpy(m.FROM.data(), raw + 0, 36);
  std::memcpy(m.TO.data(), raw + 36, 36);
  std::memcpy(m.SUBJ.data(), raw + 72, 72);
  std::memcpy(m.DATE.data(), raw + 144, 20);
  m.TIMES = S16(raw + 164);
  m.DEST = S16(raw + 166);
  m.ORIG = S16(raw + 168);
  m.COST = S16(raw + 170);
  m.ORIG_NET = S16(raw + 172);
  m.DEST_NET = S16(raw + 174);
  m.DATE_WRITTEN = U32(raw + 176);
  m.DATE_ARRIVED = U32(raw + 180);
  m.REPLY = S16(raw + 184);
  m.ATTR = S16(raw + 186);
  m.UP = S16(raw + 188);
  return m;
}

std::size_t READ_HEADER(platform::Host& host, platform::File file, MSG* m) {
  char raw[kHeaderSize] = {};
  std::size_t got = host.Read(file, raw, kHeaderSize);
  *m = ParseHeader(raw, got);
  return got;
}

}  // namespace kivra::extract
