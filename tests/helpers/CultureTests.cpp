/*
 * Checks the date, time and number conventions that a culture name stands for, and the
 * process-wide current culture. One table pairs each accepted name with its expected conventions,
 * and a single test walks through it. Tests that change the current culture hold a guard that puts
 * the old one back, since other code reads the same setting.
 */
#include "helpers/Culture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Corvane::Helpers::Culture;
using Corvane::Helpers::DayOfWeek;

namespace {

struct CultureCase {
    const char* name;
    // The name the culture reports, which can differ from the one asked for: "it_IT.UTF-8" becomes
    // "it-IT".
    const char* canonical;
    const char* dateSeparator;
    const char* timeSeparator;
    const char* decimalSeparator;
    const char* groupSeparator;
    const char* shortDate;
    const char* longTime;
    const char* shortTime;
    DayOfWeek firstDay;
    const char* january;
    const char* sunday;
};

// "C" and "POSIX" both give the invariant culture. It shares its separators and English names with
// en-US but not its patterns: two-digit month and day, and a 24-hour clock without "tt".
const CultureCase CultureCases[] = {
    {"it-IT", "it-IT", "/", ":", ",", ".", "dd/MM/yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Monday, "gennaio", "domenica"},
    {"it_IT.UTF-8", "it-IT", "/", ":", ",", ".", "dd/MM/yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Monday, "gennaio",
     "domenica"},
    {"de-DE", "de-DE", ".", ":", ",", ".", "dd.MM.yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Monday, "Januar", "Sonntag"},
    {"en-US", "en-US", "/", ":", ".", ",", "M/d/yyyy", "h:mm:ss tt", "h:mm tt", DayOfWeek::Sunday, "January", "Sunday"},
    {"", "", "/", ":", ".", ",", "MM/dd/yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Sunday, "January", "Sunday"},
    {"C", "", "/", ":", ".", ",", "MM/dd/yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Sunday, "January", "Sunday"},
    {"POSIX", "", "/", ":", ".", ",", "MM/dd/yyyy", "HH:mm:ss", "HH:mm", DayOfWeek::Sunday, "January", "Sunday"},
};

// Restores the device locale a test changes.
class CurrentCultureGuard {
public:
    CurrentCultureGuard() : _saved(Culture::Current()) {}
    // Runs in the destructor, so the culture is restored even when a failed assertion or an
    // exception leaves the test early. The culture is set again by its name.
    ~CurrentCultureGuard() { Culture::SetCurrent(_saved.Name()); }

private:
    Culture _saved;
};

} // namespace

TEST(HelpersCulture, ConventionsOfKnownCultures) {
    for (const auto& c : CultureCases) {
        SCOPED_TRACE(c.name);
        Culture culture(c.name);
        EXPECT_EQ(culture.Name(), c.canonical);
        EXPECT_EQ(culture.DateSeparator(), c.dateSeparator);
        EXPECT_EQ(culture.TimeSeparator(), c.timeSeparator);
        EXPECT_EQ(culture.DecimalSeparator(), c.decimalSeparator);
        EXPECT_EQ(culture.GroupSeparator(), c.groupSeparator);
        EXPECT_EQ(culture.ShortDatePattern(), c.shortDate);
        EXPECT_EQ(culture.LongTimePattern(), c.longTime);
        EXPECT_EQ(culture.ShortTimePattern(), c.shortTime);
        EXPECT_EQ(culture.FirstDayOfWeek(), c.firstDay);
        // Months count from 1, so 1 is January and 12 December.
        EXPECT_EQ(culture.MonthName(1), c.january);
        EXPECT_EQ(culture.DayName(DayOfWeek::Sunday), c.sunday);
    }
}

TEST(HelpersCulture, InvariantIsFixed) {
    Culture invariant = Culture::Invariant();
    EXPECT_TRUE(invariant.IsInvariant());
    EXPECT_TRUE(Culture("C").IsInvariant());
    EXPECT_FALSE(Culture("it-IT").IsInvariant());
    EXPECT_EQ(invariant.AMDesignator(), "AM");
    EXPECT_EQ(invariant.PMDesignator(), "PM");
    EXPECT_EQ(invariant.AbbreviatedMonthName(9), "Sep");
    EXPECT_EQ(invariant.MonthName(12), "December");
    EXPECT_EQ(invariant.AbbreviatedDayName(DayOfWeek::Saturday), "Sat");
}

TEST(HelpersCulture, UnknownNamesAndMonthsAreErrors) {
    EXPECT_THROW(Culture("zz-ZZ"), std::invalid_argument);
    // 0 and 13 are the nearest values outside the months 1 to 12. A bad month gives out_of_range,
    // an unknown culture name invalid_argument.
    EXPECT_THROW(Culture::Invariant().MonthName(0), std::out_of_range);
    EXPECT_THROW(Culture("it-IT").AbbreviatedMonthName(13), std::out_of_range);
}

TEST(HelpersCulture, SetCurrentReplacesTheDeviceLocale) {
    CurrentCultureGuard guard;
    Culture::SetCurrent("de-DE");
    EXPECT_EQ(Culture::Current().Name(), "de-DE");
    EXPECT_THROW(Culture::SetCurrent("zz-ZZ"), std::invalid_argument);
    // The failed call before this changed nothing: the name is checked before the current culture
    // is replaced.
    EXPECT_EQ(Culture::Current().Name(), "de-DE");
    Culture::SetCurrent("POSIX");
    EXPECT_TRUE(Culture::Current().IsInvariant());
}
