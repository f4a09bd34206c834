// The names the programs give the files they keep for themselves, beside
// the mail and the files they rebuild.
#ifndef KIVRA_COMMON_OWN_NAMES_H_
#define KIVRA_COMMON_OWN_NAMES_H_

#include <string>
#include <string_view>

namespace kivra::platform {
class Host;
}  // namespace kivra::platform

namespace kivra::common {

/// A file being written, until it is given its name: ".kivra-PID-N".
constexpr std::string_view kTemporaryPrefix = ".kivra-";
/// A message moved aside while it is deleted: ".kivra-gone-" + its name.
constexpr std::string_view kAsidePrefix = ".kivra-gone-";
/// kivra's directory of temporaries, in the directory of the rebuilt files.
constexpr std::string_view kTemporariesDir = ".kivra-temp";

/// True for the names of temporaries: the prefix, digits, '-', digits. The
/// programs' other files (a list of deletions, a message moved aside, a
/// counter) are none.
bool IsTemporaryName(std::string_view name);

/// Removes the temporaries in `dos_dir`'s directory of temporaries that no
/// run holds: one whose lock can be taken is stale, whatever process id its
/// name holds (a container gives the same ids again). `dos_dir` itself is
/// not listed: it may hold any number of files.
void RemoveStaleTemporaries(platform::Host& host, const std::string& dos_dir);

}  // namespace kivra::common

#endif  // KIVRA_COMMON_OWN_NAMES_H_
