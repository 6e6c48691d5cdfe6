#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/DateTime.h"

namespace Corvane::Tabula::Data {
class DB;
}

namespace TavoLark {

// Days from `today`'s date to the stored expiry's ("dd/MM/yyyy", see ParseExpiration), both dates
// of the device's time zone: 0 on the day itself, negative once past; nullopt when the text does
// not parse.
std::optional<int> DaysToExpiry(std::string_view storedExpiry, const Corvane::Helpers::DateTime& today);

// "Expires in 12 days", "Expires in 1 day", "Expires today", "Expired 1 day ago", "Expired 3 days
// ago", "Expiry unknown" (no or an unparsable expiry).
std::string CountdownText(std::optional<int> daysLeft);

// Days before the expiry from which Home warns about photos not yet in the album.
constexpr int WARNING_DAYS = 7;

// A pass expiring within WARNING_DAYS (today included) whose photos are not all in the album.
struct ExpiryWarning {
    std::string Customer;
    std::string Code;
    int DaysLeft = 0;
    std::string ExpiryDate;             // the short date of the device's culture
    std::vector<std::string> Unsaved;   // media file names, in list order
    // "3 photos of ROSSI not yet in your album: save them before 31/12/2027"
    std::string Text() const;
};

// The warnings at `today` for the keepcards of `db` (their photos: PhotoFile rows of the keepcard,
// not purged, whose file is in `mediaFolder`, and not marked saved to the album).
std::vector<ExpiryWarning> ExpiryWarnings(const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                                          const std::string& mediaFolder, const Corvane::Helpers::DateTime& today);

} // namespace TavoLark
