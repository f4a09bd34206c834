// Reading the setup program's command line.
#ifndef KIVRA_SETUP_COMMAND_LINE_H_
#define KIVRA_SETUP_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/setup.h"

namespace kivra::setup {

enum class Command { kNone, kShow, kNew, kHelp, kVersion };

struct Request {
  Command command = Command::kNone;
  std::optional<std::string> file;  // FILE; the setup kivra reads when unset
  // new:
  std::vector<format::Address> aka;  // --address, then each --aka
  std::string sysop;
  std::string netmail, inbound, system;
  bool force = false;
  std::string error;  // a usage error; the rest is unset then
};

/// "zone:net/node" or "zone:net/node.point", decimal numbers from 0 to
/// 65535 without sign or leading blanks, zone not 0, and not net 0 node 0
/// (kivra does not take that for an address of this system). nullopt for
/// anything else.
std::optional<format::Address> ParseAddress(std::string_view text);

/// Why a path cannot go into the setup ("" when it can): empty, longer than
/// the 60 characters kivra reads, holding a control byte, or neither an
/// absolute host path nor a DOS path with a drive.
std::string PathProblem(const std::string& path);

/// Why a name cannot be the operator's ("" when it can): empty, longer than
/// the 35 characters kivra reads, or holding a control byte.
std::string SysopNameProblem(const std::string& name);

/// Reads args[1...]: "show [FILE]", "new OPTIONS [FILE]", --help or -h,
/// --version. The options of new: --address ADDR, --aka ADDR (up to 10),
/// --sysop NAME, --netmail DIR, --inbound DIR, --system DIR, --force; each
/// that takes a value may also be written --option=VALUE.
Request ParseArgs(const std::vector<std::string>& args);

}  // namespace kivra::setup

#endif  // KIVRA_SETUP_COMMAND_LINE_H_
