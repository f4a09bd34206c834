#include "decode/line_decoder.h"

#include <string>

#include "extract/transfer_format.h"
#include "platform/strings.h"

namespace kivra::decode {

namespace {

Tables MakeTables() {
  Tables t;
  for (int c = 33; c <= 95; ++c) {
    t.TRTBL[c] = static_cast<unsigned char>(c - 32);
  }
  t.TRTBL['~'] = 62;
  for (int c = 32; c <= 90; ++c) t.LENS[c] = static_cast<unsigned char>(c - 32);
  return t;
}

bool Accepted(unsigned char c) {
  return (c >= 32 && c <= 95) || c == 'b' || c == 'e' || c == 'i';
}

}  // namespace

const Tables& DecodingTables() {
  static const Tables tables = MakeTables();
  return tables;
}

std::size_t CODE(std::string_view s, std::size_t len, unsigned char* out) {
  const unsigned char* v = DecodingTables().TRTBL.data();
  const auto* line = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  std::size_t k = 1;  // 0-based position of the next group
  // Whole groups that lie within the line, three bytes each.
  for (; i + 3 <= len && k + 4 <= s.size(); i += 3, k += 4) {
    unsigned a = v[line[k]], b = v[line[k + 1]], c = v[line[k + 2]],
             d = v[line[k + 3]];
    out[i] = static_cast<unsigned char>(a << 2 | b >> 4);
    out[i + 1] = static_cast<unsigned char>((b << 4 | c >> 2) & 0xFF);
    out[i + 2] = static_cast<unsigned char>((c << 6 | d) & 0xFF);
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
                      bool* DONEALL, std::string* include) {
  const auto& lens = DecodingTables().LENS;
  std::string s;
  unsigned char outl[kLineBytesMax];
  while (!part.AtEnd()) {
    if (!part.ReadLine(kDataLineMax, &s)) break;
    if (s.empty()) {
      if (!out.Flush()) return DecodeResult::kWriteFailed;
      host.Write(kUnexpectedEnd);
      *DONEALL = true;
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
      *DONEALL = true;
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
