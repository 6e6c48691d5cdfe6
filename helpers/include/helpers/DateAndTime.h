#pragma once

#include "helpers/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Corvane::Helpers {

// The unit of DateAndTime::DateDiff.
enum class DateInterval {
    Day = 0,
    DayOfYear = 1,
    Hour = 2,
    Minute = 3,
    Month = 4,
    Quarter = 5,
    Second = 6,
    Weekday = 7,
    WeekOfYear = 8,
    Year = 9,
};

// Date arithmetic and conversions between the Italian day/month/year form and year-month-day.
class DateAndTime {
public:
    DateAndTime() = delete;

    // The signed number of whole units from dateOne to dateTwo (positive when dateTwo is later),
    // truncated toward zero. Day, DayOfYear, Hour, Minute and Second count the elapsed time;
    // Weekday counts 7-day spans; Month, Quarter and Year compare calendar fields only (31 January
    // to 1 February is one month); WeekOfYear counts the week starts (Culture::Current()'s first day
    // of the week) between the two dates. Any other value gives 0. WeekOfYear throws
    // std::out_of_range when a week start falls before 0001-01-01.
    static std::int64_t DateDiff(DateInterval intervalType, DateTime dateOne, DateTime dateTwo);

    // "d/m/yyyy" with an optional " hh:mm:ss" to "yyyy-mm-dd hh:mm:ss" (day and month padded to two
    // digits; no time gives 00:00:01). "Data non inserita" gives nullopt. std::out_of_range when the
    // text lacks two "/" with four year characters after the second, or has a space with fewer than
    // eight characters after it.
    static std::optional<std::string> SplittaDataOra(std::string_view dataora);

    // "yyyy-m-d h:m:s" to "dd/mm/yyyy hh:mm:ss" (the year unpadded, the other fields padded to two
    // digits). std::out_of_range when the text lacks two "-", a space after them and two ":" after it.
    static std::string ToIT(std::string_view dataora);

    // A duration "[-][d.]h:m[:s[.fffffff]]" (blanks around allowed): hours 0..23, minutes and
    // seconds 0..59, up to seven fraction digits. Anything else throws FormatError.
    static TimeSpan ToTimeSpan(std::string_view ora);
};

} // namespace Corvane::Helpers
