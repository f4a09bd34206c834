// The sending program's one door to the host: the console, the setup, the
// files to send, and the netmail directory it writes messages into. Every
// host call of the program is made here; the rest of it is pure.
#ifndef KIVRA_SEND_OUTBOX_H_
#define KIVRA_SEND_OUTBOX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sender_host.h"
#include "run/setup.h"
#include "send/encoder.h"

namespace kivra::send {

/// Input files are counted up to a little beyond this size.
constexpr std::uint64_t kCountedMax = std::uint64_t{1} << 30;

class Outbox {
 public:
  explicit Outbox(platform::SenderHost& host) : host_(host) {}

  /// Writes program text to the console.
  void Say(std::string_view text);
  /// Writes a name from outside to the console, control bytes as '?'.
  void SayName(std::string_view name);
  /// One line "kivra-send: " + text on standard error, control bytes as '?'.
  void Complain(std::string_view text);
  /// Ends the console; called once at the end.
  void Finish();

  /// Reads the setup as the receiver does (FD, drive mapping and inference).
  /// A setup that cannot be read has its line on standard error and leaves
  /// `setup` empty.
  void ReadSetup(run::Setup* setup);

  /// The time now, as the messages carry it, and its seconds since 1970.
  Stamp Now(std::int64_t* epoch);

  /// Reads the file at `path` (a host path): its bytes, up to `keep` of
  /// them, into `*bytes`, and its size into `*size` (counted to a little
  /// beyond kCountedMax). False with the reason; a path with '\' is refused.
  bool ReadInput(const std::string& path, std::uint64_t keep,
                 std::string* bytes, std::uint64_t* size, std::string* reason);

  /// The highest number among the *.MSG names of `dir` (names of any case,
  /// all-digit stems only); 0 when there is none. nullopt with the reason
  /// when the directory cannot be read.
  std::optional<std::uint64_t> HighestNumber(const std::string& dir,
                                             std::string* reason);

  enum class Put { kWritten, kTaken, kFailed };
  /// Creates `path` where no entry of that name exists (ignoring case),
  /// writes `bytes`, flushes it to stable storage and closes it. kTaken when
  /// the name exists; kFailed with the reason when it cannot be written, and
  /// then nothing is left under that name.
  Put PutMessage(const std::string& path, std::string_view bytes,
                 std::string* reason);
  /// Removes a message written by PutMessage. False with the reason.
  bool Remove(const std::string& path, std::string* reason);
  /// Flushes the entries of `dir` to stable storage. False with the reason.
  bool SyncDir(const std::string& dir, std::string* reason);

  /// The host path of a DOS-form path, for messages.
  std::string HostPath(const std::string& dos_path);

 private:
  platform::SenderHost& host_;
};

}  // namespace kivra::send

#endif  // KIVRA_SEND_OUTBOX_H_
