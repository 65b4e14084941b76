// Time conversions that need no operating system.
#include "platform/platform.h"

namespace platform {
namespace {

constexpr std::uint64_t ticksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t secondsFrom1601To1970 = 11644473600;

bool isLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1601-01-01 to the first day of `year` (1601 and later).
std::int64_t daysBeforeYear(unsigned year) {
  const std::int64_t y = static_cast<std::int64_t>(year) - 1601;
  return y * 365 + y / 4 - y / 100 + y / 400;
}

}  // namespace

bool dosDateTimeToFileTimePortable(std::uint16_t dosDate, std::uint16_t dosTime, FileTime& result) {
  static const unsigned daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned day = dosDate & 0x1F;
  const unsigned month = (dosDate >> 5) & 0x0F;
  const unsigned year = 1980 + (dosDate >> 9);
  const unsigned seconds = (dosTime & 0x1F) * 2;
  const unsigned minutes = (dosTime >> 5) & 0x3F;
  const unsigned hours = dosTime >> 11;

  if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 || seconds > 59) {
    return false;
  }
  const unsigned monthLength = daysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
  if (day > monthLength) return false;

  std::int64_t days = daysBeforeYear(year);
  for (unsigned m = 1; m < month; ++m) {
    days += daysInMonth[m - 1] + (m == 2 && isLeapYear(year) ? 1 : 0);
  }
  days += day - 1;
  const std::int64_t totalSeconds = days * 86400 + hours * 3600 + minutes * 60 + seconds;
  result = static_cast<FileTime>(totalSeconds) * ticksPerSecond;
  return true;
}

bool fileTimeToCalendarPortable(FileTime time, CalendarTime& result) {
  // FileTimeToSystemTime refuses times with the top bit set.
  if (time >> 63) return false;
  const std::uint64_t totalSeconds = time / ticksPerSecond;
  std::uint64_t days = totalSeconds / 86400;
  const unsigned secondsOfDay = static_cast<unsigned>(totalSeconds % 86400);
  unsigned year = 1601;
  // Whole 400-year cycles first, then single years.
  year += static_cast<unsigned>(days / 146097) * 400;
  days %= 146097;
  for (;;) {
    const unsigned yearLength = isLeapYear(year) ? 366 : 365;
    if (days < yearLength) break;
    days -= yearLength;
    ++year;
  }
  static const unsigned daysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned month = 1;
  for (;; ++month) {
    const unsigned monthLength = daysInMonth[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (days < monthLength) break;
    days -= monthLength;
  }
  result.year = year;
  result.month = month;
  result.day = static_cast<unsigned>(days) + 1;
  result.hour = secondsOfDay / 3600;
  result.minute = secondsOfDay / 60 % 60;
  result.second = secondsOfDay % 60;
  return true;
}

FileTime unixTimeToFileTime(std::int64_t seconds) {
  return static_cast<FileTime>(static_cast<std::int64_t>(seconds) + secondsFrom1601To1970) *
         ticksPerSecond;
}

}  // namespace platform
