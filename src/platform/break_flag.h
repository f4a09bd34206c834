// The user break: SIGINT, SIGTERM and SIGHUP set one flag.
#ifndef KIVRA_PLATFORM_BREAK_FLAG_H_
#define KIVRA_PLATFORM_BREAK_FLAG_H_

#include <string>

namespace kivra::platform {

/// The user broke the run off. Thrown by the host, caught by the run
/// sequence alone.
struct Break {};

/// Installs the break handler for SIGINT, SIGTERM and SIGHUP, leaving a
/// signal that was ignored when the program started ignored; ignores
/// SIGPIPE (a console whose reader has gone is reported, not fatal) and
/// SIGXFSZ (a write beyond the file-size limit fails instead). False, with
/// the reason, when a handler could not be installed.
bool InstallSignalHandlers(std::string* reason);

/// Only ignores SIGPIPE and SIGXFSZ, as InstallSignalHandlers does, for a
/// program that a break may end at once. False, with the reason, when it
/// could not.
bool IgnoreWriteSignals(std::string* reason);

/// True once a break signal has arrived.
bool BreakSignalled();

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_BREAK_FLAG_H_
