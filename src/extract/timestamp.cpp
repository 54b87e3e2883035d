/*
 * Converts calendar fields with a UTC offset to an instant and back to text; the instant is kept
 * in UTC with the offset beside it, so formatting restores the wall-clock time that was given.
 */
#include "extract/timestamp.h"

#include <cstdio>
#include <cstdlib>

namespace inkfold::extract {

std::optional<Timestamp> makeTimestamp(int year, int month, int day, int hour, int minute, int second,
                                       int offsetMinutes) {
  using namespace std::chrono;
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  if (offsetMinutes <= -24 * 60 || offsetMinutes >= 24 * 60) return std::nullopt;
  year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  // The range check above lets day 31 through for each month; this rejects April 31.
  if (!ymd.ok()) return std::nullopt;
  Timestamp t;
  // East is ahead of UTC, so the offset is subtracted: 09:30 at +120 is stored as 07:30.
  t.utc = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second} - minutes{offsetMinutes};
  t.offsetMinutes = offsetMinutes;
  t.known = true;
  return t;
}

std::string formatTimestamp(const Timestamp& t) {
  using namespace std::chrono;
  if (t.zero()) return "";
  local_seconds local = t.local();
  // floor rounds down before 1970 too, so the time of day below is never negative.
  local_days day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss<seconds> tod{local - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                static_cast<int>(tod.seconds().count()));
  std::string out = buf;
  if (t.offsetMinutes == 0) return out + "Z";
  // Splitting the absolute value keeps the sign out of both parts: -90 gives "-01:30".
  int off = std::abs(t.offsetMinutes);
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", t.offsetMinutes < 0 ? '-' : '+', off / 60, off % 60);
  return out + buf;
}

}  // namespace inkfold::extract
