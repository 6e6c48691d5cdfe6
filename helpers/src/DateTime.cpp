/*
 * Represents dates and durations as one signed count of 100-nanosecond ticks, a date counting from
 * 0001-01-01. Calendar fields are not stored: the constructor folds them into ticks, and each
 * accessor computes them back, for year, month and day through DateParts. The Add methods funnel
 * into one range-checked addition, except that months and years rebuild the date from its fields.
 * A result outside the representable range is reported with std::out_of_range instead of wrapping.
 */
#include "helpers/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

namespace Corvane::Helpers {

namespace {

// Entry m - 1 holds the days before month m, and entry m the days through its end, so neighbours
// differ by the month's length. The extra last entry makes this work for December.
constexpr int DaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int DaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Each block includes its leap days: 400 * 365 + 97, 100 * 365 + 24 and 4 * 365 + 1.
constexpr std::int64_t DaysPer400Years = 146'097;
constexpr std::int64_t DaysPer100Years = 36'524;
constexpr std::int64_t DaysPer4Years = 1'461;
// Ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochTicks = 621'355'968'000'000'000;

// Counts the full years before `year`, one leap day for every fourth, less the centuries, plus
// every fourth century. For 2001: 730000 + 500 - 20 + 5 = 730485.
std::int64_t DaysBeforeYear(int year) {
    std::int64_t y = year - 1;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

// The builtin reports overflow instead of performing a signed overflow, which is undefined in C++.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b, const char* what) {
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result)) {
        throw std::out_of_range(what);
    }
    return result;
}

std::int64_t CheckedMultiply(std::int64_t a, std::int64_t b, const char* what) {
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) {
        throw std::out_of_range(what);
    }
    return result;
}

std::int64_t RoundedTicks(double value, std::int64_t ticksPerUnit) {
    double ticks = std::round(value * static_cast<double>(ticksPerUnit));
    // Anything beyond the calendar's range is out of range anyway; this keeps the cast defined.
    if (!(std::fabs(ticks) <= static_cast<double>(DateTime::MaxTicks))) {
        // The test is a negated <= so that NaN, for which comparisons are false, ends here too.
        throw std::out_of_range("The added or subtracted value results in an un-representable DateTime.");
    }
    return static_cast<std::int64_t>(ticks);
}

} // namespace

// Each product and each partial sum is checked, so an overflow on the way throws even if a later
// part of opposite sign would bring the total back into range.
TimeSpan::TimeSpan(std::int64_t days, std::int64_t hours, std::int64_t minutes, std::int64_t seconds,
                   std::int64_t milliseconds) {
    const char* what = "TimeSpan overflowed because the duration is too long.";
    std::int64_t total = CheckedMultiply(days, TicksPerDay, what);
    total = CheckedAdd(total, CheckedMultiply(hours, TicksPerHour, what), what);
    total = CheckedAdd(total, CheckedMultiply(minutes, TicksPerMinute, what), what);
    total = CheckedAdd(total, CheckedMultiply(seconds, TicksPerSecond, what), what);
    total = CheckedAdd(total, CheckedMultiply(milliseconds, TicksPerMillisecond, what), what);
    _ticks = total;
}

// Writes an optional sign, days only when there are some, the time, and seven decimals only when
// not zero: 36 hours give "1.12:00:00" and half a second "00:00:00.5000000".
std::string TimeSpan::ToString() const {
    // Unsigned, so the lowest span has a magnitude too.
    const std::uint64_t magnitude =
        _ticks < 0 ? 0 - static_cast<std::uint64_t>(_ticks) : static_cast<std::uint64_t>(_ticks);
    const std::uint64_t days = magnitude / TicksPerDay;
    const std::uint64_t fraction = magnitude % TicksPerSecond;
    char text[64];
    // `length` is where the next piece starts, so the pieces must be written in this order.
    int length = std::snprintf(text, sizeof text, "%s", _ticks < 0 ? "-" : "");
    if (days > 0) length += std::snprintf(text + length, sizeof text - length, "%llu.", static_cast<unsigned long long>(days));
    length += std::snprintf(text + length, sizeof text - length, "%02llu:%02llu:%02llu",
                            static_cast<unsigned long long>(magnitude / TicksPerHour % 24),
                            static_cast<unsigned long long>(magnitude / TicksPerMinute % 60),
                            static_cast<unsigned long long>(magnitude / TicksPerSecond % 60));
    if (fraction > 0) std::snprintf(text + length, sizeof text - length, ".%07llu", static_cast<unsigned long long>(fraction));
    return text;
}

TimeSpan TimeSpan::operator+(TimeSpan other) const {
    return TimeSpan(CheckedAdd(_ticks, other._ticks, "TimeSpan overflowed because the duration is too long."));
}

TimeSpan TimeSpan::operator-(TimeSpan other) const {
    std::int64_t result = 0;
    if (__builtin_sub_overflow(_ticks, other._ticks, &result)) {
        throw std::out_of_range("TimeSpan overflowed because the duration is too long.");
    }
    return TimeSpan(result);
}

TimeSpan TimeSpan::operator-() const {
    // The lowest value has no positive counterpart in 64 bits.
    if (_ticks == INT64_MIN) {
        throw std::out_of_range("Negating the minimum value of a TimeSpan is invalid.");
    }
    return TimeSpan(-_ticks);
}

DateTime::DateTime(std::int64_t ticks) : _ticks(ticks) {
    if (ticks < 0 || ticks > MaxTicks) {
        throw std::out_of_range("Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    }
}

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // The order of the tests matters: DaysInMonth comes last because it throws its own, different
    // message for a bad year or month.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        throw std::out_of_range("Year, Month, and Day parameters describe an un-representable DateTime.");
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        throw std::out_of_range("Hour, Minute, and Second parameters describe an un-representable DateTime.");
    }
    if (millisecond < 0 || millisecond > 999) {
        throw std::out_of_range("Millisecond must be between 0 and 999.");
    }
    const int* daysToMonth = IsLeapYear(year) ? DaysToMonth366 : DaysToMonth365;
    // The first of a month adds nothing, hence the - 1. For 2024-03-01 this is 738885 + 60 + 1 - 1
    // = 738945.
    std::int64_t days = DaysBeforeYear(year) + daysToMonth[month - 1] + day - 1;
    _ticks = days * TimeSpan::TicksPerDay + hour * TimeSpan::TicksPerHour + minute * TimeSpan::TicksPerMinute +
             second * TimeSpan::TicksPerSecond + millisecond * TimeSpan::TicksPerMillisecond;
}

// Gives local wall-clock time: the UTC offset in force at this moment is added to the seconds, and
// the nanoseconds left over are divided by 100 to make ticks.
DateTime DateTime::Now() {
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1'000'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::int64_t ticks = UnixEpochTicks + (static_cast<std::int64_t>(seconds) + local.tm_gmtoff) * TimeSpan::TicksPerSecond +
                         (sinceEpoch % 1'000'000'000) / 100;
    return DateTime(ticks);
}

bool DateTime::IsLeapYear(int year) {
    if (year < 1 || year > 9999) {
        throw std::out_of_range("Year must be between 1 and 9999.");
    }
    // 2024 and 2000 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DateTime::DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) {
        throw std::out_of_range("Month must be between one and twelve.");
    }
    // IsLeapYear also rejects a year outside 1-9999, so the year needs no test of its own here.
    const int* daysToMonth = IsLeapYear(year) ? DaysToMonth366 : DaysToMonth365;
    return daysToMonth[month] - daysToMonth[month - 1];
}

// Splits the day count into blocks of 400, 100, 4 and 1 years, the remainder passing from each to
// the next. For 2000-12-31 the count 730484 leaves 146096 after four 400-year blocks, and both
// corrections below apply; the result is year 2000 with day 365, counted from zero.
void DateTime::DateParts(int& year, int& month, int& day) const {
    std::int64_t n = _ticks / TimeSpan::TicksPerDay;
    std::int64_t y400 = n / DaysPer400Years;
    n -= y400 * DaysPer400Years;
    std::int64_t y100 = n / DaysPer100Years;
    // The last century of a 400-year block is one day longer, so its final day divides to 4
    // (146096 / 36524) and still belongs to century 3.
    if (y100 == 4) {
        y100 = 3;
    }
    n -= y100 * DaysPer100Years;
    std::int64_t y4 = n / DaysPer4Years;
    n -= y4 * DaysPer4Years;
    std::int64_t y1 = n / 365;
    // Likewise the final day of a leap year: 1460 / 365 is 4, although the day lies in the fourth
    // year, number 3.
    if (y1 == 4) {
        y1 = 3;
    }
    year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    n -= y1 * 365;
    // n is now the zero-based day of the year.
    const int* daysToMonth = (y1 == 3 && (y4 != 24 || y100 == 3)) ? DaysToMonth366 : DaysToMonth365;
    int m = 1;
    // Ends by December at the latest, because n is below the table's last entry.
    while (n >= daysToMonth[m]) {
        ++m;
    }
    month = m;
    day = static_cast<int>(n - daysToMonth[m - 1] + 1);
}

int DateTime::Year() const {
    int year = 0, month = 0, day = 0;
    DateParts(year, month, day);
    return year;
}

int DateTime::Month() const {
    int year = 0, month = 0, day = 0;
    DateParts(year, month, day);
    return month;
}

int DateTime::Day() const {
    int year = 0, month = 0, day = 0;
    DateParts(year, month, day);
    return day;
}

int DateTime::Hour() const { return static_cast<int>(_ticks / TimeSpan::TicksPerHour % 24); }
int DateTime::Minute() const { return static_cast<int>(_ticks / TimeSpan::TicksPerMinute % 60); }
int DateTime::Second() const { return static_cast<int>(_ticks / TimeSpan::TicksPerSecond % 60); }
int DateTime::Millisecond() const { return static_cast<int>(_ticks / TimeSpan::TicksPerMillisecond % 1000); }

// The +1 makes Monday 1 and Sunday 0. The enum is qualified in the body because there the plain
// name means this method.
DayOfWeek DateTime::DayOfWeek() const {
    // 0001-01-01 was a Monday.
    return static_cast<Helpers::DayOfWeek>((_ticks / TimeSpan::TicksPerDay + 1) % 7);
}

int DateTime::DayOfYear() const {
    int year = Year();
    // Counted from 1, so 1 January gives 1.
    return static_cast<int>(_ticks / TimeSpan::TicksPerDay - DaysBeforeYear(year)) + 1;
}

DateTime DateTime::Date() const { return DateTime(_ticks - _ticks % TimeSpan::TicksPerDay); }

TimeSpan DateTime::TimeOfDay() const { return TimeSpan(_ticks % TimeSpan::TicksPerDay); }

// The other Add methods and the subtraction of a span end here, so this check guards the range for
// them all.
DateTime DateTime::AddTicks(std::int64_t ticks) const {
    std::int64_t result = 0;
    if (__builtin_add_overflow(_ticks, ticks, &result) || result < 0 || result > MaxTicks) {
        throw std::out_of_range("The added or subtracted value results in an un-representable DateTime.");
    }
    return DateTime(result);
}

DateTime DateTime::operator-(TimeSpan span) const {
    // Subtraction is done by adding the negated span, and this one value cannot be negated.
    if (span.Ticks() == INT64_MIN) {
        throw std::out_of_range("The added or subtracted value results in an un-representable DateTime.");
    }
    return AddTicks(-span.Ticks());
}

// These five accept fractions and negative values, rounded to the nearest tick: AddDays(0.5) adds
// twelve hours.
DateTime DateTime::AddMilliseconds(double value) const { return AddTicks(RoundedTicks(value, TimeSpan::TicksPerMillisecond)); }
DateTime DateTime::AddSeconds(double value) const { return AddTicks(RoundedTicks(value, TimeSpan::TicksPerSecond)); }
DateTime DateTime::AddMinutes(double value) const { return AddTicks(RoundedTicks(value, TimeSpan::TicksPerMinute)); }
DateTime DateTime::AddHours(double value) const { return AddTicks(RoundedTicks(value, TimeSpan::TicksPerHour)); }
DateTime DateTime::AddDays(double value) const { return AddTicks(RoundedTicks(value, TimeSpan::TicksPerDay)); }

DateTime DateTime::AddMonths(int months) const {
    if (months < -120'000 || months > 120'000) {
        throw std::out_of_range("Months value must be between +/-120000.");
    }
    int year = 0, month = 0, day = 0;
    DateParts(year, month, day);
    // Counts months on one scale so that year changes need no special case: November 2023 plus 3
    // is 2023 * 12 + 10 + 3 = 24289, which splits into 2024 and remainder 1, February.
    std::int64_t zeroBased = static_cast<std::int64_t>(year) * 12 + (month - 1) + months;
    std::int64_t newYear = zeroBased / 12;
    int newMonth = static_cast<int>(zeroBased % 12) + 1;
    if (zeroBased < 0 || newYear < 1 || newYear > 9999) {
        throw std::out_of_range("The added or subtracted value results in an un-representable DateTime.");
    }
    int maxDay = DaysInMonth(static_cast<int>(newYear), newMonth);
    // A day the target month lacks becomes its last day: 31 January 2024 plus one month is 29
    // February. Going back a month then gives 29 January, not the 31st.
    DateTime date(static_cast<int>(newYear), newMonth, day > maxDay ? maxDay : day);
    // The rebuilt date is at midnight, so the original time of day is added back.
    return DateTime(date.Ticks() + _ticks % TimeSpan::TicksPerDay);
}

DateTime DateTime::AddYears(int years) const {
    if (years < -10'000 || years > 10'000) {
        throw std::out_of_range("Years value must be between +/-10000.");
    }
    // The limit above keeps the product within the 120000 months AddMonths accepts. 29 February
    // moves to 28 February when the target year is not a leap year.
    return AddMonths(years * 12);
}

std::ostream& operator<<(std::ostream& out, const DateTime& value) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%07lld", value.Year(), value.Month(),
                  value.Day(), value.Hour(), value.Minute(), value.Second(),
                  static_cast<long long>(value.Ticks() % TimeSpan::TicksPerSecond));
    return out << text;
}

// Prints the raw tick count, not the text ToString gives.
std::ostream& operator<<(std::ostream& out, const TimeSpan& value) {
    return out << value.Ticks() << " ticks";
}

} // namespace Corvane::Helpers
