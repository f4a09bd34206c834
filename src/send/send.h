// The run of the sending program: the command line, the setup, the files
// to send and the messages written for them.
#ifndef KIVRA_SEND_SEND_H_
#define KIVRA_SEND_SEND_H_

#include <string>
#include <vector>

#include "platform/sender_host.h"

namespace kivra::send {

/// The exit statuses, as the receiver's.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the host refused something the run needed
constexpr int kExitUsage = 2;    // a usage error; a file that cannot be sent
constexpr int kExitBreak = 255;  // the user broke the run off

/// Sends the files the command line names (args[0] is the program) and
/// returns the exit code: 0 when every file was sent (or with --help,
/// --version, --dry-run), 1 when the host refused something the run needed
/// (the setup, a file to send, a message that could not be written), 2 for
/// a usage error or a file that cannot be sent as asked (its name, its
/// size), 255 after a break. Nothing is written unless every file can be
/// sent; a file whose messages cannot all be written leaves none of them
/// behind.
int Run(platform::SenderHost& host, const std::vector<std::string>& args);

}  // namespace kivra::send

#endif  // KIVRA_SEND_SEND_H_
