// Whether a file that an earlier run left behind (a list of deletions, a
// list of staged messages) may be trusted: whoever could have written it
// could otherwise name what the next run deletes or sends.
#ifndef KIVRA_PLATFORM_LEFT_FILE_H_
#define KIVRA_PLATFORM_LEFT_FILE_H_

#include <string>

#include "platform/file_types.h"

namespace kivra::platform {

/// Why a file found as `st` is not to be trusted as one this user's run
/// wrote: not a regular file, more than one link, another user's, or
/// writable by group or others. Empty when it may be. What it holds, and
/// how large it may be, is for the format it is read as.
std::string Distrust(const Stat& st);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_LEFT_FILE_H_
