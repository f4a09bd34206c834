// The list of part files written during a run, kept in name order.
#ifndef KIVRA_EXTRACT_PART_LIST_H_
#define KIVRA_EXTRACT_PART_LIST_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "extract/content_hash.h"
#include "format/kivra_part_line.h"

namespace kivra::extract {

/// A part name in 13 bytes: its length, then its at most 12 characters.
/// A run lists every transfer message, however many come, so each name
/// takes no more than it needs and nothing on the heap.
class ListedName {
 public:
  ListedName(std::string_view name);  // cut to 12 characters
  ListedName(const std::string& name) : ListedName(std::string_view(name)) {}
  ListedName(const char* name) : ListedName(std::string_view(name)) {}

  std::string_view view() const {
    return {bytes_.data() + 1, static_cast<unsigned char>(bytes_[0])};
  }
  operator std::string() const { return std::string(view()); }
  bool operator==(const ListedName& o) const { return view() == o.view(); }
  bool operator<(const ListedName& o) const { return view() < o.view(); }

 private:
  std::array<char, 13> bytes_{};
};
static_assert(sizeof(ListedName) == 13);

/// The part names in ascending byte order. A name is added at the end and
/// the list put in order when next read: adding in any order costs
/// O(log n) a name, where an insert into its place moved every later name
/// (names arriving in descending order, or all the same, made the list
/// quadratic). Equal names are equal in every byte, so the order is that of
/// inserting each in front of the first name not less than it.
class NameList {
 public:
  using const_iterator = std::vector<ListedName>::const_iterator;

  void push_back(const ListedName& name) {
    if (!names_.empty() && name < names_.back()) sorted_ = false;
    names_.push_back(name);
  }
  void clear() {
    names_.clear();
    sorted_ = true;
  }
  bool empty() const { return names_.empty(); }
  std::size_t size() const { return names_.size(); }
  const_iterator begin() const { return Sorted().begin(); }
  const_iterator end() const { return Sorted().end(); }
  const ListedName& front() const { return Sorted().front(); }
  const ListedName& operator[](std::size_t i) const { return Sorted()[i]; }
  /// Keeps the names for which `drop` is false, in their order.
  template <typename Drop>
  void RemoveIf(Drop drop) {
    Sorted();
    names_.erase(std::remove_if(names_.begin(), names_.end(), drop),
                 names_.end());
  }

 private:
  const std::vector<ListedName>& Sorted() const {
    if (!sorted_) {
      std::sort(names_.begin(), names_.end());
      sorted_ = true;
    }
    return names_;
  }

  mutable std::vector<ListedName> names_;
  mutable bool sorted_ = true;
};

/// One message whose text was written in full into a part file, as the
/// scan of this run saw it.
struct PartCut {
  std::size_t at = 0;  // the message's place in the scan
  Digest cut;          // of the bytes written
  std::int16_t net = 0;
  std::int16_t node = 0;
  std::string from;
};
/// Every message cut in full under one part name, in the order of the scan.
struct PartOrigin {
  std::vector<PartCut> cuts;
};
/// By the part name in upper case: names equal ignoring case name one file.
using PartOrigins = std::map<std::string, PartOrigin>;

/// The messages a part file's text came from: by the part name in upper
/// case, the last message cut under it with the run of those of the same
/// bytes just before it. A run notes every transfer message here, so a
/// name takes 32 bytes and 4 of a sorted index (where a tree node took
/// 96); a new name goes into a short sorted index of the latest, merged
/// into the rest at 2048, so names in any order cost O(log n) each.
class CopiesByName {
 public:
  /// A message cut under `upper` whose bytes have the digest `cut`.
  void Note(std::string_view upper, const Digest& cut);
  /// How many messages the part file `upper` came from; 0 for a name
  /// never cut.
  std::uint32_t Count(std::string_view upper) const;
  bool count(std::string_view upper) const { return Count(upper) > 0; }

 private:
  struct Entry {
    std::uint64_t hash = 0;  // of the last message's bytes
    std::uint32_t size = 0;  // the number of them
    std::uint32_t count = 0;
    ListedName name{""};
  };
  // The place in `in` of the entry of `name`; -1 when there is none.
  std::ptrdiff_t Find(const std::vector<std::uint32_t>& in,
                      const ListedName& name) const;

  std::deque<Entry> entries_;          // as they came; a deque never moves them
  std::vector<std::uint32_t> names_;   // of entries_, in name order
  std::vector<std::uint32_t> latest_;  // the same, merged when long
};
/// The first message of this run's scan cut under a part name, for the
/// list of what is waiting.
struct PartSender {
  std::size_t order = 0;  // of the message among those cut, from 0
  std::string date;       // its header's date, as it stands
  std::string from;       // FROM
  std::uint16_t net = 0;  // of the origin
  std::uint16_t node = 0;
  /// N of its KIVRA-PART line: the parts of its set, where it says; 0 when
  /// no such line was read.
  int parts_sent = 0;
};

struct PartList {
  /// Ascending byte order, never an empty name. No bound but the messages:
  /// a fixed bound would stop every later run as well, since /K keeps what
  /// was not rebuilt.
  NameList NAMES;
  /// The names as strings, in order.
  std::vector<std::string> Names() const;
  PartOrigins origins;  // with /K: who sent each of them
  /// Filled only when `note_senders` is set: by the part name in upper
  /// case, the first message cut under it.
  bool note_senders = false;
  std::map<std::string, PartSender> senders;
  /// By the part name in upper case: how many messages, the last one cut
  /// under it and those before it of the same bytes, the part file's text
  /// came from.
  CopiesByName copies;
  /// By the part name in upper case: the KIVRA-PART line of the last
  /// message cut under it, where that message carried one.
  std::map<std::string, format::PartLine> lines;
};

/// Inserts `name`, cut to 12 characters, in front of the first name not less
/// than it (in O(log n), as the list keeps its order).
void ADD_NAME(PartList& list, std::string_view name);

/// Removes every name that equals an earlier one ignoring case: such names
/// name one file, which is decoded once. The order is kept.
void RemoveRepeats(PartList& list);

}  // namespace kivra::extract

#endif  // KIVRA_EXTRACT_PART_LIST_H_
