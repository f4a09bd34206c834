// Turning the data lines of a part file into bytes of the output file.
#ifndef KIVRA_DECODE_LINE_DECODER_H_
#define KIVRA_DECODE_LINE_DECODER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "decode/output_file.h"
#include "decode/text_file.h"
#include "platform/host.h"

namespace kivra::decode {

constexpr std::size_t kDataLineMax = 85;
constexpr std::size_t kLineBytesMax = 58;  // the length character 'Z'
constexpr std::string_view kUnexpectedEnd = "Unexpected end of file ";

/// The two tables of the decoder, fixed for the whole run.
struct Tables {
  /// Character values: c - 32 for '!' to '_', 62 for '~', 0 for the rest
  /// (space and grave accent among them). Entries from 127 on
  /// are 0 as well, so that every byte can index it.
  std::array<unsigned char, 256> TRTBL{};
  /// Bytes a line carries, by its first character: c - 32 for ' ' to 'Z'.
  std::array<unsigned char, 256> LENS{};
};
const Tables& DecodingTables();

/// The two ways of decoding a full data line, 45 bytes from 61 characters
/// or more: a group of four characters at a time, which every processor
/// can, or sixteen at a time, which needs SSSE3. Both give the same bytes;
/// every other line is decoded a group at a time.
enum class FullLines { kByGroups, kBySixteen };
/// The faster way this processor has. It asks the processor, so whoever
/// decodes many lines asks once (set rebuilding, once a run).
FullLines FastestFullLines();

/// Decodes `len` bytes from the data line `s` into `out` (room for 58), the
/// characters beyond the line counting as spaces, a full line in `way`
/// (kByGroups, or what FastestFullLines gave). Returns `len`.
std::size_t CODE(std::string_view s, std::size_t len, unsigned char* out,
                 FullLines way);

enum class DecodeResult {
  kIncludeLine,  // "include": the set goes on in the next part
  kFileEnded,    // the part file ended without a terminator; the set goes on
  kEndLine,      // "end": the set is complete
  kEmptyLine,    // taken for a truncated part; the set is closed
  kWriteFailed,  // the output could not be written; the caller reports it
};

/// Reads the data lines of an open part file (after its header) and appends
/// their bytes to `out` until "end" or an empty line (both close the set;
/// an empty line also writes "Unexpected end of file ", unfinished), a line
/// starting with "include" (which goes to `*include` when given), or the
/// end of the file. A failed read ends the file.
DecodeResult DODECODE(platform::Host& host, TextFile& part, OutputFile& out,
                      FullLines way, std::string* include = nullptr);

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_LINE_DECODER_H_
