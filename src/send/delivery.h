// Putting the messages of a file into the netmail directory whole: written
// and flushed under temporary names, listed, then given their numbers; and
// finishing (or taking back) a file that a call broken off among the
// numbers left half sent.
#ifndef KIVRA_SEND_DELIVERY_H_
#define KIVRA_SEND_DELIVERY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "send/encoder.h"
#include "send/outbox.h"

namespace kivra::send {

/// A DOS message name has at most eight digits.
constexpr std::uint64_t kLastNumber = 99999999;

/// The number after the highest of the netmail directory: tossers keep
/// their high-water mark in 1.msg and never export it, so the numbers of an
/// empty area start at 2.
std::uint64_t FirstNumber(std::uint64_t highest);

/// The name of message number `number`: tossers on this system name
/// messages in lower case, and export no other.
std::string MessageName(std::uint64_t number);

/// The console line of a message written: "PATH  PART  N bytes".
void Report(Outbox& box, const std::string& dos_path, const std::string& part,
            std::uint64_t size);

/// Makes message `k` (from 0) of a set into `*m`; false, with the line
/// for standard error in `*problem`, when it cannot be made.
using MakeMessage =
    std::function<bool(std::size_t k, Message* m, std::string* problem)>;

/// A message that has its number.
struct Sent {
  std::string name;  // in the directory
  StagedMessage entry;
};

/// One set of a file's messages: its name and how many `make` makes.
struct SetToSend {
  std::string name;
  std::size_t count = 0;
  MakeMessage make;
};

/// Writes the messages of `sets` (at most kMaxListedSets), one at a time,
/// for the file `shown` into `dir` under the numbers from *next on, and
/// adds them to `*sent`. All are written and flushed under temporary names
/// first, with one list of them all, then listed, then named, so that no
/// tosser meets half a message and a call killed among the names leaves a
/// list the next call finishes every one of the sets from. False when the
/// sets were not sent: the reason is on standard error, and nothing of them
/// is left.
bool Deliver(Outbox& box, const std::string& dir, const std::string& shown,
             const std::vector<SetToSend>& sets, std::uint64_t* next,
             std::vector<Sent>* sent);

/// Takes back messages that Deliver gave their numbers (the earlier
/// volumes of a file that is not sent whole), each while it is still as it
/// was written.
void TakeBackSent(Outbox& box, const std::string& dir,
                  const std::vector<Sent>& sent);

/// Finishes each file that a call which is gone left half named in `dir`:
/// its staged messages get the numbers from *next on, each with its console
/// line. A file one of whose staged messages was changed or cannot be named
/// is taken back instead: its messages are removed while they are as they
/// were staged. Each file gets a line on standard error. False when another
/// call holds a list now: it may be finishing a file of a dead call, whose
/// staged messages are then no leftovers to remove; false too when a list
/// was refused (not trusted, or not a list whole), which is left as it is
/// with its staged messages. A list one of whose staged messages cannot be
/// opened or read is left too, with a line on standard error, and `*kept`
/// set: what that message holds is not known, so its file can be neither
/// finished nor taken back.
bool FinishLeft(Outbox& box, const std::string& dir, std::uint64_t* next,
                bool* kept);

}  // namespace kivra::send

#endif  // KIVRA_SEND_DELIVERY_H_
