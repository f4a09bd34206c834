// kivra-setup: writes and shows the setup record that kivra and kivra-send
// read, for a station without Front Door.
#include <string>
#include <vector>

#include "common/host_options.h"
#include "platform/break_flag.h"
#include "platform/setup_host.h"
#include "setup/setup_tool.h"

int main(int argc, char** argv) {
  // No break handler: a break ends the program at once, and a setup file
  // is only ever put in place whole, by a rename. A full disk or a console
  // whose reader has gone is a failure to report, not an end.
  std::string reason;
  bool ignored = kivra::platform::IgnoreWriteSignals(&reason);
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::SetupHost host(kivra::common::HostOptions());
  if (!ignored) host.Diag("cannot ignore SIGPIPE and SIGXFSZ: " + reason);
  return kivra::setup::Run(host, args);
}
