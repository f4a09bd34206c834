// The transfer format: what makes a netmail message a transfer message, and
// the lines of the part files cut out of such messages.
#ifndef KIVRA_FORMAT_TRANSFER_FORMAT_H_
#define KIVRA_FORMAT_TRANSFER_FORMAT_H_

#include <cstddef>
#include <string_view>

namespace kivra::format {

// Message level.
constexpr std::string_view kSubjectPrefix = "TARVEX v1 ";
constexpr std::string_view kBeginMarker = "*** TARVEX BEGIN";
constexpr std::string_view kEndMarker = "*** TARVEX END";
constexpr std::size_t kPartNameMax = 12;

// Part level: the three table lines, then the header line.
constexpr std::string_view kTableWord = "table";
constexpr std::string_view kTableLine2 = " !\"#$%&'()*+,-./0123456789:;<=>?";
constexpr std::string_view kTableLine3 = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr std::string_view kFirstHeader = "begin 644 ";   // + output name
constexpr std::string_view kLaterHeader = "begin part ";  // + part letter
constexpr std::string_view kEndLine = "end";
constexpr std::string_view kIncludeWord = "include";

// Data lines.
constexpr int NORMLEN = 45;  // bytes on a full line, whose length char is 'M'
constexpr int CODEDLN = 61;  // characters on a full line
constexpr int kMaxParts = 26;
// Parts count from 'a': the second part's header is "begin part b".
constexpr char kFirstPartLetter = 'a';

static_assert(kTableLine2.size() == 32 && kTableLine3.size() == 32);

}  // namespace kivra::format

#endif  // KIVRA_FORMAT_TRANSFER_FORMAT_H_
