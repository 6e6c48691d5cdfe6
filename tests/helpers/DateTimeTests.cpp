/*
 * Checks calendar dates and time spans, both held as counts of ticks, 10,000 to the millisecond.
 * Dates run from tick 0 at the start of year 1 to the last tick of year 9999, and both
 * construction and arithmetic must throw std::out_of_range beyond those ends. Fields are turned
 * into ticks and back against known values, then over a full leap-year cycle. The rest covers
 * month clamping, fractional amounts, signed components, text and the clock.
 */
#include "helpers/DateTime.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Corvane::Helpers::DateTime;
using Corvane::Helpers::DayOfWeek;
using Corvane::Helpers::TimeSpan;

namespace {

// The ticks are those of midnight on the date, and the day of the year counts from 1.
struct CalendarCase {
    int year, month, day;
    DayOfWeek dayOfWeek;
    int dayOfYear;
    std::int64_t ticks;
};

// 29 February 2000 is day 60, so 59 whole days have passed since 1 January; 31 December is day
// 366, hence 365. 1 March 1900 is day 60 as well, because 1900 is not a leap year: 31 + 28 + 1. In
// the last row MaxTicks is the final tick of the day, so taking off one day less a tick gives its
// midnight.
const CalendarCase CalendarCases[] = {
    {1, 1, 1, DayOfWeek::Monday, 1, 0},
    {1970, 1, 1, DayOfWeek::Thursday, 1, 621'355'968'000'000'000},
    {2000, 1, 1, DayOfWeek::Saturday, 1, 630'822'816'000'000'000},
    {2000, 2, 29, DayOfWeek::Tuesday, 60, 630'822'816'000'000'000 + 59 * TimeSpan::TicksPerDay},
    {2000, 12, 31, DayOfWeek::Sunday, 366, 630'822'816'000'000'000 + 365 * TimeSpan::TicksPerDay},
    {1900, 3, 1, DayOfWeek::Thursday, 60, 599'317'056'000'000'000},
    {2024, 2, 29, DayOfWeek::Thursday, 60, 638'447'616'000'000'000},
    {2023, 12, 31, DayOfWeek::Sunday, 365, 638'395'776'000'000'000},
    {9999, 12, 31, DayOfWeek::Friday, 365, DateTime::MaxTicks - (TimeSpan::TicksPerDay - 1)},
};

} // namespace

TEST(HelpersDates, CalendarFieldsAndTicks) {
    for (const auto& c : CalendarCases) {
        // The trace adds the date to any failure in this pass of the loop, since the checks below
        // print bare numbers.
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        DateTime date(c.year, c.month, c.day);
        EXPECT_EQ(date.Ticks(), c.ticks);
        // The second date is built from the expected ticks, so reading the fields is tested apart
        // from the constructor that computes ticks.
        DateTime back(c.ticks);
        EXPECT_EQ(back.Year(), c.year);
        EXPECT_EQ(back.Month(), c.month);
        EXPECT_EQ(back.Day(), c.day);
        EXPECT_EQ(back.DayOfWeek(), c.dayOfWeek);
        EXPECT_EQ(back.DayOfYear(), c.dayOfYear);
    }
}

TEST(HelpersDates, EveryDayOfFourHundredYearsRoundTrips) {
    DateTime date(1600, 1, 1);
    // The Gregorian calendar repeats after 400 years: 400 * 365 days plus 97 leap days is 146,097.
    for (int i = 0; i < 146'097; ++i) {
        DateTime rebuilt(date.Year(), date.Month(), date.Day());
        // ASSERT stops at the first wrong day; an error here would otherwise repeat for thousands
        // of days.
        ASSERT_EQ(rebuilt, date);
        DateTime next = date.AddDays(1);
        ASSERT_EQ(next - date, TimeSpan(TimeSpan::TicksPerDay));
        date = next;
    }
    // Landing exactly on this date proves that the walk neither skipped nor repeated a day.
    EXPECT_EQ(date, DateTime(2000, 1, 1));
}

// Date drops the time and TimeOfDay keeps just the time, so the two together hold the whole value.
// The five-part TimeSpan starts with days, hence the leading 0.
TEST(HelpersDates, TimeFields) {
    DateTime value(2019, 3, 5, 14, 7, 9, 123);
    EXPECT_EQ(value.Hour(), 14);
    EXPECT_EQ(value.Minute(), 7);
    EXPECT_EQ(value.Second(), 9);
    EXPECT_EQ(value.Millisecond(), 123);
    EXPECT_EQ(value.Date(), DateTime(2019, 3, 5));
    EXPECT_EQ(value.TimeOfDay(), TimeSpan(0, 14, 7, 9, 123));
}

TEST(HelpersDates, LeapYears) {
    // Years divisible by 4 are leap years, except centuries that 400 does not divide: 1900 and
    // 2100 are not, 2000 and 2400 are.
    const std::pair<int, bool> cases[] = {{1900, false}, {2000, true}, {2004, true}, {2019, false},
                                          {2100, false}, {2400, true}, {1, false},    {4, true}};
    for (auto [year, leap] : cases) {
        EXPECT_EQ(DateTime::IsLeapYear(year), leap) << year;
        EXPECT_EQ(DateTime::DaysInMonth(year, 2), leap ? 29 : 28) << year;
    }
}

TEST(HelpersDates, OutOfRangeConstructionThrows) {
    struct Case {
        int year, month, day, hour, minute, second, millisecond;
    };
    // Each row breaks a single part and leaves the others valid, so the exception can be put down
    // to that part. Hour 24 and second 60 are refused, not carried over.
    const Case cases[] = {
        {0, 1, 1, 0, 0, 0, 0},      {10000, 1, 1, 0, 0, 0, 0}, {2019, 0, 1, 0, 0, 0, 0},
        {2019, 13, 1, 0, 0, 0, 0},  {2019, 1, 0, 0, 0, 0, 0},  {2019, 1, 32, 0, 0, 0, 0},
        {2019, 2, 29, 0, 0, 0, 0},  {1900, 2, 29, 0, 0, 0, 0}, {2019, 4, 31, 0, 0, 0, 0},
        {2019, 1, 1, 24, 0, 0, 0},  {2019, 1, 1, -1, 0, 0, 0}, {2019, 1, 1, 0, 60, 0, 0},
        {2019, 1, 1, 0, 0, 60, 0},  {2019, 1, 1, 0, 0, 0, 1000}, {2019, 1, 1, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond), std::out_of_range)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
    EXPECT_THROW(DateTime(std::int64_t{-1}), std::out_of_range);
    EXPECT_THROW(DateTime(DateTime::MaxTicks + 1), std::out_of_range);
    EXPECT_THROW(DateTime::DaysInMonth(2019, 13), std::out_of_range);
}

TEST(HelpersDates, ArithmeticBeyondTheCalendarThrows) {
    EXPECT_THROW(DateTime::MinValue().AddTicks(-1), std::out_of_range);
    EXPECT_THROW(DateTime::MaxValue().AddTicks(1), std::out_of_range);
    EXPECT_THROW(DateTime::MaxValue().AddDays(1), std::out_of_range);
    // Half a second back is 5,000,000 ticks below zero, so fractional amounts meet the same
    // limits.
    EXPECT_THROW(DateTime::MinValue().AddSeconds(-0.5), std::out_of_range);
    EXPECT_THROW(DateTime(9999, 12, 1).AddMonths(1), std::out_of_range);
    EXPECT_THROW(DateTime(1, 1, 31).AddMonths(-1), std::out_of_range);
    EXPECT_THROW(DateTime(2019, 1, 1).AddYears(8000), std::out_of_range);
    // This many days fits no 64-bit tick count, and converting such a double to an integer is
    // undefined in C++, so the range has to be tested before the conversion.
    EXPECT_THROW(DateTime(2019, 1, 1).AddDays(1e300), std::out_of_range);
    EXPECT_THROW(DateTime::MinValue() - TimeSpan(1), std::out_of_range);
    EXPECT_THROW(TimeSpan(INT64_MAX) + TimeSpan(1), std::out_of_range);
    // The smallest 64-bit value has no positive counterpart, so negating it must throw and not
    // wrap.
    EXPECT_THROW(-TimeSpan(INT64_MIN), std::out_of_range);
    // One day more than the largest whole number of days that fits, so the multiplication by
    // TicksPerDay is what would overflow.
    EXPECT_THROW(TimeSpan(INT64_MAX / TimeSpan::TicksPerDay + 1, 0, 0, 0), std::out_of_range);
}

TEST(HelpersDates, AddMonthsClampsTheDay) {
    struct Case {
        DateTime from;
        int months;
        DateTime expected;
    };
    // A day missing from the target month becomes that month's last: 31 January plus one month is
    // 28 February, or the 29th in 2020. The time of day is kept. Going back 13 months from January
    // 2019 crosses two year ends and lands in December 2017.
    const Case cases[] = {
        {DateTime(2019, 1, 31), 1, DateTime(2019, 2, 28)},
        {DateTime(2020, 1, 31), 1, DateTime(2020, 2, 29)},
        {DateTime(2019, 3, 31), -1, DateTime(2019, 2, 28)},
        {DateTime(2019, 12, 15, 10, 30, 0), 1, DateTime(2020, 1, 15, 10, 30, 0)},
        {DateTime(2019, 1, 15), -13, DateTime(2017, 12, 15)},
        {DateTime(2019, 5, 31), 0, DateTime(2019, 5, 31)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.from.AddMonths(c.months), c.expected) << c.from << " + " << c.months;
    }
    // Adding years clamps in the same way, and 29 February survives when the target is a leap
    // year.
    EXPECT_EQ(DateTime(2020, 2, 29).AddYears(1), DateTime(2021, 2, 28));
    EXPECT_EQ(DateTime(2020, 2, 29).AddYears(4), DateTime(2024, 2, 29));
}

TEST(HelpersDates, FractionalAddsRoundToTheTick) {
    DateTime start(2019, 3, 5);
    EXPECT_EQ(start.AddHours(1.5), DateTime(2019, 3, 5, 1, 30, 0));
    EXPECT_EQ(start.AddDays(-0.5), DateTime(2019, 3, 4, 12, 0, 0));
    EXPECT_EQ(start.AddMinutes(90), DateTime(2019, 3, 5, 1, 30, 0));
    EXPECT_EQ(start.AddSeconds(61), DateTime(2019, 3, 5, 0, 1, 1));
    // One and a half milliseconds must give 15,000 ticks; rounding to whole milliseconds first
    // would give 10,000 or 20,000.
    EXPECT_EQ(start.AddMilliseconds(1.5).Ticks() - start.Ticks(), 15'000);
}

TEST(HelpersDates, TimeSpanComponentsCarryTheSign) {
    TimeSpan span(1, 12, 30, 15, 250);
    EXPECT_EQ(span.Days(), 1);
    EXPECT_EQ(span.Hours(), 12);
    EXPECT_EQ(span.Minutes(), 30);
    EXPECT_EQ(span.Seconds(), 15);
    EXPECT_EQ(span.Milliseconds(), 250);
    // 36 hours, plus 30/60, plus 15.25/3600.
    EXPECT_DOUBLE_EQ(span.TotalHours(), 36.50423611111111);
    // Each component takes the sign of the span. Rounding down instead would give -2 days with
    // positive hours left over.
    TimeSpan negative = -span;
    EXPECT_EQ(negative.Days(), -1);
    EXPECT_EQ(negative.Hours(), -12);
    EXPECT_EQ(negative.Minutes(), -30);
    EXPECT_EQ(negative.Seconds(), -15);
    EXPECT_EQ(negative.Milliseconds(), -250);
    EXPECT_DOUBLE_EQ(TimeSpan(0, 36, 0, 0).TotalDays(), 1.5);
    EXPECT_EQ(DateTime(2019, 3, 5) - DateTime(2019, 3, 6, 12, 0, 0), TimeSpan(0, -36, 0, 0));
}

// Days and their dot appear when there is at least one whole day, and a fraction has seven digits,
// so 123 ticks end in .0000123. The smallest span has to print although its negation throws, so
// its text cannot rely on plain negation.
TEST(HelpersDates, TimeSpanTextShowsDaysAndFractionsOnlyWhenPresent) {
    const std::pair<TimeSpan, const char*> cases[] = {
        {TimeSpan(0), "00:00:00"},
        {TimeSpan(0, 0, 0, 1, 250), "00:00:01.2500000"},
        {TimeSpan(123), "00:00:00.0000123"},
        {TimeSpan(1, 12, 30, 15, 0), "1.12:30:15"},
        {-TimeSpan(1, 12, 30, 15, 250), "-1.12:30:15.2500000"},
        {TimeSpan(INT64_MIN), "-10675199.02:48:05.4775808"},
    };
    for (const auto& [span, text] : cases) EXPECT_EQ(span.ToString(), text) << span.Ticks();
}

// The year is a mere plausibility floor for the clock; Today must be Now with its time removed.
TEST(HelpersDates, NowIsWithinTheCalendar) {
    DateTime now = DateTime::Now();
    EXPECT_GE(now.Year(), 2020);
    EXPECT_EQ(DateTime::Today(), now.Date());
}
