// kivra-send: sends files as transfer messages into the netmail directory of
// a Front Door station.
#include <string>
#include <vector>

#include "common/host_options.h"
#include "platform/break_flag.h"
#include "platform/sender_host.h"
#include "send/send.h"

int main(int argc, char** argv) {
  std::string reason;
  bool breaks = kivra::platform::InstallSignalHandlers(&reason);
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::SenderHost host(kivra::common::HostOptions());
  if (!breaks) host.Diag("cannot install the break handler: " + reason);
  return kivra::send::Run(host, args);
}
