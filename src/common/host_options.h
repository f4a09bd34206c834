// The options a program's host is made with: the system's own services, with
// the names of the programs' own files.
#ifndef KIVRA_COMMON_HOST_OPTIONS_H_
#define KIVRA_COMMON_HOST_OPTIONS_H_

#include <string>

#include "common/own_names.h"
#include "platform/host.h"

namespace kivra::common {

/// Options for the host of a program, with the names of own_names.h.
inline platform::HostOptions HostOptions() {
  platform::HostOptions o;
  o.names.temporary = std::string(kTemporaryPrefix);
  o.names.aside = std::string(kAsidePrefix);
  o.names.temporaries = std::string(kTemporariesDir);
  return o;
}

}  // namespace kivra::common

#endif  // KIVRA_COMMON_HOST_OPTIONS_H_
