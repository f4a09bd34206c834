// Reading the command line.
#ifndef KIVRA_RUN_COMMAND_LINE_H_
#define KIVRA_RUN_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "common/switches.h"

namespace kivra::run {

/// Why a "--" argument was refused.
enum class OptionFault {
  kNone,
  kUnknown,        // no option of this program
  kLogNeedsFile,   // "--log" without "=FILE", or with an empty FILE
  kKeepNeedsDays,  // "--keep-deleted" without "=DAYS" of 0 to 99999
};

constexpr int kKeepDeletedDefault = 7;
constexpr int kKeepDeletedMost = 99999;

struct CommandLine {
  common::Switches switches;
  bool help = false;       // "/?", "--help" or "-h"
  bool host_help = false;  // "--help" or "-h": this system's block as well
  bool version = false;    // "--version"
  bool quiet = false;      // "--quiet": nothing on standard output
  std::string log;         // "--log=FILE": FILE; empty when not given
  /// "--keep-deleted=DAYS": how many days the messages /K deletes are held.
  int keep_deleted_days = kKeepDeletedDefault;
  bool pending = false;            // "--pending": list what is waiting
  std::vector<std::string> words;  // the switch arguments, as given
  std::string unknown_option;      // the first "--" argument refused
  OptionFault option_fault = OptionFault::kNone;  // and why
  std::string unknown_argument;  // the first one not made of switches
  bool too_many = false;         // more than three switch arguments
  std::string fourth_argument;   // the fourth of them, then
  /// "--pending" with a switch argument, which it does not take.
  bool pending_with_switches = false;
  bool refused() const {
    return !unknown_option.empty() || !unknown_argument.empty() || too_many ||
           pending_with_switches;
  }
};

/// True for an argument made only of switches: '/' or '-' followed by K,
/// C, F or ? in either case, one or several in a row; the empty argument
/// too, which stands for nothing.
bool IsSwitchArgument(const std::string& arg);

/// Takes the long options out wherever they stand ("--version", "--help"
/// and "-h" in any case, "--dry-run", "--verbose", "--quiet",
/// "--log=FILE", "--keep-deleted=DAYS", "--pending"), refuses any other
/// "--" argument, "--log" and "--keep-deleted" without their values, any
/// argument not made of switches, a fourth switch argument and a switch
/// argument beside "--pending", and reads the switches from the first
/// three of the rest: upper-cased and joined, '-' turned into '/', and
/// looked for anywhere in the result. args[0] is the program.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace kivra::run

#endif  // KIVRA_RUN_COMMAND_LINE_H_
