#include "decode/line_decoder.h"

#include "extract/transfer_format.h"
#include "platform/strings.h"

namespace kivra::decode {

namespace {

constexpr Tables MakeTables() {
  Tables t;
  for (int c = 33; c <= 95; ++c) {
    t.TRTBL[c] = static_cast<unsigned char>(c - 32);
  }
  t.TRTBL['~'] = 62;
  for (int c = 32; c <= 90; ++c) t.LENS[c] = static_cast<unsigned char>(c - 32);
  return t;
}

// Four characters give three bytes.
inline void CodeGroup(const unsigned char* v, const unsigned char* in,
                      unsigned char* out) {
  unsigned bits = static_cast<unsigned>(v[in[0]]) << 18 |
                  static_cast<unsigned>(v[in[1]]) << 12 |
                  static_cast<unsigned>(v[in[2]]) << 6 | v[in[3]];
  out[0] = static_cast<unsigned char>(bits >> 16);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits);
}

// A full line: the length character, then 15 groups for 45 bytes. A fixed
// count the compiler lays out flat, with no test of the line's length.
inline void CodeFull(const unsigned char* v, const unsigned char* line,
                     unsigned char* out) {
  constexpr int kGroups = extract::NORMLEN / 3;
  for (int g = 0; g < kGroups; ++g) CodeGroup(v, line + 1 + 4 * g, out + 3 * g);
}

bool Accepted(unsigned char c) {
  return (c >= 32 && c <= 95) || c == 'b' || c == 'e' || c == 'i';
}

// Made by the compiler: no guard to pass on every line.
constexpr Tables kTables = MakeTables();

}  // namespace

const Tables& DecodingTables() { return kTables; }

std::size_t CODE(std::string_view s, std::size_t len, unsigned char* out) {
  const unsigned char* v = kTables.TRTBL.data();
  const auto* line = reinterpret_cast<const unsigned char*>(s.data());
  if (len == static_cast<std::size_t>(extract::NORMLEN) &&
      s.size() >= static_cast<std::size_t>(extract::CODEDLN)) {
    CodeFull(v, line, out);
    return len;
  }
  std::size_t i = 0;
  std::size_t k = 1;  // 0-based position of the next group
  // Whole groups that lie within the line, three bytes each.
  for (; i + 3 <= len && k + 4 <= s.size(); i += 3, k += 4) {
    CodeGroup(v, line + k, out + i);
  }
  // The rest, where characters beyond the line count as spaces: a short
  // line reads as if padded.
  auto at = [&](std::size_t pos) -> unsigned {
    return pos < s.size() ? v[line[pos]] : 0;
  };
  for (; i < len; k += 4) {
    unsigned a = at(k), b = at(k + 1), c = at(k + 2), d = at(k + 3);
    out[i++] = static_cast<unsigned char>(a << 2 | b >> 4);
    if (i < len)
      out[i++] = static_cast<unsigned char>((b << 4 | c >> 2) & 0xFF);
    if (i < len) out[i++] = static_cast<unsigned char>((c << 6 | d) & 0xFF);
  }
  return len;
}

DecodeResult DODECODE(platform::Host& host, TextFile& part, OutputFile& out,
                      std::string* include) {
  const auto& lens = kTables.LENS;
  unsigned char outl[kLineBytesMax];
  while (!part.AtEnd()) {
    // A view of the read buffer: a data line is decoded where it lies.
    std::string_view s = part.NextLine(kDataLineMax);
    if (part.failed()) break;
    if (s.empty()) {
      if (!out.Flush()) return DecodeResult::kWriteFailed;
      host.Write(kUnexpectedEnd);
      return DecodeResult::kEmptyLine;
    }
    auto first = static_cast<unsigned char>(s[0]);
    if (!Accepted(first)) continue;
    std::size_t len = lens[first];
    if (len == static_cast<std::size_t>(extract::NORMLEN)) {
      if (!out.Append(outl, CODE(s, len, outl))) {
        return DecodeResult::kWriteFailed;
      }
      continue;
    }
    if (s == extract::kEndLine) {
      return out.Flush() ? DecodeResult::kEndLine : DecodeResult::kWriteFailed;
    }
    if (platform::StartsWith(s, extract::kIncludeWord)) {
      if (include) *include = s;
      return out.Flush() ? DecodeResult::kIncludeLine
                         : DecodeResult::kWriteFailed;
    }
    if (len > 0 && !out.Append(outl, CODE(s, len, outl))) {
      return DecodeResult::kWriteFailed;
    }
  }
  return out.Flush() ? DecodeResult::kFileEnded : DecodeResult::kWriteFailed;
}

}  // namespace kivra::decode
