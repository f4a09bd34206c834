// Reading the entries of a directory.
#ifndef KIVRA_PLATFORM_DIRECTORY_H_
#define KIVRA_PLATFORM_DIRECTORY_H_

#include <functional>
#include <string_view>

namespace kivra::platform {

/// Calls `visit` with the name and d_type of each entry of the open
/// directory `dirfd` ("." and ".." left out), from its start, holding none
/// of them; the descriptor stays open. False, with errno set, when it cannot
/// be read.
bool ForEachEntry(int dirfd,
                  const std::function<void(std::string_view name,
                                           unsigned char type)>& visit);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_DIRECTORY_H_
