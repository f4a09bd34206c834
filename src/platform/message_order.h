// The order in which a DOS directory gives back netmail messages.
#ifndef KIVRA_PLATFORM_MESSAGE_ORDER_H_
#define KIVRA_PLATFORM_MESSAGE_ORDER_H_

#include <string>
#include <string_view>
#include <vector>

namespace kivra::platform {

/// True for a name the message search yields: not hidden (no leading
/// '.'), longer than `suffix` and ending in it ignoring case.
bool IsSearchedName(std::string_view name, std::string_view suffix);

/// Sorts names that end in a suffix of `suffix_size` characters into the
/// order they were written: all-digit stems first, ascending by number
/// (2.MSG before 10.MSG; equal numbers by byte order), then the rest by
/// byte value.
void SortMessageNames(std::vector<std::string>* names, std::size_t suffix_size);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_MESSAGE_ORDER_H_
