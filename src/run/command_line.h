// Reading the command line.
#ifndef KIVRA_RUN_COMMAND_LINE_H_
#define KIVRA_RUN_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "run/switches.h"

namespace kivra::run {

struct CommandLine {
  Switches switches;
  bool help = false;     // "/?", "--help" or "-h"
  bool version = false;  // "--version"
  std::string refused;   // a long option other than those, when given
};

/// Reads arguments 1 to 3 (args[0] is the program); later ones are ignored.
/// They are upper-cased and joined, '-' becomes '/', and the switches are
/// looked for anywhere in the result, so "-k", "/K /C" and "/k/c" count.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace kivra::run

#endif  // KIVRA_RUN_COMMAND_LINE_H_
