/*
 * Checks date differences, the conversion of date texts between Italian and year-first order, and
 * the parsing of durations. The tests are mostly tables of input and expected result, with
 * rejected inputs in lists of their own. Differences in weeks of the year depend on the
 * process-wide current culture, so that test sets it for each case and a guard restores it.
 */
#include "helpers/Culture.h"
#include "helpers/DateAndTime.h"
#include "helpers/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Corvane::Helpers::Culture;
using Corvane::Helpers::DateAndTime;
using Corvane::Helpers::DateInterval;
using Corvane::Helpers::DateTime;
using Corvane::Helpers::FormatError;
using Corvane::Helpers::TimeSpan;

namespace {

class CurrentCultureGuard {
public:
    CurrentCultureGuard() : _saved(Culture::Current()) {}
    // Puts the saved culture back however the test ends, so the week rules of one test do not
    // reach the next.
    ~CurrentCultureGuard() { Culture::SetCurrent(_saved.Name()); }

private:
    Culture _saved;
};

struct DiffCase {
    DateInterval unit;
    DateTime one;
    DateTime two;
    // Positive when the second date is the later one, negative when it is the earlier.
    std::int64_t expected;
};

// Days, hours, minutes and seconds count whole units elapsed, cut toward zero: 23:59:59 to
// midnight is 0 days. Months, quarters and years count calendar borders instead, so 31 January to
// 1 February is 1 month. November 2019 to February 2018 goes from quarter 4 back to quarter 1 of
// the year before: -4 - 3 = -7. Weekday counts full spans of seven days, 13 days giving 1 and 14
// giving 2. Values outside the enumeration give 0.
const DiffCase DiffCases[] = {
    {DateInterval::Day, DateTime(2019, 3, 5, 0, 0, 0), DateTime(2019, 3, 6, 12, 0, 0), 1},
    {DateInterval::Day, DateTime(2019, 3, 6, 12, 0, 0), DateTime(2019, 3, 5, 0, 0, 0), -1},
    {DateInterval::DayOfYear, DateTime(2019, 1, 1), DateTime(2020, 1, 1), 365},
    {DateInterval::Day, DateTime(2019, 3, 5, 23, 59, 59), DateTime(2019, 3, 6, 0, 0, 0), 0},
    {DateInterval::Hour, DateTime(2019, 3, 5, 10, 0, 0), DateTime(2019, 3, 5, 12, 59, 59), 2},
    {DateInterval::Hour, DateTime(2019, 3, 5, 12, 59, 59), DateTime(2019, 3, 5, 10, 0, 0), -2},
    {DateInterval::Minute, DateTime(2019, 3, 5, 10, 0, 0), DateTime(2019, 3, 5, 10, 1, 59), 1},
    {DateInterval::Second, DateTime(2019, 3, 5, 10, 0, 0), DateTime(2019, 3, 5, 10, 1, 1), 61},
    {DateInterval::Second, DateTime(2019, 3, 5, 10, 0, 0, 999), DateTime(2019, 3, 5, 10, 0, 0), 0},
    {DateInterval::Month, DateTime(2019, 1, 31), DateTime(2019, 2, 1), 1},
    {DateInterval::Month, DateTime(2019, 2, 1), DateTime(2019, 1, 31), -1},
    {DateInterval::Month, DateTime(2018, 11, 15), DateTime(2019, 2, 1), 3},
    {DateInterval::Quarter, DateTime(2019, 3, 31), DateTime(2019, 4, 1), 1},
    {DateInterval::Quarter, DateTime(2019, 1, 1), DateTime(2019, 3, 31), 0},
    {DateInterval::Quarter, DateTime(2018, 12, 31), DateTime(2019, 1, 1), 1},
    {DateInterval::Quarter, DateTime(2019, 11, 1), DateTime(2018, 2, 1), -7},
    {DateInterval::Weekday, DateTime(2019, 3, 1), DateTime(2019, 3, 14), 1},
    {DateInterval::Weekday, DateTime(2019, 3, 1), DateTime(2019, 3, 15), 2},
    {DateInterval::Weekday, DateTime(2019, 3, 15), DateTime(2019, 3, 1), -2},
    {DateInterval::Year, DateTime(2019, 12, 31), DateTime(2020, 1, 1), 1},
    {DateInterval::Year, DateTime(2019, 1, 1), DateTime(2019, 12, 31), 0},
    {DateInterval::Year, DateTime(2020, 1, 1), DateTime(2019, 12, 31), -1},
    {static_cast<DateInterval>(10), DateTime(2019, 1, 1), DateTime(2029, 1, 1), 0},
    {static_cast<DateInterval>(-1), DateTime(2019, 1, 1), DateTime(2029, 1, 1), 0},
};

} // namespace

TEST(HelpersDates, DateDiffUnits) {
    for (const auto& c : DiffCases) {
        EXPECT_EQ(DateAndTime::DateDiff(c.unit, c.one, c.two), c.expected)
            << static_cast<int>(c.unit) << " " << c.one << " -> " << c.two;
    }
}

TEST(HelpersDates, DateDiffWeekOfYearFollowsTheCurrentCulture) {
    CurrentCultureGuard guard;
    // 2019-03-09 is a Saturday, 2019-03-10 a Sunday, 2019-03-11 a Monday.
    struct Case {
        const char* culture;
        DateTime one;
        DateTime two;
        std::int64_t expected;
    };
    // Counts how many week starts lie between the dates. Saturday to Sunday crosses one in en-US,
    // where weeks begin on Sunday, but none in it-IT, where they begin on Monday. From Monday 11
    // to Sunday 24 March, only the 18th starts a new week, so the result is 1.
    const Case cases[] = {
        {"en-US", DateTime(2019, 3, 9), DateTime(2019, 3, 10), 1},
        {"en-US", DateTime(2019, 3, 10), DateTime(2019, 3, 11), 0},
        {"it-IT", DateTime(2019, 3, 9), DateTime(2019, 3, 10), 0},
        {"it-IT", DateTime(2019, 3, 10), DateTime(2019, 3, 11), 1},
        {"it-IT", DateTime(2019, 3, 11), DateTime(2019, 3, 10), -1},
        {"it-IT", DateTime(2019, 3, 11), DateTime(2019, 3, 24, 23, 0, 0), 1},
        {"", DateTime(2019, 3, 9), DateTime(2019, 3, 10), 1},
    };
    for (const auto& c : cases) {
        Culture::SetCurrent(c.culture);
        EXPECT_EQ(DateAndTime::DateDiff(DateInterval::WeekOfYear, c.one, c.two), c.expected)
            << c.culture << " " << c.one << " -> " << c.two;
    }
    // Sunday weeks are chosen on purpose: going back from the earliest date to the start of its
    // week leaves the range of dates.
    Culture::SetCurrent("en-US");
    EXPECT_THROW(DateAndTime::DateDiff(DateInterval::WeekOfYear, DateTime::MinValue(), DateTime(2019, 1, 1)),
                 std::out_of_range);
}

TEST(HelpersDates, SplittaDataOra) {
    // Input is day/month/year, output year-month-day padded to two digits. A date without a time
    // gets one second past midnight, and text after the time is ignored.
    const std::pair<const char*, const char*> cases[] = {
        {"5/3/2019", "2019-03-05 00:00:01"},
        {"05/03/2019 14:07:09", "2019-03-05 14:07:09"},
        {"31/12/1999 23:59:59", "1999-12-31 23:59:59"},
        {"1/1/2020", "2020-01-01 00:00:01"},
        {"5/3/2019 14:07:09 extra", "2019-03-05 14:07:09"},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(DateAndTime::SplittaDataOra(text), std::optional<std::string>(expected)) << text;
    }
    // This exact text means that no date was entered and gives an empty result, not an error. With
    // a small "d" it is an ordinary malformed text and throws, as the next test shows.
    EXPECT_EQ(DateAndTime::SplittaDataOra("Data non inserita"), std::nullopt);
}

TEST(HelpersDates, SplittaDataOraWithoutItsSeparatorsThrows) {
    // The year needs four characters, so "5/3/19" fails. A space after the date announces a time,
    // so "5/3/2019 " with nothing behind it fails while "5/3/2019" alone is accepted.
    for (const char* text : {"", "2019-03-05", "5/32019", "5/3/19", "5/3/2019 14:07", "5/3/2019 ", "data non inserita"}) {
        EXPECT_THROW(DateAndTime::SplittaDataOra(text), std::out_of_range) << text;
    }
}

TEST(HelpersDates, ToIT) {
    // Day, month and time parts are padded to two digits; the year is copied as it stands, so "99"
    // is not widened to "1999".
    const std::pair<const char*, const char*> cases[] = {
        {"2019-3-5 4:7:9", "05/03/2019 04:07:09"},
        {"2019-03-05 14:07:09", "05/03/2019 14:07:09"},
        {"99-12-31 23:59:59", "31/12/99 23:59:59"},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(DateAndTime::ToIT(text), expected) << text;
    }
}

TEST(HelpersDates, ToITWithoutItsSeparatorsThrows) {
    // The time is required here, unlike in SplittaDataOra, and the date must come first: two
    // dashes, a space, then two colons.
    for (const char* text : {"", "2019-03-05", "2019-03-05 14:07", "2019-03 14:07:09", "14:07:09 2019-03-05",
                             "2019/03/05 14:07:09"}) {
        EXPECT_THROW(DateAndTime::ToIT(text), std::out_of_range) << text;
    }
}

TEST(HelpersDates, ToTimeSpan) {
    // Two parts are hours and minutes, and a number before a dot is days. The one-argument
    // TimeSpan counts units of 100 nanoseconds, so the seventh decimal is 1 unit. A minus sign
    // covers the whole duration. The last entry is the largest value 64 bits can hold.
    const std::pair<const char*, TimeSpan> cases[] = {
        {"14:07", TimeSpan(0, 14, 7, 0)},
        {"4:7", TimeSpan(0, 4, 7, 0)},
        {"14:07:09", TimeSpan(0, 14, 7, 9)},
        {"1.02:03", TimeSpan(1, 2, 3, 0)},
        {"1.02:03:04.5", TimeSpan(1, 2, 3, 4, 500)},
        {"00:00:00.0000001", TimeSpan(1)},
        {"-1.02:03:04", -TimeSpan(1, 2, 3, 4)},
        {"-00:30", TimeSpan(0, 0, -30, 0)},
        {"  23:59:59  ", TimeSpan(0, 23, 59, 59)},
        {"10675199.02:48:05.4775807", TimeSpan(INT64_MAX)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(DateAndTime::ToTimeSpan(text), expected) << text;
    }
}

TEST(HelpersDates, ToTimeSpanRejectsWhatIsNotADuration) {
    // Covers each limit just past its edge: hour 24, minute or second 60, an eighth decimal, and
    // one unit more than the largest duration. A bare "14" is refused as well, since at least
    // hours and minutes are needed.
    for (const char* text : {"", "  ", "14", "14:", ":07", "24:00", "12:60", "12:00:60", "1.24:00", "12:00:00.",
                             "12:00:00.12345678", "+12:00", "12-00", "12:00 PM", "1.2.3:00", "abc",
                             "10675199.02:48:05.4775808", "99999999.00:00"}) {
        EXPECT_THROW(DateAndTime::ToTimeSpan(text), FormatError) << text;
    }
    // The loop above already requires "abc" to throw; this part looks at the message, which quotes
    // the rejected text.
    try {
        DateAndTime::ToTimeSpan("abc");
    } catch (const FormatError& error) {
        EXPECT_STREQ(error.what(), "String 'abc' was not recognized as a valid TimeSpan.");
    }
}
