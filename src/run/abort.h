// The one early stop of a run that is not a user break.
#ifndef KIVRA_RUN_ABORT_H_
#define KIVRA_RUN_ABORT_H_

#include <string_view>

#include "platform/host.h"

namespace kivra::run {

/// Writes `message` as one line and ends the run with exit code 0.
[[noreturn]] void ABORT(platform::Host& host, std::string_view message);

}  // namespace kivra::run

#endif  // KIVRA_RUN_ABORT_H_
