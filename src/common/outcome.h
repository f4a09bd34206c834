// What a run has met that its exit status must tell.
#ifndef KIVRA_COMMON_OUTCOME_H_
#define KIVRA_COMMON_OUTCOME_H_

#include <string>

#include "platform/host.h"

namespace kivra::common {

/// Set by whoever reports, on standard error, that the host refused
/// something the run needed; the run then ends with exit status 1. Faulty
/// mail does not set it.
struct Outcome {
  bool host_failed = false;

  /// The one way a host failure is told: "kivra: " + `what` + ": " + the
  /// host's reason on standard error, and the run fails.
  void HostFailed(platform::Host& host, const std::string& what,
                  const platform::HostError& error);
  /// The same, for a line that says why itself.
  void HostFailed(platform::Host& host, const std::string& line);
};

}  // namespace kivra::common

#endif  // KIVRA_COMMON_OUTCOME_H_
