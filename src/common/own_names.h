// The names the programs give the files they keep for themselves, beside
// the mail and the files they rebuild.
#ifndef KIVRA_COMMON_OWN_NAMES_H_
#define KIVRA_COMMON_OWN_NAMES_H_

#include <string_view>

#include "platform/posix_host.h"

namespace kivra::run {

/// A file being written, until it is given its name: ".kivra-PID-N".
constexpr std::string_view kTemporaryPrefix = ".kivra-";
/// A message moved aside while it is deleted: ".kivra-gone-" + its name.
constexpr std::string_view kAsidePrefix = ".kivra-gone-";

/// Options for the host of a program, with the names above.
inline platform::PosixHostOptions HostOptions() {
  platform::PosixHostOptions o;
  o.names.temporary = std::string(kTemporaryPrefix);
  o.names.aside = std::string(kAsidePrefix);
  return o;
}

}  // namespace kivra::run

#endif  // KIVRA_COMMON_OWN_NAMES_H_
