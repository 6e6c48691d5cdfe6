/*
 * Holds date formatting and parsing to tables of literal inputs and results, in the invariant,
 * it-IT, de-DE and en-US cultures. One fixed instant is formatted through each row of the first
 * table, while parse rows carry an optional whose empty state means the text must be refused. A
 * round trip then joins both directions by parsing what was just formatted. Table rows are checked
 * with EXPECT macros that print the row, so one bad row does not hide the ones after it.
 */
#include "helpers/DateFormat.h"

#include <gtest/gtest.h>

#include <optional>

using Corvane::Helpers::Culture;
using Corvane::Helpers::DateFormat;
using Corvane::Helpers::DateTime;
using Corvane::Helpers::FormatError;

namespace {

// One row pairs a culture name and a pattern with the exact text that the sample instant must
// give.
struct FormatCase {
    const char* culture;
    const char* pattern;
    const char* expected;
};

// 2019-03-05 14:07:09.1234567, a Tuesday.
DateTime Sample() { return DateTime(2019, 3, 5, 14, 7, 9, 123).AddTicks(4567); }

// The sample has a day and month that differ and are both below ten, so a lost zero or a swap
// shows: dd/MM gives 05/03 and d/M gives 5/3. Hour 14 tells HH from hh, which gives 02. Fractions
// are cut, not rounded: ffffff on .1234567 gives 123456, where rounding would give 123457. A slash
// in the pattern stands for the culture's separator, so de-DE prints 05.03.2019. A lone d is a
// whole standard format, while %d is just the day number.
const FormatCase FormatCases[] = {
    {"", "dd/MM/yyyy HH:mm:ss", "05/03/2019 14:07:09"},
    {"", "d/M/yy H:m:s", "5/3/19 14:7:9"},
    {"", "", "03/05/2019 14:07:09"},
    {"", "G", "03/05/2019 14:07:09"},
    {"", "d", "03/05/2019"},
    {"", "T", "14:07:09"},
    {"", "s", "2019-03-05T14:07:09"},
    {"", "hh:mm tt", "02:07 PM"},
    {"", "h t", "2 P"},
    {"", "ddd dddd MMM MMMM", "Tue Tuesday Mar March"},
    {"", "y yy yyy yyyy yyyyy", "19 19 2019 2019 02019"},
    {"", "f ff fff ffff fffff ffffff fffffff", "1 12 123 1234 12345 123456 1234567"},
    {"", "ss.FFFFFFF", "09.1234567"},
    {"", "'quoted: dd' \"MM\" \\d %d", "quoted: dd MM d 5"},
    {"", "yyyy-MM-dd", "2019-03-05"},
    {"it-IT", "", "05/03/2019 14:07:09"},
    {"it-IT", "dd/MM/yyyy", "05/03/2019"},
    {"it-IT", "dddd d MMMM yyyy", "martedì 5 marzo 2019"},
    {"it-IT", "ddd d MMM", "mar 5 mar"},
    {"de-DE", "", "05.03.2019 14:07:09"},
    {"de-DE", "dd/MM/yyyy", "05.03.2019"},
    {"de-DE", "dddd, d. MMMM yyyy", "Dienstag, 5. März 2019"},
    {"en-US", "", "3/5/2019 2:07:09 PM"},
    {"en-US", "d", "3/5/2019"},
    {"en-US", "g", "3/5/2019 2:07 PM"},
    {"en-US", "MMMM dd, yyyy", "March 05, 2019"},
};

} // namespace

TEST(HelpersDateFormat, FormatsInCultures) {
    for (const auto& c : FormatCases) {
        EXPECT_EQ(DateFormat::Format(Sample(), c.pattern, Culture(c.culture)), c.expected)
            << "culture '" << c.culture << "' pattern '" << c.pattern << "'";
    }
}

// Hours 0 and 12 both print as 12 on the twelve-hour clock, so the AM or PM mark is all that tells
// midnight from noon.
TEST(HelpersDateFormat, FormatEdgeValues) {
    Culture invariant = Culture::Invariant();
    EXPECT_EQ(DateFormat::Format(DateTime(2019, 3, 5, 0, 0, 0), "hh:mm tt", invariant), "12:00 AM");
    EXPECT_EQ(DateFormat::Format(DateTime(2019, 3, 5, 12, 0, 0), "hh:mm tt", invariant), "12:00 PM");
    // F digits drop trailing zeros, and when the whole fraction is zero the point before them goes
    // too, leaving no dangling "12:00:00.".
    EXPECT_EQ(DateFormat::Format(DateTime(2019, 3, 5, 12, 0, 0), "HH:mm:ss.FFF", invariant), "12:00:00");
    EXPECT_EQ(DateFormat::Format(DateTime::MinValue(), "yyyy-MM-dd HH:mm:ss", invariant), "0001-01-01 00:00:00");
    // The largest value is the last tick of year 9999, so all seven fraction digits are nines;
    // rounding anywhere would push it past the calendar.
    EXPECT_EQ(DateFormat::Format(DateTime::MaxValue(), "yyyy-MM-dd HH:mm:ss.fffffff", invariant),
              "9999-12-31 23:59:59.9999999");
}

// Among these patterns are an unclosed quote, a trailing backslash, eight f digits where seven is
// the finest, a bare percent sign and a single letter that names no standard format. Format throws
// for them.
TEST(HelpersDateFormat, MalformedPatternsAreFormatErrors) {
    for (const char* pattern : {"dd 'MM", "yyyy\\", "ffffffff", "%", "x", "yyyy zzz", "K", "gg yyyy"}) {
        EXPECT_THROW(DateFormat::Format(Sample(), pattern, Culture::Invariant()), FormatError) << pattern;
        // ParseExact reports the same bad patterns as an empty result, so its caller cannot tell a
        // wrong pattern from text that does not match.
        EXPECT_EQ(DateFormat::ParseExact("2019", pattern, Culture::Invariant()), std::nullopt) << pattern;
    }
}

TEST(HelpersDateFormat, NumbersBeyondIntAreRefused) {
    const Culture invariant = Culture::Invariant();
    EXPECT_EQ(DateFormat::ParseExact("99999999999", "yyyyyyyyyyy", invariant), std::nullopt);
    // This is the largest 32-bit int plus one. The next case has the same ten-digit width but a
    // small value and is accepted, so the refusal depends on the number and not on its length.
    EXPECT_EQ(DateFormat::ParseExact("2147483648", "yyyyyyyyyy", invariant), std::nullopt);
    EXPECT_EQ(DateFormat::ParseExact("0000002019", "yyyyyyyyyy", invariant), DateTime(2019, 1, 1, 0, 0, 0));
}

namespace {

// An empty expected value means the parser must refuse the text. The general parsing table further
// down reuses this type, although its test does not read the pattern.
struct ParseCase {
    const char* culture;
    const char* pattern;
    const char* text;
    std::optional<DateTime> expected;
};

// A doubled specifier such as dd demands two digits, while d takes one or two. Two-digit years
// split at 50: 49 becomes 2049 and 50 becomes 1950. 12:30 AM is read as 00:30. Names match in any
// letter case. FFF takes fewer digits, so .5 is 500 milliseconds, but fff refuses .12. With a year
// given, a missing month or day becomes 1.
const ParseCase ParseCases[] = {
    {"", "dd/MM/yyyy", "05/03/2019", DateTime(2019, 3, 5)},
    {"", "d/M/yyyy", "5/3/2019", DateTime(2019, 3, 5)},
    {"", "d/M/yyyy", "05/03/2019", DateTime(2019, 3, 5)},
    {"", "dd/MM/yyyy HH:mm:ss", "05/03/2019 14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"", "yyyy-MM-dd HH:mm:ss.fff", "2019-03-05 14:07:09.123", DateTime(2019, 3, 5, 14, 7, 9, 123)},
    {"", "yyyy-MM-dd HH:mm:ss.FFF", "2019-03-05 14:07:09.5", DateTime(2019, 3, 5, 14, 7, 9, 500)},
    {"", "dd/MM/yy", "05/03/49", DateTime(2049, 3, 5)},
    {"", "dd/MM/yy", "05/03/50", DateTime(1950, 3, 5)},
    {"", "hh:mm tt dd/MM/yyyy", "12:30 AM 05/03/2019", DateTime(2019, 3, 5, 0, 30, 0)},
    {"", "hh:mm tt dd/MM/yyyy", "12:30 pm 05/03/2019", DateTime(2019, 3, 5, 12, 30, 0)},
    {"", "hh:mm tt dd/MM/yyyy", "01:30 PM 05/03/2019", DateTime(2019, 3, 5, 13, 30, 0)},
    {"", "dddd, MMMM d, yyyy", "tuesday, MARCH 5, 2019", DateTime(2019, 3, 5)},
    {"", "MMM yyyy", "Feb 2020", DateTime(2020, 2, 1)},
    {"", "yyyy", "2020", DateTime(2020, 1, 1)},
    {"", "'on' dd/MM/yyyy", "on 05/03/2019", DateTime(2019, 3, 5)},
    {"", "dd/MM/yyyy", "29/02/2020", DateTime(2020, 2, 29)},
    {"it-IT", "dd/MM/yyyy", "05/03/2019", DateTime(2019, 3, 5)},
    {"it-IT", "d MMMM yyyy", "5 marzo 2019", DateTime(2019, 3, 5)},
    {"de-DE", "dd/MM/yyyy", "05.03.2019", DateTime(2019, 3, 5)},
    {"de-DE", "dd/MM/yyyy", "05/03/2019", std::nullopt},
    {"en-US", "M/d/yyyy h:mm:ss tt", "3/5/2019 2:07:09 PM", DateTime(2019, 3, 5, 14, 7, 9)},
    // failures
    {"", "dd/MM/yyyy", "5/3/2019", std::nullopt},
    {"", "dd/MM/yyyy", " 05/03/2019", std::nullopt},
    {"", "dd/MM/yyyy", "05/03/2019 ", std::nullopt},
    {"", "dd/MM/yyyy", "05/03/19", std::nullopt},
    {"", "dd/MM/yyyy", "05/03/20190", std::nullopt},
    {"", "dd/MM/yyyy", "05-03-2019", std::nullopt},
    {"", "dd/MM/yyyy", "29/02/2019", std::nullopt},
    {"", "dd/MM/yyyy", "31/04/2019", std::nullopt},
    {"", "dd/MM/yyyy", "00/03/2019", std::nullopt},
    {"", "dd/MM/yyyy", "05/13/2019", std::nullopt},
    {"", "dd/MM/yyyy", "05/03/0000", std::nullopt},
    {"", "dd/MM/yyyy", "", std::nullopt},
    {"", "HH:mm", "24:00", std::nullopt},
    {"", "HH:mm", "12:60", std::nullopt},
    {"", "hh:mm tt", "13:00 PM", std::nullopt},
    {"", "HH:mm tt", "13:00 AM", std::nullopt},
    {"", "dddd dd/MM/yyyy", "Monday 05/03/2019", std::nullopt},
    {"", "dd dd/MM/yyyy", "06 05/03/2019", std::nullopt},
    {"", "MMMM", "Marchx", std::nullopt},
    {"", "", "05/03/2019", std::nullopt},
    {"", "yyyy-MM-dd HH:mm:ss.fff", "2019-03-05 14:07:09.12", std::nullopt},
    {"", "dd/MM/yyyy", "٠٥/03/2019", std::nullopt},
};

} // namespace

// Refused rows cover blanks that are not trimmed, leftover text, impossible dates, and parts that
// contradict each other, such as Monday for a Tuesday, day 06 beside day 05, or 13:00 marked AM.
// Digits outside ASCII do not count as digits.
TEST(HelpersDateFormat, ParseExact) {
    for (const auto& c : ParseCases) {
        EXPECT_EQ(DateFormat::ParseExact(c.text, c.pattern, Culture(c.culture)), c.expected)
            << "culture '" << c.culture << "' pattern '" << c.pattern << "' text '" << c.text << "'";
    }
}

// A pattern with no date parts takes today's date, and one with day and month takes the current
// year, unlike a pattern with a year, where the gaps become 1.
TEST(HelpersDateFormat, MissingDatePartsDefault) {
    DateTime today = DateTime::Today();
    auto timeOnly = DateFormat::ParseExact("14:07", "HH:mm", Culture::Invariant());
    // The assertion ends the test here, because the lines below dereference the optional.
    ASSERT_TRUE(timeOnly.has_value());
    // Read "today" after the parse too, in case the day changed in between.
    EXPECT_TRUE(timeOnly->Date() == today || timeOnly->Date() == DateTime::Today());
    EXPECT_EQ(timeOnly->TimeOfDay(), Corvane::Helpers::TimeSpan(0, 14, 7, 0));

    auto dayAndMonth = DateFormat::ParseExact("05/03", "dd/MM", Culture::Invariant());
    ASSERT_TRUE(dayAndMonth.has_value());
    EXPECT_EQ(dayAndMonth->Month(), 3);
    EXPECT_EQ(dayAndMonth->Day(), 5);
    // A lower bound is enough, since the year may change between reading today and parsing.
    EXPECT_GE(dayAndMonth->Year(), today.Year());
}

TEST(HelpersDateFormat, RoundTripsInEveryCulture) {
    // The values are whole seconds because none of the patterns prints a fraction, and a lost
    // fraction would break the equality. They include a leap day, the last second of a year, and
    // the first and last days of the calendar.
    const DateTime values[] = {DateTime(2019, 3, 5, 14, 7, 9), DateTime(2020, 2, 29, 0, 0, 0),
                               DateTime(1999, 12, 31, 23, 59, 59), DateTime(1, 1, 1), DateTime(9999, 12, 31, 12, 0, 0)};
    // The pattern with hh needs its tt: 23:59:59 prints as 11:59:59, and the mark is what brings
    // the evening back.
    const char* patterns[] = {"G", "dd/MM/yyyy HH:mm:ss", "yyyy-MM-dd HH:mm:ss", "dddd d MMMM yyyy hh:mm:ss tt",
                              "ddd dd MMM yyyy HH:mm:ss"};
    for (const char* name : {"", "it-IT", "de-DE", "en-US"}) {
        Culture culture(name);
        for (const char* pattern : patterns) {
            for (const DateTime& value : values) {
                std::string text = DateFormat::Format(value, pattern, culture);
                EXPECT_EQ(DateFormat::ParseExact(text, pattern, culture), value)
                    << "culture '" << name << "' pattern '" << pattern << "' text '" << text << "'";
                // Parse gets no pattern, so it has to recognise the culture's general form by
                // itself.
                EXPECT_EQ(DateFormat::Parse(DateFormat::Format(value, "", culture), culture), value)
                    << "culture '" << name << "'";
            }
        }
    }
}

namespace {

// Parse is looser than ParseExact: it trims outer blanks and takes single digits, two-digit years
// and times without seconds. The it-IT rows also accept year-first forms with a blank or a T
// before the time. The culture still rules the rest: 5/3/2019 in it-IT and 3/5/2019 in en-US are
// both 5 March, and de-DE refuses slashes.
const ParseCase GeneralCases[] = {
    {"it-IT", "", "05/03/2019", DateTime(2019, 3, 5)},
    {"it-IT", "", "5/3/2019", DateTime(2019, 3, 5)},
    {"it-IT", "", "5/3/19", DateTime(2019, 3, 5)},
    {"it-IT", "", "05/03/2019 14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"it-IT", "", "05/03/2019 14:07", DateTime(2019, 3, 5, 14, 7, 0)},
    {"it-IT", "", "  05/03/2019 4:7:9  ", DateTime(2019, 3, 5, 4, 7, 9)},
    {"it-IT", "", "2019-03-05 14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"it-IT", "", "2019-03-05T14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"it-IT", "", "2019-03-05", DateTime(2019, 3, 5)},
    {"de-DE", "", "05.03.2019 14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"en-US", "", "3/5/2019 2:07:09 PM", DateTime(2019, 3, 5, 14, 7, 9)},
    {"en-US", "", "3/5/2019 14:07", DateTime(2019, 3, 5, 14, 7, 0)},
    {"", "", "03/05/2019 14:07:09", DateTime(2019, 3, 5, 14, 7, 9)},
    {"it-IT", "", "31/02/2019", std::nullopt},
    {"it-IT", "", "05/03/2019 25:00", std::nullopt},
    {"it-IT", "", "yesterday", std::nullopt},
    {"it-IT", "", "", std::nullopt},
    {"de-DE", "", "05/03/2019", std::nullopt},
};

} // namespace

// Text that is no date, or an impossible one such as 31/02/2019, must come back as an empty result
// and not as an exception.
TEST(HelpersDateFormat, GeneralDateRules) {
    for (const auto& c : GeneralCases) {
        EXPECT_EQ(DateFormat::Parse(c.text, Culture(c.culture)), c.expected)
            << "culture '" << c.culture << "' text '" << c.text << "'";
    }
}
