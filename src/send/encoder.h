// The sending side of the transfer format: names, the split into parts, the
// part texts and the stored messages that carry them. Pure functions; the
// time and the message numbers come in as arguments.
#ifndef KIVRA_SEND_ENCODER_H_
#define KIVRA_SEND_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

namespace kivra::send {

/// A FidoNet address; point 0 is the node itself.
struct Address {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
};

/// "zone:net/node", with ".point" when `with_point` and the point is not 0.
std::string FormatAddress(const Address& a, bool with_point);

/// The stored form of the date field: "DD Mon YY  HH:MM:SS".
std::string StoredDate(const platform::LocalTime& t);

/// Why a receiver would refuse or cut `name` as the name of the file it
/// rebuilds ("it starts with '.'"), or empty when the name is good: not
/// empty, at most 12 characters, no leading '.', no ':', '\' or '/', no byte
/// below 32, 127 or 128 to 159.
std::string NameProblem(std::string_view name);

/// A name to send under for a `name` whose only fault is that it is longer
/// than 12 characters, in the DOS form a receiver keeps: the part before the
/// last '.' cut to 8 (without the dots and blanks the cut leaves at its
/// end), the part after it cut to 3. Empty for any other name.
std::string ShortName(std::string_view name);

/// The codes that keep the part names of two calls apart: a call takes
/// the next ones from a counter of the netmail directory, one for each of
/// its files, so that a file sent again never gets the part names of an
/// earlier send whose messages may still be on their way.
constexpr std::uint64_t kPartCodes = 36 * 36;

/// The two characters of code `number` modulo kPartCodes: digits and
/// capitals, "00" to "ZZ".
std::string PartCode(std::uint64_t number);

/// The part-name stems of the files of one call, in order: each name's part
/// before its last '.', cut to 6, with letters upper-cased and every
/// character that a DOS name cannot hold (the '.' among them) made '_', and
/// then PartCode(first_code + i) for the i-th file. Stems without a '.'
/// keep the sets of one run apart when a receiver sorts their part names.
std::vector<std::string> PartStems(const std::vector<std::string>& names,
                                   std::uint64_t first_code);

/// stem + ".UU" + 'A' for the first part, 'B' for the second, ...
std::string PartName(const std::string& stem, std::size_t part);

/// Data lines in every part: as many full lines as fit into a message of
/// the receiver's largest size, whatever the addresses and names, leaving
/// 1000 bytes for the lines that systems on the way add.
std::size_t LinesPerPart();

/// The largest file that fits into 26 messages.
std::uint64_t LargestFile();

/// The number of parts a file of `size` bytes takes: 1 for an empty file,
/// 0 when it is larger than LargestFile().
std::size_t PartCount(std::uint64_t size);

/// One data line for up to 45 bytes, the value 0 written as '`'.
std::string DataLine(std::string_view bytes);

/// The part texts that send `data` under `name`, the parts named from
/// `stem`: the table lines, the header line, the data lines and "include"
/// + the next part's name or "end"; lines end in CR LF. Empty when the file
/// does not fit.
std::vector<std::string> PartTexts(std::string_view data,
                                   const std::string& name,
                                   const std::string& stem);

/// What every message of a call carries.
struct Envelope {
  std::string from;  // the operator's name, at most 35 characters
  std::string to;    // the addressee, at most 35 characters
  Address orig;
  Address dest;
  platform::LocalTime stamp;  // the local time a call writes at
};

/// The 190-byte stored header of the message that carries `part_name`.
std::string StoredHeader(const Envelope& e, const std::string& part_name);

/// The kludge lines: INTL, FMPT and TOPT where a point is used, MSGID with
/// `serial` (8 hex digits), PID ("kivra-send" and the version); each starts
/// with byte 1 and ends in CR.
std::string Kludges(const Envelope& e, std::uint32_t serial);

/// "File NAME, part K of N": which file and part a message carries. A name
/// holding the word "table" is shown upper-cased: a receiver cuts the part
/// from the first "table" of the text.
std::string PlainLine(const std::string& name, std::size_t part,
                      std::size_t parts);

/// True when the first "table" in `text` is at `part_at`, where the part
/// text starts, so that a receiver cuts exactly the part.
bool CutStartsAt(std::string_view text, std::size_t part_at);

/// A message as it goes into the netmail directory.
struct Message {
  std::string part_name;
  std::string bytes;  // header and text, NUL included
};

/// The messages that send `data` as `name`: the stored header, then the
/// kludges, the plain line, "*** TARVEX BEGIN", the part text, "*** TARVEX
/// END" and a NUL. The k-th message's MSGID serial is `first_serial` + k.
/// Empty, with `*problem` set, when the file does not fit or a message
/// would not be cut as it should.
std::vector<Message> EncodeFile(const Envelope& e, std::string_view data,
                                const std::string& name,
                                const std::string& stem,
                                std::uint32_t first_serial,
                                std::string* problem);

}  // namespace kivra::send

#endif  // KIVRA_SEND_ENCODER_H_
