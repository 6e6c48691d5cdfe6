#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/PassLifetime.h"
#include "helpers/DateTime.h"

namespace {

using Corvane::Helpers::DateTime;

// Days count by the device's dates, whatever the time of day: late at night the next day is one
// day away, and the expiry day itself is "today" until midnight.
TEST(PassLifetime, CountdownByTheDeviceDates) {
    const DateTime lateToday(2027, 12, 24, 23, 59, 30);
    const struct {
        std::string stored;
        std::optional<int> days;
        std::string text;
    } cases[] = {
        {"24/12/2027", 0, "Expires today"},
        {"25/12/2027", 1, "Expires in 1 day"},
        {"31/12/2027", 7, "Expires in 7 days"},
        {"23/12/2027", -1, "Expired 1 day ago"},
        {"23/11/2027", -31, "Expired 31 days ago"},
        {"05/01/2028", 12, "Expires in 12 days"},
        {"", std::nullopt, "Expiry unknown"},
        {"2027-12-31", std::nullopt, "Expiry unknown"},
        {"31/02/2027", std::nullopt, "Expiry unknown"},
        {"31/12/2027 10:00", std::nullopt, "Expiry unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(TavoLark::DaysToExpiry(c.stored, lateToday), c.days);
        EXPECT_EQ(TavoLark::DaysToExpiry(c.stored, lateToday.Date()), c.days);
        EXPECT_EQ(TavoLark::CountdownText(TavoLark::DaysToExpiry(c.stored, lateToday)), c.text);
    }
    // Past midnight the same pass counts one day less.
    EXPECT_EQ(TavoLark::DaysToExpiry("25/12/2027", lateToday.AddSeconds(31)), 0);
}

} // namespace
