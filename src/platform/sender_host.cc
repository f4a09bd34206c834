#include "platform/sender_host.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kivra::platform {

namespace {

PosixHostOptions Named(PosixHostOptions options) {
  options.program = "kivra-send";
  return options;
}

}  // namespace

SenderHost::SenderHost(PosixHostOptions options)
    : PosixHost(Named(std::move(options))) {}

bool SenderHost::Publish(const Pending& pending, const std::string& dos_path) {
  bool ok = PosixHost::Publish(pending, dos_path);
  // The reason tells a name that was taken from a failed rename.
  taken_ = !ok && Reason() == std::strerror(EEXIST);
  return ok;
}

bool SenderHost::Taken() { return taken_; }

LocalTime SenderHost::Now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.epoch = static_cast<std::int64_t>(now);
  return t;
}

}  // namespace kivra::platform
