// The sending program's one door to the host: the console, the setup, the
// files to send, and the netmail directory it writes messages into. Every
// host call of the program is made here; the rest of it is pure.
#ifndef KIVRA_SEND_OUTBOX_H_
#define KIVRA_SEND_OUTBOX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/setup.h"
#include "common/setup_reader.h"
#include "platform/sender_host.h"
#include "send/encoder.h"
#include "send/journal.h"
#include "send/staged_list.h"

namespace kivra::send {

/// A file being sent, open for reading in blocks.
struct Input {
  platform::File file = platform::kNoFile;
  std::uint64_t size = 0;  // as the file system gives it
};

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
  common::SetupRead ReadSetup(common::Setup* setup);
  /// The host path of the setup file, and whether FD is set at all.
  std::string SetupPath();
  bool FdIsSet();

  /// The time now, as the messages carry it, and its seconds since 1970.
  platform::LocalTime Now();

  /// Opens the file at `path` (a host path) for reading. nullopt with the
  /// reason; a path with '\' is refused.
  std::optional<Input> OpenInput(const std::string& path, std::string* reason);
  /// Reads the next bytes of `in` into `data`, `size` of them unless the
  /// file ends first, and returns how many. nullopt with the reason.
  std::optional<std::size_t> ReadBlock(const Input& in, char* data,
                                       std::size_t size, std::string* reason);
  void CloseInput(const Input& in);

  /// A number from the system's random source. nullopt with the reason.
  std::optional<std::uint64_t> Random(std::string* reason);

  /// The highest number among the *.MSG names of `dir` (names of any case,
  /// all-digit stems only); 0 when there is none. nullopt with the reason
  /// when the directory cannot be read.
  std::optional<std::uint64_t> HighestNumber(const std::string& dir,
                                             std::string* reason);
  /// Removes what killed runs left half-written in `dir`: temporaries that
  /// no call holds and that no list of staged messages names. Where a list
  /// cannot be read, nothing is removed.
  void RemoveLeftovers(const std::string& dir);

  /// Takes `count` codes for part names from the counter of `dir` and
  /// returns the first; with `count` 0 only reads it. A station without a
  /// counter starts at a code drawn at random, so that the first sends of
  /// two stations do not share part names. nullopt with what failed and
  /// why ("cannot write PATH: REASON").
  std::optional<std::uint64_t> TakeCodes(const std::string& dir,
                                         std::uint64_t count,
                                         std::string* reason);

  /// Writes a message under a temporary name in `dir` with one write,
  /// starts its flush and tells in `*id` what the file is then; the file
  /// stays open. nullopt with the reason when it cannot, and then nothing
  /// of it is left.
  std::optional<platform::Pending> Stage(const std::string& dir,
                                         std::string_view bytes,
                                         platform::FileId* id,
                                         std::string* reason);
  /// Waits until a staged file is on stable storage. False with the reason.
  bool Settle(const platform::Pending& staged, std::string* reason);
  /// A staged message that a call which is gone left in `dir`, held by this
  /// call, while it is still the message `m`: the file staged, or one with
  /// its very bytes (a disk put back from a copy has other inodes). nullopt
  /// and `*gone` true when no entry has its temporary name, nullopt and
  /// `*gone` false when it is another file; nullopt with the line for
  /// standard error in `*trouble` when it could not be opened or read, so
  /// that whether it is the message is not known.
  std::optional<platform::Pending> Reopen(const std::string& dir,
                                          const StagedMessage& m, bool* gone,
                                          std::string* trouble);
  enum class Put { kWritten, kTaken, kFailed };
  /// Gives a staged message the name `path` beside its temporary one,
  /// never replacing a file: kTaken when any entry of that name exists
  /// (ignoring case), kFailed with the reason.
  Put Publish(const platform::Pending& staged, const std::string& path,
              std::string* reason);
  /// Closes a staged message, named or not.
  void Close(const platform::Pending& staged);
  /// Closes a staged message and removes its temporary name.
  void Discard(const platform::Pending& staged);
  enum class Removal { kRemoved, kGone, kReplaced, kFailed };
  /// The directory `dir`, opened for removals (by a search of it, once for
  /// all the messages of a file); nullopt with the reason. EndRemovals
  /// lets it go.
  std::optional<platform::Dir> StartRemovals(const std::string& dir,
                                             std::string* reason);
  void EndRemovals(platform::Dir dir) { host_.EndSearch(dir); }
  /// Removes the message `name` of the directory `dir` that StartRemovals
  /// opened, only while it is the message `m` (the file staged, or one with
  /// its very bytes): a message that a tosser took (kGone) and another that
  /// it wrote under the number or changed (kReplaced) are left alone.
  /// kFailed with the reason.
  Removal Remove(platform::Dir dir, const std::string& name,
                 const StagedMessage& m, std::string* reason);
  /// Removes each message that a call killed while it took a file back
  /// left moved aside in `dir` and that is one of the messages `ms`, as it
  /// was written; any other file under such a name is left.
  void RemoveAside(const std::string& dir,
                   const std::vector<StagedMessage>& ms);
  /// The names of the messages of `dir` that are the messages `ms`, in
  /// their order; empty for those that are not there.
  std::vector<std::string> NamesOf(const std::string& dir,
                                   const std::vector<StagedMessage>& ms);
  /// Flushes the entries of `dir` to stable storage. False with the reason.
  bool SyncDir(const std::string& dir, std::string* reason);

  /// The list of a file's staged messages, written into `dir` under a
  /// temporary name, its flush started. nullopt with the reason, and then
  /// nothing of it is left; Discard removes one that is not named.
  std::optional<platform::Pending> StageJournal(const std::string& dir,
                                                const std::string& text,
                                                std::string* reason);
  /// A staged list, on stable storage and under its name, held while this
  /// call lives. nullopt with the reason, and then nothing of it is left.
  std::optional<HeldFile> NameJournal(const std::string& dir,
                                      const platform::Pending& staged,
                                      std::string* reason);
  /// Marks a held list: its file is taken back. False with the reason.
  bool MarkTakingBack(const HeldFile& journal, std::string* reason);
  /// Removes a held list. False with the reason.
  bool RemoveJournal(const std::string& dir, const HeldFile& journal,
                     std::string* reason);
  /// Lets a held list go as it is.
  void Release(const HeldFile& journal);
  /// The lists that calls which are gone left in `dir`, held now; each one
  /// that cannot be trusted gets "ignoring PATH: WHY" on standard error.
  /// `*busy` tells whether another call holds a list now, `*refused`
  /// whether one was not trusted.
  std::vector<LeftFile> LeftJournals(const std::string& dir, bool* busy,
                                     bool* refused);

  /// The host path of a DOS-form path, for messages.
  std::string HostPath(const std::string& dos_path);
  /// How many files this call may hold open at once.
  std::uint64_t OpenFileLimit();

 private:
  /// The text of a list of staged messages, read whatever its owner and
  /// mode; nullopt when it cannot be read whole.
  std::optional<std::string> ReadList(const std::string& dos_path);
  /// Whether the open file `o` is the message `m`; false with `*error`
  /// set, where one is given, when its bytes could not be read.
  bool IsMessage(const platform::Opened& o, const StagedMessage& m,
                 platform::HostError* error = nullptr);

  platform::SenderHost& host_;
};

}  // namespace kivra::send

#endif  // KIVRA_SEND_OUTBOX_H_
