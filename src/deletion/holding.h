// The holding directory: what /K deleted, kept for some days beside the
// messages, so that a sysop who finds a file wrong can put its messages
// back. Mailers and tossers read only the netmail directory itself.
#ifndef KIVRA_DELETION_HOLDING_H_
#define KIVRA_DELETION_HOLDING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/host.h"

namespace kivra::deletion {

constexpr std::string_view kHoldingName = ".kivra-held";
/// Where a message goes in the netmail directory itself, in front of its
/// held name, when there is no holding directory to use.
constexpr std::string_view kAsidePrefix = ".kivra-aside-";
/// How long a deleted message is held unless the run is told otherwise.
constexpr int kDefaultDays = 7;
constexpr std::int64_t kSecondsPerDay = 86400;

/// "YYYYMMDD-HHMMSS-XXXXXXXX.MSG": `start`, the run's start (seconds since
/// the epoch) in UTC, and `draw` in hexadecimal.
std::string HeldName(std::int64_t start, std::uint32_t draw);
/// The time a held name gives, in seconds since the epoch; nullopt for a
/// name not of that form.
std::optional<std::int64_t> HeldTime(std::string_view name);

/// The holding directory of a netmail directory, as a run finds it.
struct Holding {
  std::optional<platform::Dir> dir;  // open when it is there and usable
  bool made = false;  // this run made it: the netmail directory must be
                      // flushed before the first message goes into it
  std::string why;    // why one that is there is not used
};

/// Opens the holding directory in `netmail`, making it (0700) when
/// missing and `make` is set. One that is not a directory owned by the
/// effective user, with no permission for group or others, is not used:
/// `why` says so.
Holding OpenHolding(platform::FileSystem& fs, platform::Dir netmail, bool make);

/// Removes each held message whose name's time is more than `days` days
/// before `start`; entries not of that form, or not regular files, are
/// left. With `dry`, only counts them. Returns how many.
std::size_t Purge(platform::FileSystem& fs, platform::Dir holding,
                  std::int64_t start, int days, bool dry);

}  // namespace kivra::deletion

#endif  // KIVRA_DELETION_HOLDING_H_
