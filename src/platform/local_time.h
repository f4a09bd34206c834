// A moment of the local clock, as plain data.
#ifndef KIVRA_PLATFORM_LOCAL_TIME_H_
#define KIVRA_PLATFORM_LOCAL_TIME_H_

#include <cstdint>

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

/// The month's three letters as mail and logs write them ("Jan"); a month
/// outside 1 to 12 is taken as the nearer end.
inline const char* MonthAbbreviation(int month) {
  constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return kMonths[month < 1 ? 0 : month > 12 ? 11 : month - 1];
}

}  // namespace kivra::platform

#endif  // KIVRA_PLATFORM_LOCAL_TIME_H_
