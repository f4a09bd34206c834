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
#include "run/setup_reader.h"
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
  /// Ends the console; false, with the reason, when it could not be
  /// written at some point.
  bool Finish(std::string* reason);

  /// Reads the setup as the receiver does (FD, drive mapping and
  /// inference); reports nothing.
  run::SetupRead ReadSetup(run::Setup* setup);
  /// The host path of the setup file, and whether FD is set at all.
  std::string SetupPath();
  bool FdIsSet();

  /// The time now, as the messages carry it, and its seconds since 1970.
  platform::LocalTime Now();

  /// Reads the file at `path` (a host path): its bytes, up to `keep` of
  /// them, into `*bytes`, and its size into `*size`. A file without a size
  /// (a device) is counted up to a little beyond kCountedMax; `*more` tells
  /// that it held more. False with the reason; a path with '\' is refused.
  bool ReadInput(const std::string& path, std::uint64_t keep,
                 std::string* bytes, std::uint64_t* size, bool* more,
                 std::string* reason);

  /// The highest number among the *.MSG names of `dir` (names of any case,
  /// all-digit stems only); 0 when there is none. nullopt with the reason
  /// when the directory cannot be read.
  std::optional<std::uint64_t> HighestNumber(const std::string& dir,
                                             std::string* reason);
  /// Removes what killed runs left half-written in `dir`.
  void RemoveLeftovers(const std::string& dir);

  /// Writes a message under a temporary name in `dir`, flushed to stable
  /// storage and closed; nullopt with the reason when it cannot, and then
  /// nothing of it is left.
  std::optional<platform::Pending> Stage(const std::string& dir,
                                         std::string_view bytes,
                                         std::string* reason);
  enum class Put { kWritten, kTaken, kFailed };
  /// Gives a staged message the name `path`, never replacing a file:
  /// kTaken when any entry of that name exists (ignoring case), kFailed
  /// with the reason; the staged message stays staged then.
  Put Publish(const platform::Pending& staged, const std::string& path,
              std::string* reason);
  /// Removes a staged message.
  void Discard(const platform::Pending& staged);
  /// Removes the published message `name` of `dir` again, while it is the
  /// file this run wrote. False with the reason.
  bool Remove(const std::string& dir, const std::string& name,
              std::string* reason);
  /// Flushes the entries of `dir` to stable storage. False with the reason.
  bool SyncDir(const std::string& dir, std::string* reason);

  /// The host path of a DOS-form path, for messages.
  std::string HostPath(const std::string& dos_path);

 private:
  platform::SenderHost& host_;
};

}  // namespace kivra::send

#endif  // KIVRA_SEND_OUTBOX_H_
