#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace Corvane::Helpers {

enum class DayOfWeek { Sunday = 0, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday };

// A signed duration in ticks of 100 nanoseconds.
class TimeSpan {
public:
    static constexpr std::int64_t TicksPerMillisecond = 10'000;
    static constexpr std::int64_t TicksPerSecond = 1000 * TicksPerMillisecond;
    static constexpr std::int64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr std::int64_t TicksPerHour = 60 * TicksPerMinute;
    static constexpr std::int64_t TicksPerDay = 24 * TicksPerHour;

    constexpr TimeSpan() = default;
    constexpr explicit TimeSpan(std::int64_t ticks) : _ticks(ticks) {}
    // Throws std::out_of_range when the total does not fit in 64-bit ticks.
    TimeSpan(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
             std::int64_t milliseconds = 0);

    static constexpr TimeSpan Zero() { return TimeSpan(0); }

    constexpr std::int64_t Ticks() const { return _ticks; }

    // Components, each truncated toward zero and carrying the sign of the span:
    // Days() whole days, Hours() 0..±23, Minutes() and Seconds() 0..±59, Milliseconds() 0..±999.
    constexpr std::int64_t Days() const { return _ticks / TicksPerDay; }
    constexpr int Hours() const { return static_cast<int>(_ticks / TicksPerHour % 24); }
    constexpr int Minutes() const { return static_cast<int>(_ticks / TicksPerMinute % 60); }
    constexpr int Seconds() const { return static_cast<int>(_ticks / TicksPerSecond % 60); }
    constexpr int Milliseconds() const { return static_cast<int>(_ticks / TicksPerMillisecond % 1000); }

    // The whole span in the unit, with fractions.
    double TotalDays() const { return static_cast<double>(_ticks) / TicksPerDay; }
    double TotalHours() const { return static_cast<double>(_ticks) / TicksPerHour; }
    double TotalMinutes() const { return static_cast<double>(_ticks) / TicksPerMinute; }
    double TotalSeconds() const { return static_cast<double>(_ticks) / TicksPerSecond; }
    double TotalMilliseconds() const { return static_cast<double>(_ticks) / TicksPerMillisecond; }

    // The general form "[-][d.]hh:mm:ss[.fffffff]": days only when there are any, the seven
    // fraction digits only when the span has a fraction of a second ("00:00:01.2500000").
    std::string ToString() const;

    // Throw std::out_of_range on overflow.
    TimeSpan operator+(TimeSpan other) const;
    TimeSpan operator-(TimeSpan other) const;
    TimeSpan operator-() const;

    constexpr auto operator<=>(const TimeSpan&) const = default;

private:
    std::int64_t _ticks = 0;
};

// A calendar date and time of day (proleptic Gregorian calendar, no time zone), counted in ticks of
// 100 nanoseconds since 0001-01-01 00:00:00. The default value is MinValue().
// Every operation that would leave 0001-01-01 .. 9999-12-31 23:59:59.9999999 throws std::out_of_range.
class DateTime {
public:
    static constexpr std::int64_t MaxTicks = 3'155'378'975'999'999'999;

    constexpr DateTime() = default;
    explicit DateTime(std::int64_t ticks);
    // Year 1..9999, month 1..12, day 1..days in month, hour 0..23, minute and second 0..59,
    // millisecond 0..999.
    DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
             int millisecond = 0);

    static constexpr DateTime MinValue() { return DateTime(); }
    static DateTime MaxValue() { return DateTime(MaxTicks); }
    // The machine's local time.
    static DateTime Now();
    static DateTime Today() { return Now().Date(); }

    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);

    constexpr std::int64_t Ticks() const { return _ticks; }
    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;
    Helpers::DayOfWeek DayOfWeek() const;
    int DayOfYear() const;
    // Midnight of the same day.
    DateTime Date() const;
    TimeSpan TimeOfDay() const;

    // Fractional amounts are rounded to the nearest tick.
    DateTime AddTicks(std::int64_t ticks) const;
    DateTime Add(TimeSpan span) const { return AddTicks(span.Ticks()); }
    DateTime AddMilliseconds(double value) const;
    DateTime AddSeconds(double value) const;
    DateTime AddMinutes(double value) const;
    DateTime AddHours(double value) const;
    DateTime AddDays(double value) const;
    // The day is clamped to the last day of the resulting month (31 January + 1 month = 28/29 February).
    DateTime AddMonths(int months) const;
    DateTime AddYears(int years) const;

    DateTime operator+(TimeSpan span) const { return AddTicks(span.Ticks()); }
    DateTime operator-(TimeSpan span) const;
    TimeSpan operator-(DateTime other) const { return TimeSpan(_ticks - other._ticks); }

    constexpr auto operator<=>(const DateTime&) const = default;

private:
    void DateParts(int& year, int& month, int& day) const;

    std::int64_t _ticks = 0;
};

// "yyyy-MM-dd HH:mm:ss.fffffff", for diagnostics and test output.
std::ostream& operator<<(std::ostream& out, const DateTime& value);
std::ostream& operator<<(std::ostream& out, const TimeSpan& value);

} // namespace Corvane::Helpers
