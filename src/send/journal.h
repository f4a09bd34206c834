// The list of a file's staged messages, written before the first of them is
// given its number: a call killed among the renames leaves it, and the next
// call finishes the file from it (or takes it back) instead of leaving part
// of it sent. Pure functions over the list's text.
#ifndef KIVRA_SEND_JOURNAL_H_
#define KIVRA_SEND_JOURNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace kivra::send {

/// The lists' names in the netmail directory start so; the call's process
/// id and a number follow.
constexpr std::string_view kJournalPrefix = ".kivra_send_journal-";

/// One message under its temporary name, as it was when it was staged.
struct StagedMessage {
  std::string temp;  // the temporary name in the netmail directory
  std::string part;  // the part name it carries
  platform::FileId id;
  std::uint64_t hash = 0;  // of its bytes (id.size of them)
};

/// A set listed after the first, sent together with it.
struct LaterSet {
  std::string name;   // the name it is sent under
  std::size_t first;  // the index of its first message in the list
};

/// The most sets one list holds: the volumes of a file whose messages are
/// named together, so that a call killed among them leaves all to finish.
constexpr std::size_t kMaxListedSets = 8;

struct Journal {
  std::string name;  // the name the (first) set is sent under
  std::vector<StagedMessage> messages;
  bool taking_back = false;     // the file is being taken back, not finished
  std::vector<LaterSet> later = {};  // the sets after the first, in order
};

/// The names of the sets of `j`, in order.
std::vector<std::string> SetNames(const Journal& j);
/// The name of the set that the message `i` of `j` is of.
const std::string& SetOf(const Journal& j, std::size_t i);

/// The line added to a list when its file is to be taken back: from then
/// on a staged message that is gone was removed, not named.
constexpr std::string_view kTakeBackLine = "back\n";

/// The text of the list: a first line, the first set's name, a line for
/// each message, each later set's name before its messages, and a line
/// with their count (kTakeBackLine may follow).
std::string FormatJournal(const Journal& j);

/// The list in `text`; nullopt, with why in `*why`, for anything that is
/// not such a list whole: a temporary name that is not one of the program's
/// temporaries, a part name that a receiver would not take, a count that
/// does not match.
std::optional<Journal> ParseJournal(std::string_view text, std::string* why);

/// The temporary names that the text of a list names, whether or not it
/// is a list whole that can be trusted: what no cleanup may remove.
std::vector<std::string> NamedTemporaries(std::string_view text);

}  // namespace kivra::send

#endif  // KIVRA_SEND_JOURNAL_H_
