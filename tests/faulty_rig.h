// The program's code run in this process over the real host, on a file
// system that fails the calls a test names: the failures, breaks and races
// a disk will not produce on demand.
#ifndef KIVRA_TESTS_FAULTY_RIG_H_
#define KIVRA_TESTS_FAULTY_RIG_H_

#include <map>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "platform/host.h"

namespace kivra::testing {

/// An input/output error, as the faults of a rig are mostly given.
platform::HostError IoError();

/// The pattern of the names of this process's temporaries, for
/// FaultyFileSystem: ".kivra-PID-*".
std::string OwnTemporaries();

/// A station's work directory: the real host on `fs`, its console and
/// standard error in `out` and `err`, with a break a test can press.
struct FaultyRig {
  FaultyRig(const std::string& cwd,
            const std::map<std::string, std::string>& env);
  FaultyRig(const FaultyRig&) = delete;
  FaultyRig& operator=(const FaultyRig&) = delete;

  /// Runs the program's code over `host` with `args` (without args[0]).
  int Run(const std::vector<std::string>& args);

  FaultyFileSystem fs;
  std::string out, err;
  /// The break; the host sees it the next time it looks.
  bool pressed = false;
  /// Presses the break at the `break_at_look`-th time (from 1; 0 never)
  /// the host looks for one: at the start of each of its calls that may be
  /// broken off, console writes too, and at each retry of one interrupted.
  long break_at_look = 0;
  /// How many times the host looked for a break.
  long looks = 0;
  platform::Host host;
};

}  // namespace kivra::testing

#endif  // KIVRA_TESTS_FAULTY_RIG_H_
