// kivra-setup: writes and shows the setup record that kivra and kivra-send
// read, for a station without Front Door.
#include <string>
#include <vector>

#include "platform/setup_host.h"
#include "setup/setup_tool.h"

int main(int argc, char** argv) {
  // No break handler: a break ends the program at once, and a setup file
  // is only ever put in place whole, by a rename.
  std::vector<std::string> args(argv, argv + argc);
  kivra::platform::SetupHost host;
  return kivra::setup::Run(host, args);
}
