// One run of the program, from the banner to the exit code.
#ifndef KIVRA_RUN_RUN_H_
#define KIVRA_RUN_RUN_H_

#include <string>
#include <vector>

#include "platform/host.h"

namespace kivra::run {

/// The exit statuses.
constexpr int kExitOk = 0;       // also when only the mail was faulty
constexpr int kExitFailure = 1;  // the host refused something; an early stop
constexpr int kExitUsage = 2;    // a refused argument
constexpr int kExitLocked = 75;  // another run held the netmail directory
constexpr int kExitBreak = 255;  // the user broke the run off

/// Runs the whole sequence with `args` as the command line (args[0] is the
/// program) and returns the exit status.
int Run(platform::Host& host, const std::vector<std::string>& args);

}  // namespace kivra::run

#endif  // KIVRA_RUN_RUN_H_
