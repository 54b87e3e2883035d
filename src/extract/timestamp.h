// Timestamp: a point in time together with the UTC offset it was written in,
// the form publication times travel in from extraction to the cover and the
// book's metadata. The default value is the zero time: no known time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace inkfold::extract {

struct Timestamp {
  std::chrono::sys_seconds utc{};  // the instant
  int offsetMinutes = 0;           // the offset of the wall-clock time it was given in
  bool known = false;              // false for the zero time

  bool zero() const { return !known; }
  // The wall-clock time at the stored offset.
  std::chrono::local_seconds local() const {
    return std::chrono::local_seconds{utc.time_since_epoch() + std::chrono::minutes{offsetMinutes}};
  }

  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// The time written as year-month-day hour:minute:second at offsetMinutes east
// of UTC; nullopt when the date does not exist in the calendar (2023-02-30,
// month 0), a time field is out of range (hour 24, minute 60, second 60), the
// year is outside 0-9999 or the offset is a day or more.
std::optional<Timestamp> makeTimestamp(int year, int month, int day, int hour = 0, int minute = 0,
                                       int second = 0, int offsetMinutes = 0);

// RFC 3339 text of t at its own offset ("2024-05-01T09:30:00+02:00", "Z" for
// offset 0); "" for the zero time.
std::string formatTimestamp(const Timestamp& t);

}  // namespace inkfold::extract
