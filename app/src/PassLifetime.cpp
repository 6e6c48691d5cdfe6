/*
 * Works out how many days a keepcard has left, words that as a countdown, and collects warnings
 * for cards about to expire with photos still outside the album. The countdown and the warnings
 * rest on the same day count, so they agree on which day a card ends.
 */
#include "app/PassLifetime.h"

#include <filesystem>
#include <system_error>

#include "app/KeepcardController.h"
#include "engine/Ascii.h"
#include "engine/Strings.h"
#include "helpers/DateFormat.h"
#include "services/PhotoLedger.h"
#include "storage/ConnectionScope.h"
#include "storage/DB.h"

namespace TavoLark {

using Corvane::Helpers::DateTime;

namespace {

constexpr const char* KEEPCARDS = "SELECT customer, code, expiration FROM Keepcard ORDER BY ID";

} // namespace

// Both sides are cut to their dates, so the hour plays no part: an expiry on 10 May seen on 8 May
// at 23:00 gives 2. Past expiries give negative numbers, and unreadable text gives no value.
std::optional<int> DaysToExpiry(std::string_view storedExpiry, const DateTime& today) {
    const std::optional<DateTime> expiry = ParseExpiration(storedExpiry);
    if (!expiry) return std::nullopt;
    return static_cast<int>((expiry->Date() - today.Date()).Days());
}

std::string CountdownText(std::optional<int> daysLeft) {
    if (!daysLeft) return Engine::Translate("Expiry unknown");
    if (*daysLeft == 0) return Engine::Translate("Expires today");
    if (*daysLeft > 0) return Engine::TranslateCount("Expires in {0} days", *daysLeft);
    // Only negative counts reach this point, so -3 is shown as 3 days ago.
    return Engine::TranslateCount("Expired {0} days ago", -*daysLeft);
}

std::string ExpiryWarning::Text() const {
    return Engine::TranslateCount("{0} photos of {1} not yet in your album: save them before {2}",
                                  static_cast<long long>(Unsaved.size()), {Engine::Ascii::ToUpper(Customer), ExpiryDate});
}

std::vector<ExpiryWarning> ExpiryWarnings(const std::shared_ptr<Corvane::Tabula::Data::DB>& db,
                                          const std::string& mediaFolder, const DateTime& today) {
    Corvane::Tabula::Data::ConnectionScope connection(db);
    const auto keepcards = db->GetDataTable(KEEPCARDS);
    connection.Close();
    std::vector<ExpiryWarning> warnings;
    for (const auto& row : keepcards.Rows()) {
        const std::string stored = row->Item("expiration").ToText();
        const std::optional<int> days = DaysToExpiry(stored, today);
        // Both ends are included: a card expiring today and one exactly WARNING_DAYS away are
        // still considered.
        if (!days || *days < 0 || *days > WARNING_DAYS) continue;
        ExpiryWarning warning;
        warning.Customer = row->Item("customer").ToText();
        warning.Code = row->Item("code").ToText();
        warning.DaysLeft = *days;
        // Dereferencing is sound here because DaysToExpiry has already parsed this same text.
        warning.ExpiryDate = Corvane::Helpers::DateFormat::Format(*ParseExpiration(stored), "d",
                                                                  KeepcardPanelController::GetCurrentCultureInfo());
        for (const Ledger::PhotoRecord& file : Ledger::FilesOf(db, warning.Code)) {
            // With an error code the file test returns false instead of throwing, so a file that
            // cannot be examined counts as absent.
            std::error_code error;
            if (file.Purged || file.InAlbum || !file.TrashedAt.empty() ||
                !std::filesystem::is_regular_file(std::filesystem::path(mediaFolder) / file.FileName, error)) {
                continue;
            }
            warning.Unsaved.push_back(file.FileName);
        }
        // A card whose photos are all dealt with produces no warning.
        if (!warning.Unsaved.empty()) warnings.push_back(std::move(warning));
    }
    return warnings;
}

} // namespace TavoLark
