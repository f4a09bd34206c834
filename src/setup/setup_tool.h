// kivra-setup: writes the setup record of a station without Front Door and
// shows what kivra reads from a setup.
#ifndef KIVRA_SETUP_SETUP_TOOL_H_
#define KIVRA_SETUP_SETUP_TOOL_H_

#include <string>
#include <vector>

#include "platform/setup_host.h"

namespace kivra::setup {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the host refused; a needed directory is
                                 // missing; the setup cannot be read
constexpr int kExitUsage = 2;    // a refused argument, an existing FILE

/// Runs the program with `args` (args[0] is its name); returns the exit
/// status.
int Run(platform::SetupHost& host, const std::vector<std::string>& args);

}  // namespace kivra::setup

#endif  // KIVRA_SETUP_SETUP_TOOL_H_
