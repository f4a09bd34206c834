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

#include "format/fido_address.h"
#include "format/kivra_part_line.h"
#include "platform/local_time.h"

namespace kivra::send {

/// A FidoNet address; point 0 is the node itself.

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

/// The part-name stem of a file sent as `name` under code `code`: the
/// name's part before its last '.', cut to 6, with letters upper-cased and
/// every character that a DOS name cannot hold (the '.' among them) made
/// '_', and then PartCode(code). Stems without a '.' keep the sets of one
/// run apart when a receiver sorts their part names.
std::string PartStem(const std::string& name, std::uint64_t code);

/// The stems of the files of one call, in order: the i-th file's under
/// code first_code + i.
std::vector<std::string> PartStems(const std::vector<std::string>& names,
                                   std::uint64_t first_code);

/// stem + ".UU" + 'A' for the first part, 'B' for the second, ...
std::string PartName(const std::string& stem, std::size_t part);

/// The largest message a receiver takes, the least that --part-size
/// allows, and the room left in each for the lines that systems on the way
/// add (Via lines).
constexpr std::size_t kMessageMax = 32000;
constexpr std::size_t kMessageMin = 4000;
constexpr std::size_t kTransitRoom = 1000;

/// How the files of a call are cut for messages of at most `message_max`
/// bytes: as many full data lines a part as fit, whatever the addresses
/// and names, with kTransitRoom free.
struct Layout {
  std::size_t message_max = kMessageMax;
  std::size_t lines_per_part = 0;
  /// The bytes of a part, and of a set of 26 parts.
  std::uint64_t PerPart() const;
  std::uint64_t PerSet() const;
};

/// The layout for messages of at most `message_max` bytes (from
/// kMessageMin to kMessageMax).
Layout LayoutFor(std::size_t message_max);

/// Data lines in every part at the largest message size.
std::size_t LinesPerPart();

/// The largest file that fits into 26 messages of the largest size.
std::uint64_t LargestFile();

/// The number of parts a file of `size` bytes takes: 1 for an empty file,
/// 0 when it is larger than one set.
std::size_t PartCount(std::uint64_t size);
std::size_t PartCount(std::uint64_t size, const Layout& l);

/// The most volumes a file is sent in.
constexpr std::uint64_t kMaxVolumes = format::kPartLineMaxVolumes;

/// The number of sets a file of `size` bytes is sent in: 1 when it fits
/// one (an empty file too), else its volumes, each but the last of
/// l.PerSet() bytes (more than kMaxVolumes when it cannot be sent).
std::uint64_t VolumeCount(std::uint64_t size, const Layout& l);

/// The name of volume `v` (from 1) of a file sent as `name`: the name's
/// part before its last '.', as a DOS name (upper-cased, characters it
/// cannot hold made '_', cut to 8), "." and `v` in three digits.
std::string VolumeName(const std::string& name, std::uint64_t v);

/// The name a volume's KIVRA-PART line gives for the whole file: `name`,
/// upper-cased where it holds the word "table", which a receiver would
/// otherwise take for the start of the part.
std::string WholeName(const std::string& name);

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
  bool kill_sent = false;  // the Kill/Sent attribute set
  std::string from;        // the operator's name, at most 35 characters
  std::string to;          // the addressee, at most 35 characters
  format::Address orig;
  format::Address dest;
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

/// One set on its way: a file that fits one set, or a volume of one.
struct SetPlan {
  std::string name;   // the name its header line gives
  std::string stem;   // of its part names
  std::size_t parts;  // 1 to 26
  /// Its KIVRA-PART line; the part's number and CRC are set for each
  /// message.
  format::PartLine line;
};

/// Makes into `*m` the message that carries part `k` (from 0) of `set`,
/// whose bytes are `bytes` with the CRC-32 `part_crc` (the caller has it
/// from reading them), with the MSGID serial `serial`: the stored
/// header, the kludges, the KIVRA-PART line, the plain line, "*** TARVEX
/// BEGIN", the part text, "*** TARVEX END" and a NUL. False, with
/// `*problem` set, when it would be larger than l.message_max less
/// kTransitRoom or would not be cut as it should.
bool EncodeMessage(const Envelope& e, const Layout& l, const SetPlan& set,
                   std::size_t k, std::string_view bytes,
                   std::uint32_t part_crc, std::uint32_t serial, Message* m,
                   std::string* problem);

/// The messages that send `data`, which fits one set, as `name` under the
/// sending `id`, as EncodeMessage makes them. The k-th message's MSGID
/// serial is `first_serial` + k. Empty, with `*problem` set, when the file
/// does not fit or a message cannot be made.
std::vector<Message> EncodeFile(const Envelope& e, std::string_view data,
                                const std::string& name,
                                const std::string& stem,
                                std::uint32_t first_serial,
                                std::string* problem, std::uint64_t id = 0,
                                const Layout& l = LayoutFor(kMessageMax));

}  // namespace kivra::send

#endif  // KIVRA_SEND_ENCODER_H_
