/*
 * Both overloads end in the one-line form, which writes the diagnostic and sets a flag nothing
 * here clears.
 */
#include "common/outcome.h"

namespace kivra::common {

void Outcome::HostFailed(platform::Host& host, const std::string& what,
                         const platform::HostError& error) {
  HostFailed(host, what + ": " + error.text);
}

void Outcome::HostFailed(platform::Host& host, const std::string& line) {
  host.Diag(line);
  host_failed = true;
}

}  // namespace kivra::common
