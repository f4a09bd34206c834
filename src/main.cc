// kivra: rebuilds the files sent in transfer messages from the netmail of a
// Front Door station.
#include <string>
#include <vector>

#include "common/host_options.h"
#include "platform/break_flag.h"
#include "platform/host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  std::string reason;
  bool breaks = kivra::platform::InstallSignalHandlers(&reason);
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::Host host(kivra::common::HostOptions());
  if (!breaks) host.Diag("cannot install the break handler: " + reason);
  return kivra::run::Run(host, args);
}
