/*
 * Converts between calendar fields, day-count doubles and the system clock, and holds the
 * process's replaceable clock. Encoding checks its fields, and decoding checks the range first,
 * because the casts to integers need a finite value within bounds. LocalFromSystem and
 * SystemFromLocal add the time zone through the C library and reuse the encoder and decoder. Now
 * and MonotonicNow both read the clock in ClockSlot, so replacing that one pointer changes both.
 */
#include "core/base/date_time.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/base/exceptions.h"

namespace kx {

namespace {

using namespace std::chrono;

// Day 0 of TDateTime (1899-12-30) in days since 1970-01-01.
constexpr int kUnixEpochOffset = 25569;
constexpr double kMsPerDay = 86400000.0;

class RealClock final : public Clock {
public:
  system_clock::time_point SystemNow() const override { return system_clock::now(); }
  steady_clock::time_point MonotonicNow() const override { return steady_clock::now(); }
};

std::shared_ptr<const Clock> RealClockInstance() {
  static const auto clock = std::make_shared<RealClock>();
  return clock;
}

// A function-local static is built on first use, so the slot is ready even for static initializers
// in other source files.
std::shared_ptr<const Clock>& ClockSlot() {
  static std::shared_ptr<const Clock> slot = RealClockInstance();
  return slot;
}

// The last whole day of the range.
constexpr std::int64_t kMaxDay = 2958465;

void CheckDateRange(TDateTime value) {
  if (!IsValidDateTime(value)) throw EConvertError("Invalid date value: " + std::to_string(value));
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime EncodeDate(int year, int month, int day) {
  // The month is tested before DaysInMonth is called, and the short circuit keeps a bad one away
  // from its table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    throw Exception("Invalid argument to date encode");
  }
  const auto days = sys_days(std::chrono::year(year) / std::chrono::month(unsigned(month)) /
                             std::chrono::day(unsigned(day)));
  return static_cast<double>(days.time_since_epoch().count() + kUnixEpochOffset);
}

TDateTime EncodeDateTime(const DateParts& p) {
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 || p.second > 59 ||
      p.millisecond < 0 || p.millisecond > 999) {
    throw Exception("Invalid argument to time encode");
  }
  const double date = EncodeDate(p.year, p.month, p.day);
  // 06:00 is 21600000 ms, or 0.25 of a day, so 1899-12-29 06:00 becomes -1 - 0.25 = -1.25.
  const double time =
      (((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
  // Before day 0 the fraction counts away from zero, as the class library stores it.
  return date < 0 ? date - time : date + time;
}

// Both bounds are exclusive, which admits the fractions of the first and last day. NaN fails the
// comparisons and so is invalid.
bool IsValidDateTime(TDateTime value) { return value > kMinDateTime - 1 && value < kMaxDay + 1; }

TDateTime NearestStorableDateTime(TDateTime value) {
  if (IsValidDateTime(value)) return value;
  // NaN must be caught here: NaN < 0 is false, so the next line would turn it into the latest
  // date.
  if (std::isnan(value)) return 0;
  return value < 0 ? kMinDateTime : kMaxDateTime;
}

DateParts DecodeDateTime(TDateTime value) {
  CheckDateRange(value);
  // Whole milliseconds, rounded, so that 0.5 ms of float noise never shows as a lost second.
  const double day_part = std::trunc(value);
  // The sign belongs to the day alone: -1.25 splits into day -1 and 21600000 ms, which is 06:00.
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - day_part) * kMsPerDay));
  auto day = static_cast<std::int64_t>(day_part);
  if (ms >= 86400000) {
    // Rounding never carries past either end of the range.
    if (day == kMaxDay || day == static_cast<std::int64_t>(kMinDateTime)) {
      ms = 86400000 - 1;
    } else {
      ms -= 86400000;
      day += value < 0 ? -1 : 1;
    }
  }
  const year_month_day ymd{sys_days(days(day - kUnixEpochOffset))};
  DateParts parts;
  parts.year = int(ymd.year());
  parts.month = int(unsigned(ymd.month()));
  parts.day = int(unsigned(ymd.day()));
  // 34205000 ms gives hour 9, minute 570 % 60 = 30 and second 34205 % 60 = 5.
  parts.hour = int(ms / 3600000);
  parts.minute = int(ms / 60000 % 60);
  parts.second = int(ms / 1000 % 60);
  parts.millisecond = int(ms % 1000);
  return parts;
}

int DayOfTheWeek(TDateTime value) {
  CheckDateRange(value);
  const auto day = static_cast<std::int64_t>(std::floor(value));
  const weekday wd{sys_days(days(day - kUnixEpochOffset))};
  return int(wd.iso_encoding());
}

std::string DateTimeToText(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  char text[32];
  // Milliseconds are dropped, not rounded. The range check limits years to four digits, so the 19
  // characters fit.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                p.second);
  return text;
}

TDateTime LocalFromSystem(system_clock::time_point tp) {
  const auto ms_total = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  std::int64_t secs = ms_total / 1000;
  int ms = int(ms_total % 1000);
  // Division truncates towards zero, so times before 1970 leave a negative remainder: -250 ms
  // becomes second -1 plus 750 ms.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  // A time zone with leap seconds can report second 60, which EncodeDateTime would refuse.
  return EncodeDateTime({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         std::min(tm.tm_sec, 59), ms});
}

system_clock::time_point SystemFromLocal(TDateTime value) {
  const DateParts p = DecodeDateTime(value);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // -1 lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // The clock's ticks cover about 292 years either side of 1970; seconds beyond that have no
  // time point.
  using Ticks = system_clock::duration;
  // The spare second leaves room for the milliseconds added below. The check has to precede
  // from_time_t, whose conversion to ticks could overflow.
  constexpr auto kLimit = duration_cast<seconds>(Ticks::max()).count() - 1;
  if (t > kLimit || t < -kLimit) throw EConvertError("The date " + std::to_string(value) + " is beyond the clock's range");
  return system_clock::from_time_t(t) + milliseconds(p.millisecond);
}

const Clock& CurrentClock() { return *std::atomic_load(&ClockSlot()); }

void SetClockForTesting(std::shared_ptr<const Clock> clock) {
  // Null puts the real clock back, so the slot is never empty and CurrentClock can dereference it
  // unchecked.
  std::atomic_store(&ClockSlot(), clock ? std::move(clock) : RealClockInstance());
}

TDateTime Now() { return LocalFromSystem(CurrentClock().SystemNow()); }

steady_clock::time_point MonotonicNow() { return CurrentClock().MonotonicNow(); }

}  // namespace kx
