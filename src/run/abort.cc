/*
 * Prints the message, then unwinds the run with an exception.
 */
#include "run/abort.h"

#include <string>

namespace kivra::run {

void ABORT(platform::Host& host, std::string_view message) {
  host.Write(std::string(message) + "\n");
  throw platform::EarlyEnd{0};
}

}  // namespace kivra::run
