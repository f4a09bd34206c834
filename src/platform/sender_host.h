// The host of the sending program: the POSIX host with the program's own
// name on standard error, a word on whether a name was taken, and the clock.
#ifndef KIVRA_PLATFORM_SENDER_HOST_H_
#define KIVRA_PLATFORM_SENDER_HOST_H_

#include <cstdint>
#include <string>

#include "platform/posix_host.h"

namespace kivra::platform {

/// A moment in local time, and the same moment in seconds since 1970.
struct LocalTime {
  int year = 1970;  // full year
  int month = 1;    // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::int64_t epoch = 0;
};

class SenderHost : public PosixHost {
 public:
  /// Its standard-error lines start with "kivra-send: ".
  explicit SenderHost(PosixHostOptions options = {});

  /// True when the last Publish failed because an entry of that name
  /// existed, also one made since the directory was read.
  virtual bool Taken();
  bool Publish(const Pending& pending, const std::string& dos_path) override;

  /// The time now.
  virtual LocalTime Now();

 private:
  bool taken_ = false;
};

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_SENDER_HOST_H_
