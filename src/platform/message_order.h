// The order in which a DOS directory gives back netmail messages.
#ifndef KIVRA_PLATFORM_MESSAGE_ORDER_H_
#define KIVRA_PLATFORM_MESSAGE_ORDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_types.h"

namespace kivra::platform {

/// True for a name the message search yields: not hidden (no leading
/// '.'), longer than `suffix` and ending in it ignoring case.
bool IsSearchedName(std::string_view name, std::string_view suffix);

/// The number of a message name whose part before its suffix of
/// `suffix_size` characters is all digits ("12.MSG" is 12); nullopt for any
/// other name, and for a number of more than 19 digits.
std::optional<std::uint64_t> MessageNumber(std::string_view name,
                                           std::size_t suffix_size);

/// Sorts names that end in a suffix of `suffix_size` characters into the
/// order they were written: all-digit stems first, ascending by number
/// (2.MSG before 10.MSG; equal numbers by byte order), then the rest by
/// byte value.
void SortMessageNames(std::vector<std::string>* names, std::size_t suffix_size);

/// The names of a message search, kept compactly while the directory is
/// read and sorted: a name that is a number without leading zeros and a
/// suffix of up to 4 characters (netmail's "2.MSG") is kept as the number
/// and the suffix's spelling, 8 bytes; any other name as text.
class MessageNames {
 public:
  /// Every name added ends in a suffix of `suffix_size` characters.
  explicit MessageNames(std::size_t suffix_size) : suffix_size_(suffix_size) {}
  void Add(std::string_view name);
  /// All names added, in the order of SortMessageNames; the list is left
  /// empty.
  std::vector<FoundFile> TakeInOrder();

 private:
  struct Numbered {
    std::uint32_t number;
    std::uint32_t suffix;  // its bytes, the first the most significant
  };
  std::string NameOf(const Numbered& n) const;

  std::size_t suffix_size_;
  std::vector<Numbered> numbered_;
  std::vector<std::string> others_;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_MESSAGE_ORDER_H_
