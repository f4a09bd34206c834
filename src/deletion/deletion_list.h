// The list of deletions: what a run of /K is about to delete, kept beside
// the messages so that a run killed among the deletions of a file does not
// leave its later parts behind for ever.
//
// The list names each message, the name it is held under, and a hash of
// its whole contents as read. It ends with a line that gives the number of
// its entries, so that a list cut short is never taken as whole.
#ifndef KIVRA_DELETION_DELETION_LIST_H_
#define KIVRA_DELETION_DELETION_LIST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace kivra::deletion {

/// The list, in the netmail directory, and the name it is written under.
constexpr std::string_view kListName = ".kivra-deleting";
constexpr std::string_view kNewListName = ".kivra-deleting.new";

/// No list holds more entries, nor more bytes for each entry on average;
/// a larger file is not one of ours.
constexpr std::size_t kMostEntries = 30000;
constexpr std::size_t kMostBytesPerEntry = 400;
/// A run lists at most this many deletions at a time, a whole file's
/// messages at least.
constexpr std::size_t kBatchSize = 1000;

struct ListedMessage {
  std::string name;  // as the netmail directory holds it
  std::string held;  // the name it is held under
  /// Set aside in the netmail directory (kAsidePrefix + held) instead of
  /// held in the holding directory, and unlinked there.
  bool aside = false;
  std::uint64_t hash = 0;  // of its whole contents as read
};

/// The bytes of a list of `entries`.
std::string FormatList(const std::vector<ListedMessage>& entries);
/// The bytes one entry takes in a list.
std::size_t EntrySize(const ListedMessage& entry);

/// The entries of a list's bytes; nullopt, with `why`, when they are no
/// whole list: without its count line at the end, with a count that does
/// not match, or with more than kMostEntries entries.
std::optional<std::vector<ListedMessage>> ParseList(std::string_view bytes,
                                                    std::string* why);

/// Why a list's size does not fit the count its last line gives; empty
/// when it fits.
std::string TooLarge(std::uint64_t size, std::size_t count);

}  // namespace kivra::deletion

#endif  // KIVRA_DELETION_DELETION_LIST_H_
