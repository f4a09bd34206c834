// The list of part files written during a run, kept in name order.
#ifndef KIVRA_EXTRACT_PART_LIST_H_
#define KIVRA_EXTRACT_PART_LIST_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kivra::extract {

constexpr std::size_t kMaxNames = 26;
constexpr std::string_view kTooManyFiles =
    "Too many files -- KIVRA limit is 26";

/// Who sent the text of a part file, as the scan of this run saw it.
struct PartOrigin {
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::string from;
  bool mixed = false;  // cut from two messages with different bytes or senders
};
/// By the part name in upper case: names equal ignoring case name one file.
using PartOrigins = std::map<std::string, PartOrigin>;

struct PartList {
  std::vector<std::string> NAMES;  // ascending byte order, never an empty name
  PartOrigins origins;             // with /K: who sent each of them
};

/// Inserts `name`, cut to 12 characters, in front of the first name not less
/// than it. Returns false, leaving the list as it is, when it already holds
/// 26 names: the run then ends with kTooManyFiles.
bool ADD_NAME(PartList& list, std::string_view name);

/// Removes every name that equals an earlier one ignoring case: such names
/// name one file, which is decoded once. The order is kept.
void RemoveRepeats(PartList& list);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PART_LIST_H_
