// Turning the data lines of a part file into bytes of the output file.
#ifndef KIVRA_DECODE_LINE_DECODER_H_
#define KIVRA_DECODE_LINE_DECODER_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "decode/text_file.h"
#include "extract/transfer_format.h"
#include "platform/host.h"

namespace kivra::decode {

constexpr std::size_t kDataLineMax = 85;
constexpr std::string_view kUnexpectedEnd = "Unexpected end of file ";

/// Character values: c - 32 for '!' to '_', 62 for '~', 0 for the rest
/// (space and grave accent among them). Codes from 127 on read as 0 too.
struct Tables {
  std::array<unsigned char, extract::MAXCHAR> TRTBL{};
  std::array<unsigned char, 256>
      LENS{};  // bytes a line carries, by its first character
  std::array<unsigned char, 256>
      VALUE{};  // TRTBL for every byte, 0 from 127 on
};
const Tables& DecodingTables();

/// The set's output file. Decoded bytes collect here and go to the file in
/// large writes; Flush is called before anything else the user can see.
class Output {
 public:
  explicit Output(platform::Host& host) : host_(host) {}
  void Open(platform::File file) { file_ = file; }
  bool is_open() const { return file_ != platform::kNoFile; }
  /// False once a write has failed; nothing more is written then.
  bool Append(const unsigned char* data, std::size_t size);
  /// Writes what has collected; false when the write failed or was short.
  bool Flush();
  /// Flushes and closes; false when either failed.
  bool Close();

 private:
  platform::Host& host_;
  platform::File file_ = platform::kNoFile;
  std::string pending_;
  bool failed_ = false;
};

/// Decodes `len` bytes from the data line `s` into `out` (room for 58), the
/// characters beyond the line counting as spaces. Returns `len`.
std::size_t CODE(std::string_view s, std::size_t len, unsigned char* out);

enum class DecodeResult { kPartDone, kWriteFailed };

/// Reads the data lines of an open part file (after its header) and appends
/// their bytes to `out` until "end" or an empty line (both set *DONEALL;
/// an empty line also writes "Unexpected end of file ", unfinished), a line
/// starting with "include", or the end of the file. kWriteFailed when the
/// output could not be written; the caller reports it.
DecodeResult DODECODE(platform::Host& host, TextFile& part, Output& out,
                      bool* DONEALL);

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_LINE_DECODER_H_
