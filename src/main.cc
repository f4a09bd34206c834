// kivra: rebuilds the files sent in transfer messages from the netmail of a
// Front Door station.
#include <string>
#include <vector>

#include "platform/posix_host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  kivra::platform::InstallSignalHandlers();
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::PosixHost host;
  return kivra::run::Run(host, args);
}
