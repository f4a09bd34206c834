// One run of the program, from the banner to the exit code.
#ifndef KIVRA_RUN_RUN_H_
#define KIVRA_RUN_RUN_H_

#include <string>
#include <vector>

#include "platform/host.h"

namespace kivra::run {

/// Runs the whole sequence with `args` as the command line (args[0] is the
/// program) and returns the exit code: 0 for every run that ends by itself,
/// 2 for a refused long option, 255 after a user break.
int Run(platform::Host& host, const std::vector<std::string>& args);

}  // namespace kivra::run

#endif  // KIVRA_RUN_RUN_H_
