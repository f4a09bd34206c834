#include "decode/line_decoder.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "format/transfer_format.h"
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

#if defined(__x86_64__)

// Sixteen characters, four groups, give twelve bytes; the store writes 16.
// Each character's value is the table's: c - 32 from space to grave accent
// (which gives 64, so 0 once masked), 62 for '~', 0 for every other byte.
__attribute__((target("ssse3"))) inline void CodeSixteen(
    const unsigned char* in, unsigned char* out) {
  __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  __m128i in_range = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8(31)),
                                   _mm_cmplt_epi8(c, _mm_set1_epi8(97)));
  __m128i tilde = _mm_cmpeq_epi8(c, _mm_set1_epi8('~'));
  __m128i v =
      _mm_or_si128(_mm_and_si128(_mm_sub_epi8(c, _mm_set1_epi8(32)),
                                 _mm_and_si128(in_range, _mm_set1_epi8(63))),
                   _mm_and_si128(tilde, _mm_set1_epi8(62)));
  // Pairs of values into 12 bits (first * 64 + second), pairs of those into
  // the group's 24 bits, then the three bytes of each group high first.
  __m128i pairs = _mm_maddubs_epi16(v, _mm_set1_epi16(0x0140));
  __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  __m128i bytes = _mm_shuffle_epi8(
      groups,
      _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// The 60 characters after the length character in four loads; the last
// overlaps the third by one group, which both decode alike. The last store
// ends at out[48].
static_assert(kLineBytesMax >= 49);
__attribute__((target("ssse3"))) void CodeFullVector(const unsigned char* line,
                                                     unsigned char* out) {
  CodeSixteen(line + 1, out);
  CodeSixteen(line + 17, out + 12);
  CodeSixteen(line + 33, out + 24);
  CodeSixteen(line + 45, out + 33);
}

#endif

// A full line: the length character, then 15 groups for 45 bytes. A fixed
// count the compiler lays out flat, with no test of the line's length.
inline void CodeFullByGroups(const unsigned char* v, const unsigned char* line,
                             unsigned char* out) {
  constexpr int kGroups = format::NORMLEN / 3;
  for (int g = 0; g < kGroups; ++g) CodeGroup(v, line + 1 + 4 * g, out + 3 * g);
}

inline void CodeFull(const unsigned char* v, const unsigned char* line,
                     unsigned char* out, FullLines way) {
#if defined(__x86_64__)
  if (way == FullLines::kBySixteen) return CodeFullVector(line, out);
#else
  (void)way;
#endif
  CodeFullByGroups(v, line, out);
}

bool Accepted(unsigned char c) {
  return (c >= 32 && c <= 95) || c == 'b' || c == 'e' || c == 'i';
}

// Made by the compiler: no guard to pass on every line.
constexpr Tables kTables = MakeTables();

}  // namespace

const Tables& DecodingTables() { return kTables; }

FullLines FastestFullLines() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0) {
    return FullLines::kBySixteen;
  }
#endif
  return FullLines::kByGroups;
}

std::size_t CODE(std::string_view s, std::size_t len, unsigned char* out,
                 FullLines way) {
  const unsigned char* v = kTables.TRTBL.data();
  const auto* line = reinterpret_cast<const unsigned char*>(s.data());
  if (len == static_cast<std::size_t>(format::NORMLEN) &&
      s.size() >= static_cast<std::size_t>(format::CODEDLN)) {
    CodeFull(v, line, out, way);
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
                      FullLines way, std::string* include) {
  const auto& lens = kTables.LENS;
  static_assert(kLineBytesMax <= OutputFile::kRoomMax);
  // Each line is decoded straight into the output's buffer.
  auto decode = [&](std::string_view s, std::size_t len) {
    unsigned char* room = out.Room();
    return room && out.Added(CODE(s, len, room, way));
  };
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
    if (len == static_cast<std::size_t>(format::NORMLEN)) {
      if (!decode(s, len)) return DecodeResult::kWriteFailed;
      continue;
    }
    if (s == format::kEndLine) {
      return out.Flush() ? DecodeResult::kEndLine : DecodeResult::kWriteFailed;
    }
    if (platform::StartsWith(s, format::kIncludeWord)) {
      if (include) *include = s;
      return out.Flush() ? DecodeResult::kIncludeLine
                         : DecodeResult::kWriteFailed;
    }
    if (len > 0 && !decode(s, len)) {
      return DecodeResult::kWriteFailed;
    }
  }
  return out.Flush() ? DecodeResult::kFileEnded : DecodeResult::kWriteFailed;
}

}  // namespace kivra::decode
