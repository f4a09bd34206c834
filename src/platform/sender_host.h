// The host of the sending program: the POSIX host with the program's own
// name on standard error, a word on whether a name was taken, and the clock.
#ifndef KIVRA_PLATFORM_SENDER_HOST_H_
#define KIVRA_PLATFORM_SENDER_HOST_H_

#include <cstdint>
#include <string>

#include "platform/local_time.h"
#include "platform/posix_host.h"

namespace kivra::platform {

class SenderHost : public PosixHost {
 public:
  /// Its standard-error lines start with "kivra-send: ".
  explicit SenderHost(PosixHostOptions options = {});

  /// True when the last Publish failed because an entry of that name
  /// existed, also one made since the directory was read.
  virtual bool Taken();
  bool Publish(const Pending& pending, const std::string& dos_path) override;

  /// The time now.
  LocalTime Now() override;

 private:
  bool taken_ = false;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SENDER_HOST_H_
