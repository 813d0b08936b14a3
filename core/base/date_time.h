#pragma once
// TDateTime: days since 1899-12-30 as a double, the fraction being the time of day. Stored
// values are local wall-clock time. Durations use the monotonic clock instead. Both clocks
// can be replaced in tests.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kx {

using TDateTime = double;

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The range of dates the stored formats allow: 0001-01-01 00:00 to 9999-12-31 23:59:59.999.
// (Before day 0 the fraction counts away from zero, so day -693593 runs down to -693594.) The
// last value is the one whose 15 significant digits read back as the same value.
inline constexpr TDateTime kMinDateTime = -693593.0;
inline constexpr TDateTime kMaxDateTime = 2958465.99999999;

// True for a value that stands for a date in that range (NaN and infinities do not).
bool IsValidDateTime(TDateTime value);
// The nearest value a stored format can hold: a valid date unchanged, a date beyond either end
// as that end, NaN as 0 (no date).
TDateTime NearestStorableDateTime(TDateTime value);

// Raises kx::Exception for an impossible date or time.
TDateTime EncodeDateTime(const DateParts& parts);
TDateTime EncodeDate(int year, int month, int day);
// Raises EConvertError for a value outside the range above.
DateParts DecodeDateTime(TDateTime value);
// 1 = Monday ... 7 = Sunday (ISO 8601). Raises EConvertError outside the range.
int DayOfTheWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// The server's date-and-time text for people ("2026-12-16 09:30:05"). Fixed and locale-free,
// so that every program shows one form whatever its process settings.
std::string DateTimeToText(TDateTime value);

// Conversion between a local-time TDateTime and the system clock, through the time zone.
// SystemFromLocal raises EConvertError for a value outside the range above or beyond what the
// clock can represent (its nanosecond ticks end in 2262).
TDateTime LocalFromSystem(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point SystemFromLocal(TDateTime value);

class Clock {
public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point SystemNow() const = 0;
  virtual std::chrono::steady_clock::time_point MonotonicNow() const = 0;
};

// The process's clock; the real clocks unless a test replaced them.
const Clock& CurrentClock();
// Replaces the clock (nullptr restores the real one). Tests only.
void SetClockForTesting(std::shared_ptr<const Clock> clock);

// Local wall-clock time now.
TDateTime Now();
std::chrono::steady_clock::time_point MonotonicNow();

}  // namespace kx
