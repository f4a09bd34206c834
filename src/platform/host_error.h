// Why a call of the platform failed: the system's error number with its
// words, as each call returns it.
#ifndef KIVRA_PLATFORM_HOST_ERROR_H_
#define KIVRA_PLATFORM_HOST_ERROR_H_

#include <string>

namespace kivra::platform {

/// Why a call failed: the system's error number and its text as strerror
/// words it (code -1 with the program's own words where the system gave
/// none, as for "not a regular file").
struct HostError {
  int code = 0;
  std::string text;
};

/// The code of a file that is no regular file (a FIFO, a device, a socket
/// where a file was wanted), where the system gave none.
constexpr int kNotRegularFile = -1;

/// The words for an error code, as strerror gives them ("not a regular
/// file" for kNotRegularFile).
std::string ErrorText(int code);

/// The error `code` with its words, an unknown one (0) as EIO.
HostError ErrorOf(int code);

/// Gives `*error` (when asked) the error `code` with its words, an unknown
/// one (0) as EIO; false, so that a failure reads as one. Each call says
/// why it failed through its own `error`, so a later call cannot change the
/// reason an earlier one gave.
bool Fail(HostError* error, int code);
/// Fail with the code of `why`.
bool Fail(HostError* error, const HostError& why);

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_HOST_ERROR_H_
