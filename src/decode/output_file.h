// The set's output file: written under a temporary name in the inbound
// directory, and given its own name when the set ends.
#ifndef KIVRA_DECODE_OUTPUT_FILE_H_
#define KIVRA_DECODE_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host.h"

namespace kivra::decode {

/// Decoded bytes collect here and go to the file in large writes; Flush is
/// called before anything else the user can see. No other program ever
/// sees a half-written file under an output name.
class OutputFile {
 public:
  explicit OutputFile(platform::Host& host) : host_(host) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Creates the file that will be published as `name`; false when it
  /// cannot be, with the reason in failure().
  bool Create(const std::string& name);
  /// Writes into the open file `file` of another from byte `offset` on:
  /// one volume of a file sent as volumes, in its place in the whole.
  /// Complete then only writes what has collected, and Abandon publishes
  /// nothing; the whole's owner closes and publishes the file.
  void Place(platform::File file, std::uint64_t offset);
  bool placed() const { return placed_; }
  bool is_open() const { return pending_.has_value(); }
  /// Room for up to kRoomMax bytes at the end of what has collected, for
  /// the caller to decode into and then count with Added. nullptr when no
  /// file is open or once a write has failed; nothing more is written then.
  unsigned char* Room();
  /// Counts `size` bytes (at most kRoomMax) put into the room Room gave
  /// last, and writes what has collected once it is a large write; false
  /// when there was no room or that write failed.
  bool Added(std::size_t size);
  static constexpr std::size_t kRoomMax = 64;
  /// Writes what has collected; false when the write failed or was short.
  bool Flush();
  /// The set reached its end: flushes, with `sync` puts the file on stable
  /// storage, closes, and publishes it under its name. False when any of
  /// that failed; the file is then published as far as it was written
  /// (`keep`), or removed.
  bool Complete(bool sync, bool keep);
  /// The set ends unfinished: what was decoded is written, and the file is
  /// published as far as it was written (`keep`) or removed. False when
  /// publishing failed.
  bool Abandon(bool keep);
  /// The bytes counted by Added since Create.
  std::uint64_t appended() const { return appended_; }
  /// Starts the CRC-32 of the bytes added from now on, for a part whose
  /// sender said what its bytes are; `on` false stops it.
  void StartCrc(bool on);
  /// The CRC-32 of the bytes added since StartCrc, which starts again.
  std::uint32_t TakeCrc();
  /// The host's reason for the last failure.
  const std::string& failure() const { return failure_; }

 private:
  /// A file begins: nothing written, nothing failed.
  void Begin();
  bool Fail();
  bool CloseFile();
  bool Unplace();

  platform::Host& host_;
  std::optional<platform::Pending> pending_;
  std::string name_;
  // Bytes collected, up to a large write; made at the first Create.
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  std::string failure_;
  platform::HostError error_;  // of the call in hand
  std::uint64_t appended_ = 0;
  // Into another's file, from place_ on; written_ bytes there so far.
  bool placed_ = false;
  std::uint64_t place_ = 0;
  std::uint64_t written_ = 0;
  // The CRC-32 of the part in hand, of the bytes before crc_from_ in the
  // buffer; those from there are taken in before they are written.
  bool crc_on_ = false;
  std::uint32_t crc_ = 0;
  std::size_t crc_from_ = 0;
  void TakeInCrc();
};

}  // namespace kivra::decode

#endif  // KIVRA_DECODE_OUTPUT_FILE_H_
