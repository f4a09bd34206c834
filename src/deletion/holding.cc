/*
 * Names, opens and clears out the directory that deleted messages are held in. A held message
 * carries its time in its name: HeldName writes the run's start there and HeldTime reads it back,
 * so Purge judges age without asking for file times. The two calendar helpers are inverses, and a
 * change to the name's layout has to be made in both HeldName and HeldTime. Purge works on an open
 * directory handle such as OpenHolding gives once its checks have passed.
 */
#include "deletion/holding.h"

#include <cstdio>
#include <vector>

#include "format/msg_header.h"
#include "platform/strings.h"

namespace kivra::deletion {

namespace {

// "YYYYMMDD-HHMMSS-" + 8 hexadecimal digits + ".MSG".
constexpr std::size_t kHeldNameSize = 8 + 1 + 6 + 1 + 8 + 4;
constexpr unsigned kGroupOrOthers = 0077;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so that a leap day comes last and shifts no month after it.
  // 1970-01-01 becomes year 1969: era 4, year 369 of the era, day 306 of that year, day 135080 of
  // the era, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  // The leap days are taken out before the division by 365. Day 135080 of an era gives (135080 -
  // 92 + 3 - 0) / 365 = 369.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// The decimal number of `text`, all digits; -1 otherwise.
std::int64_t Digits(std::string_view text) {
  std::optional<std::uint64_t> n = platform::DecimalOf(text);
  return n ? static_cast<std::int64_t>(*n) : -1;
}

bool IsHexDigits(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string HeldName(std::int64_t start, std::uint32_t draw) {
  std::int64_t days = start / kSecondsPerDay;
  std::int64_t secs = start % kSecondsPerDay;
  // Division rounds toward zero, so a start before 1970 leaves a negative rest: -1 gives day 0 and
  // -1 seconds, turned here into day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld%02u%02u-%02lld%02lld%02lld-%08x.MSG",
                static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60), draw);
  return buf;
}

std::optional<std::int64_t> HeldTime(std::string_view name) {
  // The length is tested first, because the fixed offsets that follow rely on it.
  if (name.size() != kHeldNameSize || name[8] != '-' || name[15] != '-' ||
      name.substr(24) != format::kMessageSuffix ||
      !IsHexDigits(name.substr(16, 8))) {
    return std::nullopt;
  }
  std::int64_t y = Digits(name.substr(0, 4));
  std::int64_t mo = Digits(name.substr(4, 2));
  std::int64_t d = Digits(name.substr(6, 2));
  std::int64_t h = Digits(name.substr(9, 2));
  std::int64_t mi = Digits(name.substr(11, 2));
  std::int64_t s = Digits(name.substr(13, 2));
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
      mi < 0 || mi > 59 || s < 0 || s > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) *
             kSecondsPerDay +
         h * 3600 + mi * 60 + s;
}

Holding OpenHolding(platform::FileSystem& fs, platform::Dir netmail,
                    bool make) {
  Holding h;
  std::string name(kHoldingName);
  platform::HostError e;
  std::optional<platform::Stat> st = fs.StatAt(netmail, name, false, &e);
  if (!st && e.code == ENOENT) {
    // One that cannot be made needs no line of its own: the list cannot be
    // written beside it either.
    if (!make || !fs.MakeDir(netmail, name, 0700, &e)) return h;
    h.made = true;
    // A directory just made goes through the same checks as one that was found.
    st = fs.StatAt(netmail, name, false, &e);
  }
  if (!st) {
    h.why = e.text;
    return h;
  }
  if (st->kind != platform::Kind::kDirectory) {
    h.why = "not a directory";
  } else if (!st->owned) {
    h.why = "not owned by this user";
  } else if ((st->mode & kGroupOrOthers) != 0) {
    h.why = "open to group or others";
  }
  if (!h.why.empty()) return h;
  std::optional<platform::Dir> dir = fs.OpenDir(netmail, name, &e);
  std::optional<platform::Stat> opened =
      dir ? fs.StatAt(*dir, "", false, &e) : std::nullopt;
  // Whatever was put under the name between the look and the open is not
  // the directory that was looked at.
  if (!opened || !opened->id.SameFile(st->id)) {
    if (dir) fs.CloseDir(*dir);
    h.why = opened ? "it was replaced while it was opened" : e.text;
    return h;
  }
  // The caller now owns the open directory; a result with `why` set never holds one.
  h.dir = dir;
  return h;
}

std::size_t Purge(platform::FileSystem& fs, platform::Dir holding,
                  std::int64_t start, int days, bool dry) {
  std::vector<std::string> old;
  std::int64_t before =
      start - static_cast<std::int64_t>(days) * kSecondsPerDay;
  fs.List(
      holding,
      [&](std::string_view name, platform::Kind kind) {
        std::optional<std::int64_t> t = HeldTime(name);
        // With 7 days and a start of 1000000 the limit is 395200: a name of that very second
        // stays, one of 395199 goes.
        if (!t || *t >= before) return;
        // Names are only gathered here and removed after the listing, so that the directory is not
        // changed while it is being read. An unknown kind is settled by StatAt below.
        if (kind == platform::Kind::kRegular ||
            kind == platform::Kind::kUnknown) {
          old.emplace_back(name);
        }
      },
      nullptr);
  std::size_t removed = 0;
  for (const std::string& name : old) {
    std::optional<platform::Stat> st = fs.StatAt(holding, name, false, nullptr);
    if (!st || st->kind != platform::Kind::kRegular) continue;
    if (dry || fs.Unlink(holding, name, nullptr)) ++removed;
  }
  return removed;
}

}  // namespace kivra::deletion
