#include "send/encoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "common/buffers.h"
#include "format/fido_address.h"
#include "format/msg_header.h"
#include "format/transfer_format.h"
#include "kivra_version.h"
#include "platform/strings.h"

namespace kivra::send {

namespace {

using format::kPartNameMax;
using format::NORMLEN;

constexpr std::string_view kEol = "\r\n";
constexpr std::string_view kPid = "kivra-send " KIVRA_VERSION;
constexpr std::string_view kPartSuffix = ".UU";  // + 'A', 'B', ...
// Six characters of the name and the two of the code: with ".UUA" the 12
// of a part name.
constexpr std::size_t kStemMax = 6;
constexpr char kZero = '`';  // the value 0 in data lines
// A receiver takes no message file larger than its message buffer. Every
// system a netmail passes adds a Via line of some 60 bytes (crashmail:
// "\x01Via 2:5020/1 @20261220.072354 CrashMail II/Linux 1.7"); a message
// filled to the receiver's limit would be passed over after the first hop.
static_assert(kMessageMax == common::kMessageBufferSize);
// Kill/Sent: the mailer or tosser removes the message once it is sent.
constexpr std::uint16_t kAttrKillSent = 0x0080;
// The longest a volume's name stem is: a DOS name's.
constexpr std::size_t kVolumeStemMax = 8;
// The characters of a DOS file name beside letters and digits.
constexpr std::string_view kDosPunctuation = "!#$%&'()-@^_`{}~";

// Accepts capitals only, so a name has to be upper-cased before it is tested; '.' and the blank
// are refused too.
bool IsDosChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kDosPunctuation.find(c) != std::string_view::npos;
}

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) {
    s += l;
    s += kEol;
  }
  return s;
}

std::string TableText() {
  return Lines({format::kTableWord, format::kTableLine2, format::kTableLine3});
}

std::string HeaderLine(const std::string& name, std::size_t part) {
  if (part == 0) return std::string(format::kFirstHeader) + name;
  return std::string(format::kLaterHeader) +
         static_cast<char>(format::kFirstPartLetter + part);
}

std::string Terminator(const std::string& next_part) {
  return next_part.empty()
             ? std::string(format::kEndLine)
             : std::string(format::kIncludeWord) + " " + next_part;
}

// The character of each 6-bit value, the value 0 written as '`'.
constexpr std::array<char, 64> kCodeChars = [] {
  std::array<char, 64> chars{};
  for (unsigned v = 0; v < 64; ++v) {
    // 32 + 0 would be a blank, which is easily lost at the end of a line, so 0 gets its own
    // character; 1 to 63 become '!' to '_'.
    chars[v] = v == 0 ? kZero : static_cast<char>(32 + v);
  }
  return chars;
}();

// The two characters of each 12-bit value: a group of three bytes is
// written with two lookups.
const std::array<std::array<char, 2>, 4096> kCodePairs = [] {
  std::array<std::array<char, 2>, 4096> pairs{};
  for (unsigned v = 0; v < 4096; ++v)
    pairs[v] = {kCodeChars[v >> 6], kCodeChars[v & 63]};
  return pairs;
}();

// Appends one data line for up to 45 bytes, without its line end, written
// in place: a part holds some 500 of them.
void AppendDataLine(std::string* out, std::string_view bytes) {
  const std::size_t groups = (bytes.size() + 2) / 3;
  std::size_t at = out->size();
  out->resize(at + 1 + 4 * groups);
  char* p = out->data() + at;
  *p++ = static_cast<char>(32 + bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, p += 4) {
    unsigned v = (unsigned{b[i]} << 16) | (unsigned{b[i + 1]} << 8) | b[i + 2];
    std::memcpy(p, &kCodePairs[v >> 12], 2);
    std::memcpy(p + 2, &kCodePairs[v & 4095], 2);
  }
  if (i < bytes.size()) {
    unsigned v = unsigned{b[i]} << 16;
    if (i + 1 < bytes.size()) v |= unsigned{b[i + 1]} << 8;
    p[0] = kCodeChars[v >> 18];
    p[1] = kCodeChars[(v >> 12) & 63];
    p[2] = kCodeChars[(v >> 6) & 63];
    p[3] = kCodeChars[v & 63];
  }
}

// Appends the text of part `k` of `parts` that sends `mine` under `name`.
void AppendPartText(std::string* out, std::string_view mine,
                    const std::string& name, const std::string& stem,
                    std::size_t k, std::size_t parts) {
  *out += TableText();
  *out += Lines({HeaderLine(name, k)});
  out->reserve(out->size() +
               (mine.size() / format::NORMLEN + 1) *
                   (format::CODEDLN + kEol.size()) +
               format::kPartNameMax + 16);
  for (std::size_t at = 0; at < mine.size(); at += format::NORMLEN) {
    AppendDataLine(out, mine.substr(at, format::NORMLEN));
    *out += kEol;
  }
  *out += Lines(
      {Terminator(k + 1 < parts ? PartName(stem, k + 1) : std::string())});
}

// Appends a message text around the part that `put_part` appends; `*part_at`
// gets where the part starts in `*out`.
template <typename PutPart>
void AppendMessageText(std::string* out, const Envelope& e,
                       std::uint32_t serial, const format::PartLine& line,
                       const std::string& plain, PutPart put_part,
                       std::size_t* part_at) {
  *out += Kludges(e, serial);
  *out += format::FormatPartLine(line);
  *out += format::kPartLineEnd;
  *out += plain;
  *out += '\r';
  *out += format::kBeginMarker;
  *out += kEol;
  *part_at = out->size();
  put_part(out);
  *out += format::kEndMarker;
  *out += kEol;
  *out += '\0';
}

// The longest a message can be around its data lines: every number of five
// digits, both points, names and part names of 12 characters, the longer
// header line and terminator, two-digit part numbers, the KIVRA-PART line
// of a volume with the largest sizes a set and a file can have.
std::size_t LongestFrame() {
  const std::string name(format::kPartNameMax, 'N');
  Envelope e;
  e.orig = e.dest = {65535, 65535, 65535, 65535};
  std::string part =
      TableText() + Lines({HeaderLine(name, 0)}) + Lines({Terminator(name)});
  format::PartLine line;
  line.part = line.parts = format::kMaxParts;
  line.size = std::uint64_t{format::kMaxParts} * kMessageMax;
  line.volume = format::PartLineVolume{static_cast<unsigned>(kMaxVolumes),
                                       static_cast<unsigned>(kMaxVolumes),
                                       kMaxVolumes * line.size, 0, name};
  std::string text;
  std::size_t at = 0;
  AppendMessageText(
      &text, e, 0xFFFFFFFFu, line, PlainLine(name, 25, 26),
      [&part](std::string* out) { *out += part; }, &at);
  return format::kHeaderSize + text.size();
}

// `name`'s part before its last '.', each character as a DOS name holds
// it (upper case, '_' for any other), cut to `most`.
std::string DosStem(const std::string& name, std::size_t most) {
  std::size_t dot = name.find_last_of('.');
  std::string stem =
      platform::STUPCASE(name.substr(0, std::min(dot, name.size())));
  if (stem.size() > most) stem.resize(most);
  for (char& c : stem) {
    if (!IsDosChar(c)) c = '_';
  }
  return stem;
}

}  // namespace

// The address as an INTL line gives it: without its point.
std::string NodeAddress(const format::Address& a) {
  return format::WriteAddress({a.ZONE, a.NET, a.NODE, 0});
}

std::string StoredDate(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", t.day,
                platform::MonthAbbreviation(t.month), t.year % 100, t.hour,
                t.minute, t.second);
  return buf;
}

std::string NameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.front() == '.') return "it starts with '.'";
  if (name.find_first_of(":\\/") != std::string_view::npos) {
    return "it holds ':', '\\' or '/'";
  }
  for (char c : name) {
    if (platform::IsMaskedByte(static_cast<unsigned char>(c))) {
      return "it holds a control character";
    }
  }
  if (name.size() > format::kPartNameMax)
    return "it is longer than 12 characters";
  return "";
}

std::string ShortName(std::string_view name) {
  constexpr std::size_t kBaseMax = 8, kExtensionMax = 3;
  if (name.size() <= format::kPartNameMax ||
      !NameProblem(name.substr(0, format::kPartNameMax)).empty()) {
    return "";
  }
  std::size_t dot = name.find_last_of('.');
  std::string_view base = name.substr(0, std::min(dot, name.size()));
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::string shorter(base.substr(0, kBaseMax));
  while (!shorter.empty() && (shorter.back() == '.' || shorter.back() == ' ')) {
    shorter.pop_back();
  }
  extension = extension.substr(0, kExtensionMax);
  if (!extension.empty()) shorter += "." + std::string(extension);
  // A base of blanks alone leaves nothing to stand on: the first characters
  // of a name that is only too long are a name.
  if (!NameProblem(shorter).empty()) {
    shorter = std::string(name.substr(0, format::kPartNameMax));
  }
  return shorter;
}

std::string PartCode(std::uint64_t number) {
  static constexpr std::string_view kDigits =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Wraps after "ZZ": 37 gives "11", 1295 gives "ZZ" and 1296 gives "00" again.
  std::uint64_t code = number % kPartCodes;
  return {kDigits[code / kDigits.size()], kDigits[code % kDigits.size()]};
}

std::string PartStem(const std::string& name, std::uint64_t code) {
  return DosStem(name, kStemMax) + PartCode(code);
}

std::vector<std::string> PartStems(const std::vector<std::string>& names,
                                   std::uint64_t first_code) {
  std::vector<std::string> stems;
  for (const std::string& name : names) {
    stems.push_back(PartStem(name, first_code + stems.size()));
  }
  return stems;
}

// `part` counts from 0 and must stay below 26, or the letter runs past 'Z'. "MY_REP11" with part 1
// gives "MY_REP11.UUB", exactly 12 characters.
std::string PartName(const std::string& stem, std::size_t part) {
  return stem + std::string(kPartSuffix) + static_cast<char>('A' + part);
}

std::uint64_t Layout::PerPart() const {
  return static_cast<std::uint64_t>(lines_per_part) * format::NORMLEN;
}

std::uint64_t Layout::PerSet() const { return PerPart() * format::kMaxParts; }

Layout LayoutFor(std::size_t message_max) {
  static const std::size_t frame = LongestFrame();
  Layout l;
  l.message_max = std::clamp(message_max, kMessageMin, kMessageMax);
  l.lines_per_part =
      (l.message_max - kTransitRoom - frame) / (format::CODEDLN + kEol.size());
  return l;
}

std::size_t LinesPerPart() { return LayoutFor(kMessageMax).lines_per_part; }

std::uint64_t LargestFile() { return LayoutFor(kMessageMax).PerSet(); }

std::size_t PartCount(std::uint64_t size) {
  return PartCount(size, LayoutFor(kMessageMax));
}

std::size_t PartCount(std::uint64_t size, const Layout& l) {
  if (size > l.PerSet()) return 0;
  std::uint64_t per_part = l.PerPart();
  return size == 0 ? 1
                   : static_cast<std::size_t>((size + per_part - 1) / per_part);
}

std::uint64_t VolumeCount(std::uint64_t size, const Layout& l) {
  std::uint64_t per_set = l.PerSet();
  return size <= per_set ? 1 : size / per_set + (size % per_set != 0);
}

std::string VolumeName(const std::string& name, std::uint64_t v) {
  char number[8];
  std::snprintf(number, sizeof number, ".%03u", static_cast<unsigned>(v));
  std::string stem = DosStem(name, kVolumeStemMax);
  return (stem.empty() ? std::string("_") : stem) + number;
}

std::string WholeName(const std::string& name) {
  if (platform::BMSEARCH(name, format::kTableWord) == platform::kNotFound) {
    return name;
  }
  return platform::STUPCASE(name);
}

std::string DataLine(std::string_view bytes) {
  std::string line;
  AppendDataLine(&line, bytes);
  return line;
}

std::vector<std::string> PartTexts(std::string_view data,
                                   const std::string& name,
                                   const std::string& stem) {
  std::size_t parts = PartCount(data.size());
  const std::size_t per_part = LinesPerPart() * format::NORMLEN;
  std::vector<std::string> texts(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    AppendPartText(&texts[k],
                   data.substr(std::min(data.size(), k * per_part), per_part),
                   name, stem, k, parts);
  }
  return texts;
}

std::string StoredHeader(const Envelope& e, const std::string& part_name) {
  std::string h(format::kHeaderSize, '\0');
  platform::PutField(h, format::msg::kFrom, format::msg::kFromSize,
                     e.from.substr(0, format::msg::kFromChars));
  platform::PutField(h, format::msg::kTo, format::msg::kToSize,
                     e.to.substr(0, format::msg::kFromChars));
  platform::PutField(h, format::msg::kSubj, format::msg::kSubjSize,
                     std::string(format::kSubjectPrefix) + part_name);
  platform::PutField(h, format::msg::kDate, format::msg::kDateSize,
                     StoredDate(e.stamp));
  platform::PutU16LE(h, format::msg::kDest, e.dest.NODE);
  platform::PutU16LE(h, format::msg::kOrig, e.orig.NODE);
  platform::PutU16LE(h, format::msg::kOrigNet, e.orig.NET);
  platform::PutU16LE(h, format::msg::kDestNet, e.dest.NET);
  platform::PutU16LE(h, format::msg::kDestZone, e.dest.ZONE);
  platform::PutU16LE(h, format::msg::kOrigZone, e.orig.ZONE);
  platform::PutU16LE(h, format::msg::kDestPoint, e.dest.POINT);
  platform::PutU16LE(h, format::msg::kOrigPoint, e.orig.POINT);
  platform::PutU16LE(
      h, format::msg::kAttr,
      static_cast<std::uint16_t>(format::kAttrPrivate | format::kAttrLocal |
                                 (e.kill_sent ? kAttrKillSent : 0)));
  return h;
}

std::string Kludges(const Envelope& e, std::uint32_t serial) {
  auto kludge = [](const std::string& text) { return "\x01" + text + "\r"; };
  std::string s =
      kludge("INTL " + NodeAddress(e.dest) + " " + NodeAddress(e.orig));
  if (e.orig.POINT != 0) s += kludge("FMPT " + std::to_string(e.orig.POINT));
  if (e.dest.POINT != 0) s += kludge("TOPT " + std::to_string(e.dest.POINT));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(serial));
  s += kludge("MSGID: " + format::WriteAddress(e.orig) + " " + hex);
  s += kludge("PID: " + std::string(kPid));
  return s;
}

std::string PlainLine(const std::string& name, std::size_t part,
                      std::size_t parts) {
  std::string shown = name;
  if (platform::BMSEARCH(shown, format::kTableWord) != platform::kNotFound) {
    shown = platform::STUPCASE(shown);
  }
  return "File " + shown + ", part " + std::to_string(part + 1) + " of " +
         std::to_string(parts);
}

bool CutStartsAt(std::string_view text, std::size_t part_at) {
  return platform::BMSEARCH(text, format::kTableWord) == part_at;
}

bool EncodeMessage(const Envelope& e, const Layout& l, const SetPlan& set,
                   std::size_t k, std::string_view bytes,
                   std::uint32_t part_crc, std::uint32_t serial, Message* m,
                   std::string* problem) {
  // Each message is made in one buffer of its final size, and so written.
  m->part_name = PartName(set.stem, k);
  m->bytes.clear();
  m->bytes.reserve(kMessageMax);
  m->bytes += StoredHeader(e, m->part_name);
  format::PartLine line = set.line;
  line.part = static_cast<unsigned>(k + 1);
  line.part_crc = part_crc;
  std::size_t part_at = 0;
  AppendMessageText(
      &m->bytes, e, serial, line, PlainLine(set.name, k, set.parts),
      [&](std::string* out) {
        AppendPartText(out, bytes, set.name, set.stem, k, set.parts);
      },
      &part_at);
  std::string_view text(m->bytes);
  text.remove_prefix(format::kHeaderSize);
  if (!CutStartsAt(text, part_at - format::kHeaderSize) ||
      m->bytes.size() > l.message_max - kTransitRoom) {
    *problem = "its message " + m->part_name + " would not be read whole";
    return false;
  }
  return true;
}

std::vector<Message> EncodeFile(const Envelope& e, std::string_view data,
                                const std::string& name,
                                const std::string& stem,
                                std::uint32_t first_serial,
                                std::string* problem, std::uint64_t id,
                                const Layout& l) {
  const std::size_t parts = PartCount(data.size(), l);
  if (parts == 0) {
    *problem = "it is too large: " + std::to_string(data.size()) +
               " bytes; at most " + std::to_string(l.PerSet()) +
               " bytes fit into " + std::to_string(format::kMaxParts) +
               " messages";
    return {};
  }
  SetPlan set{name, stem, parts, {}};
  set.line.id = id;
  set.line.parts = static_cast<unsigned>(parts);
  set.line.size = data.size();
  set.line.crc = format::Crc32(0, data);
  const std::uint64_t per_part = l.PerPart();
  std::vector<Message> messages(parts);
  for (std::size_t k = 0; k < parts; ++k) {
    std::string_view mine =
        data.substr(std::min<std::uint64_t>(data.size(), k * per_part),
                    static_cast<std::size_t>(per_part));
    if (!EncodeMessage(e, l, set, k, mine, format::Crc32(0, mine),
                       first_serial + static_cast<std::uint32_t>(k),
                       &messages[k], problem)) {
      return {};
    }
  }
  return messages;
}

}  // namespace kivra::send
