/*
 * Pairs an error number with its words; both forms of Fail go through ErrorOf.
 */
#include "platform/host_error.h"

#include <cerrno>
#include <cstring>

namespace kivra::platform {

std::string ErrorText(int code) {
  return code == kNotRegularFile ? "not a regular file" : std::strerror(code);
}

HostError ErrorOf(int code) {
  if (!code) code = EIO;
  return {code, ErrorText(code)};
}

bool Fail(HostError* error, int code) {
  if (error) *error = ErrorOf(code);
  return false;
}

// The text is worded afresh from the code; the one in `why` is not used.
bool Fail(HostError* error, const HostError& why) {
  return Fail(error, why.code);
}

}  // namespace kivra::platform
