/*
 * Builds a real host whose file calls pass through the rig's faulty file system and whose output
 * lands in the rig's strings, then runs the program's code over it; the options keep pointers into
 * the rig, which must therefore stay where it was made.
 */
#include "faulty_rig.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "run/run.h"
#include "test_support.h"

namespace kivra::testing {

platform::HostError IoError() { return {EIO, std::strerror(EIO)}; }

std::string OwnTemporaries() {
  return ".kivra-" + std::to_string(::getpid()) + "-*";
}

namespace {

platform::HostOptions OptionsOf(FaultyRig* rig, const std::string& cwd,
                                const std::map<std::string, std::string>& env) {
  platform::HostOptions o = Captured(cwd, &rig->out, &rig->err, env);
  o.file_system = &rig->fs;
  o.break_source = [rig] {
    // With break_at_look at 3, the third look sets `pressed`, which then stays set for every later
    // look.
    if (++rig->looks == rig->break_at_look) rig->pressed = true;
    return rig->pressed;
  };
  return o;
}

}  // namespace

FaultyRig::FaultyRig(const std::string& cwd,
                     const std::map<std::string, std::string>& env)
    : host(OptionsOf(this, cwd, env)) {}

int FaultyRig::Run(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"kivra"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run::Run(host, argv);
}

}  // namespace kivra::testing
