// kivra-send: sends files as transfer messages into the netmail directory of
// a Front Door station.
#include <string>
#include <vector>

#include "platform/sender_host.h"
#include "send/send.h"

int main(int argc, char** argv) {
  kivra::platform::InstallSignalHandlers();
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::SenderHost host;
  return kivra::send::Run(host, args);
}
