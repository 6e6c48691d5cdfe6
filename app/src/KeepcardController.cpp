/*
 * Builds the pager of keepcards and fills its pages from the local database. The screen controller
 * reads the rows once at start, leaves out those with an unreadable date or an expiry more than 30
 * days past, and makes one prefab page for each remaining row. It hands every page its Keepcard,
 * and the page's own controller then writes the labels, requests the code picture and receives it
 * through an event. Globals link the screens: scanned parameters choose the opening page, while
 * the gallery code and the retry list are set just before another screen is loaded.
 */
#include "app/KeepcardController.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "engine/Ascii.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Strings.h"
#include "helpers/DateFormat.h"
#include "app/PassLifetime.h"
#include "records/Keepcard.h"
#include "services/PhotoLedger.h"
#include "services/Globals.h"
#include "storage/ConnectionScope.h"

namespace TavoLark {

using Corvane::Helpers::Culture;
using Corvane::Helpers::DateFormat;
using Corvane::Helpers::DateTime;
using Corvane::Helpers::TimeSpan;

namespace {

// Day comes before month, so 03/04/2025 is read as 3 April.
constexpr const char* EXPIRATION_PATTERN = "dd/MM/yyyy";
constexpr const char* EXPIRATION_CULTURE = "it-IT";
constexpr int LISTED_DAYS_AFTER_EXPIRY = 30;
constexpr const char* KEEPCARD_QUERY = "SELECT ID, expiration FROM Keepcard";

// Accepts the whole text or nothing: from_chars skips no leading spaces and reports overflow as an
// error, so an empty, padded or too large ID throws.
std::int32_t ParseId(const std::string& text) {
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Parsing stops without an error at the first character that is no digit, so "12a" would pass
    // as 12 if the end were not compared too.
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("Keepcard ID \"" + text + "\" is not a 32-bit integer");
    }
    return id;
}

// Names are produced in English whatever the device language, so two of them can be compared as
// text. For it_IT the language alone gives "Italian", the full name "Italian (Italy)".
std::string EnglishName(const icu::Locale& locale, bool languageOnly) {
    icu::UnicodeString name;
    if (languageOnly) {
        locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    } else {
        locale.getDisplayName(icu::Locale::getEnglish(), name);
    }
    std::string text;
    name.toUTF8String(text);
    return text;
}

} // namespace

// The culture is built on the first call and shared by later ones. Callers have to test the
// result, since text that does not fit the pattern gives no date.
std::optional<DateTime> ParseExpiration(std::string_view stored) {
    static const Culture italian(EXPIRATION_CULTURE);
    return DateFormat::ParseExact(stored, EXPIRATION_PATTERN, italian);
}

// The limit itself still counts as listed: an expiry of 1 March 00:00 passes until 31 March 00:00
// and fails right after. Start makes the same comparison on its own, so a change to the rule
// belongs in both places.
bool IsListed(const DateTime& expiration, const DateTime& now) {
    return expiration >= now - TimeSpan(LISTED_DAYS_AFTER_EXPIRY * TimeSpan::TicksPerDay);
}

// ---- the screen ----

void KeepcardController::Configure(Engine::ComponentSettings& settings) {
    // Only the pager and the prefab name are mandatory and stop the layout with an error. The two
    // labels may be null and are tested before each use.
    HSS = settings.ComponentOn<Engine::SnappingPager>("HSS");
    if (!HSS) throw Engine::LayoutError("KeepcardController of \"" + Object().Name() + "\": setting \"HSS\" is required");
    HorizontalPagePrefab = settings.Text("HorizontalPagePrefab");
    PageDots = settings.ComponentOn<Engine::Label>("PageDots");
    HiddenPasses = settings.ComponentOn<Engine::Label>("HiddenPasses");
    if (HorizontalPagePrefab.empty()) {
        throw Engine::LayoutError("KeepcardController of \"" + Object().Name() + "\": setting \"HorizontalPagePrefab\" is required");
    }
}

void KeepcardController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("Back", &KeepcardController::Back);
    table.Add("SeePhotos", &KeepcardController::SeePhotos);
    table.Add("RetryFailed", &KeepcardController::RetryFailed);
}

void KeepcardController::Start() {
    const auto db = Corvane::Tabula::Data::ActiveDB::Db;
    if (!db) throw Corvane::Tabula::Data::NullReferenceError("Database not available");
    Corvane::Tabula::Data::ConnectionScope connection(db);
    const MDDataTable keepcards = db->GetDataTable(KEEPCARD_QUERY);
    // The rows stay readable in keepcards, so the connection need not remain open while pages are
    // built.
    connection.Close();

    const std::filesystem::path prefab = Engine::FrameLoop::ScreensFolder() / "prefabs" / (HorizontalPagePrefab + ".json");
    int pages = 0;
    int scannedPage = 0;
    std::vector<std::string> hidden;
    for (const MDDataRowPtr& row : keepcards.Rows()) {
        const std::string stored = row->Item("expiration").ToText();
        const std::optional<DateTime> expiration = ParseExpiration(stored);
        // A row with an unreadable date gets no page and is not counted among the hidden passes
        // either; the log is its only trace.
        if (!expiration) {
            Engine::Log::Error("Invalid DateTime Format. Expiration Date: " + stored);
            continue;
        }
        const DateTime dateToCheck = DateTime::Now() - TimeSpan(LISTED_DAYS_AFTER_EXPIRY * TimeSpan::TicksPerDay);
        if (Globals::IsDebug) {
            Engine::Log::Info("ExpirationDate: " + DateFormat::Format(*expiration, "G", Culture::Current()));
            Engine::Log::Info("DateToCheck: " + DateFormat::Format(dateToCheck, "G", Culture::Current()));
        }
        // Just the formatted date is kept, for the line under the pager that tells which passes
        // have dropped out.
        if (*expiration < dateToCheck) {
            hidden.push_back(DateFormat::Format(*expiration, "d", KeepcardPanelController::GetCurrentCultureInfo()));
            continue;
        }

        // Names count from 1 because pages is raised before use, while pager positions count from
        // 0. The third page made is therefore number 3 at index 2, hence the pages - 1 below.
        Engine::ScreenObject& page =
            OwnerScreen().Instantiate(prefab, PAGE_NAME + std::to_string(++pages), &HSS->Object());
        auto* panel = page.GetComponent<KeepcardPanelController>();
        if (!panel) throw std::logic_error("the prefab " + HorizontalPagePrefab + " has no KeepcardPanelController");
        // The panel must have its card before its own Start runs, which throws on a null keepCard.
        // A malformed ID throws from ParseId and ends the whole loop, unlike a bad date, which
        // skips one row.
        panel->keepCard = std::make_shared<Keepcard>(ParseId(row->Item("ID").ToText()), db);
        // Entry 0 is compared with the customer and entry 1 with the code. Only the card's side is
        // lowered here, so the scanned entries must already be in lower case to match. Should
        // several cards match, the last one wins; with none, the first page opens.
        const auto& scanned = Globals::QrParams;
        if (scanned.size() == 2 && Engine::Ascii::ToLower(panel->keepCard->customer()) == scanned[0] &&
            Engine::Ascii::ToLower(panel->keepCard->code()) == scanned[1]) {
            scannedPage = pages - 1;
        }
        HSS->AddPage(page);
    }
    HSS->ShowPage(scannedPage);
    if (HiddenPasses) {
        std::string line;
        for (const std::string& date : hidden) line += (line.empty() ? "" : ", ") + date;
        // The count fills {0} and the joined dates fill {1}. An empty list clears the text and
        // hides the label's object.
        HiddenPasses->Text =
            hidden.empty() ? ""
                           : Engine::TranslateCount("{0} passes that expired on {1} are no longer shown.",
                                                    static_cast<long long>(hidden.size()), {line});
        HiddenPasses->Object().SetActive(!hidden.empty());
    }
    ShowPageDots();
}

// Polling the pager catches a page change whatever caused it.
void KeepcardController::Update() {
    if (HSS && HSS->CurrentPage() != _shownPage) ShowPageDots();
}

// Draws one dot per page with the current one filled: three pages at index 1 give an empty, a
// filled and an empty dot. With fewer than two pages the label is left blank.
void KeepcardController::ShowPageDots() const {
    if (!PageDots || !HSS) return;
    const int count = static_cast<int>(HSS->Pages().size());
    std::string dots;
    for (int i = 0; i < count; ++i) dots += (i ? " " : "") + std::string(i == HSS->CurrentPage() ? "\u25CF" : "\u25CB");
    PageDots->Text = count > 1 ? dots : "";
    // Remembering the page drawn stops Update from rebuilding the same dots every frame. The
    // method is const, hence the cast.
    const_cast<KeepcardController*>(this)->_shownPage = HSS->CurrentPage();
}

void KeepcardController::Back() { Engine::FrameLoop::Current().LoadScreen("Home"); }

// Gathers the failed files of every keepcard in the table, including those whose page is hidden,
// not just the card on view. If there are none, the screen stays and the earlier RetryFiles value
// is untouched.
void KeepcardController::RetryFailed() {
    const auto db = Corvane::Tabula::Data::ActiveDB::Db;
    if (!db) return;
    Corvane::Tabula::Data::ConnectionScope connection(db);
    const MDDataTable keepcards = db->GetDataTable("SELECT code FROM Keepcard");
    connection.Close();
    std::vector<std::string> failed;
    for (const MDDataRowPtr& row : keepcards.Rows()) {
        if (const auto status = Ledger::FindSyncStatus(db, row->Item("code").ToText())) {
            failed.insert(failed.end(), status->FailedFiles.begin(), status->FailedFiles.end());
        }
    }
    if (failed.empty()) return;
    // The list has to be in place before the next screen is requested.
    Globals::RetryFiles = std::move(failed);
    Engine::FrameLoop::Current().LoadScreen("LoadKeepcard");
}

void KeepcardController::SeePhotos() {
    // Cleared first, so that without a usable current page the code chosen on an earlier visit
    // does not carry over to the gallery.
    Globals::GalleryKeepcard.clear();
    const auto& pages = HSS->Pages();
    const int current = HSS->CurrentPage();
    if (current >= 0 && current < static_cast<int>(pages.size())) {
        if (const auto* panel = pages[current]->GetComponent<KeepcardPanelController>(); panel && panel->keepCard) {
            Globals::GalleryKeepcard = panel->keepCard->code();
        }
    }
    Engine::FrameLoop::Current().LoadScreen("LoadGallery");
}

// ---- one page ----

Culture KeepcardPanelController::GetCurrentCultureInfo() {
    // Turns the device culture into the main regional culture of its language. For de-AT the
    // language name is "German", which matches the plain locale de; likely subtags expand that to
    // de_Latn_DE, and the result is de-DE. Each step that fails falls back to the device culture
    // unchanged.
    const Culture current = Culture::Current();
    if (current.IsInvariant()) return current;
    UErrorCode tagStatus = U_ZERO_ERROR;
    const icu::Locale device = icu::Locale::forLanguageTag(current.Name(), tagStatus);
    const std::string language = U_SUCCESS(tagStatus) ? EnglishName(device, true) : "";
    if (language.empty()) return current;
    std::int32_t count = 0;
    const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
    for (std::int32_t i = 0; i < count; ++i) {
        // A full display name equals the bare language name only when the locale adds no region or
        // script: "German" matches, "German (Germany)" does not.
        if (EnglishName(locales[i], false) != language) continue;
        icu::Locale specific(locales[i].getLanguage());
        UErrorCode status = U_ZERO_ERROR;
        specific.addLikelySubtags(status);
        // Without a country there is no regional culture to name.
        if (U_FAILURE(status) || *specific.getCountry() == '\0') return current;
        try {
            return Culture(std::string(specific.getLanguage()) + "-" + specific.getCountry());
        } catch (const std::invalid_argument&) {
            return current;
        }
    }
    return current;
}

void KeepcardPanelController::Configure(Engine::ComponentSettings& settings) {
    NomeParco = settings.RequiredComponentOn<Engine::Label>("NomeParco");
    Credits = settings.RequiredComponentOn<Engine::Label>("Credits");
    Scadenza = settings.RequiredComponentOn<Engine::Label>("Scadenza");
    ExpiredBadge = settings.ComponentOn<Engine::Label>("ExpiredBadge");
    e_qrController = settings.ComponentOn<Engine::CodeEncoder>("e_qrController");
    qrCodeImage = settings.RequiredComponentOn<Engine::RawImage>("qrCodeImage");
    Countdown = settings.ComponentOn<Engine::Label>("Countdown");
    SyncText = settings.ComponentOn<Engine::Label>("SyncText");
    StorageText = settings.ComponentOn<Engine::Label>("StorageText");
    RetryButton = settings.Object("RetryButton");
}

// Refreshes when the date changes, so a page left open past midnight does not keep yesterday's
// countdown.
void KeepcardPanelController::Update() {
    if (keepCard && DateTime::Today() != _shownDay) ShowLifetime();
}

void KeepcardPanelController::ShowLifetime() {
    // Noted before any database work, so that an exception below is not met again on each frame of
    // the same day.
    _shownDay = DateTime::Today();
    const auto db = Corvane::Tabula::Data::ActiveDB::Db;
    std::string stored;
    // Without a database or a matching row, stored stays empty, and the countdown then has no date
    // to count to.
    if (db) {
        Corvane::Tabula::Data::ConnectionScope connection(db);
        const auto row = db->GetDataRow("SELECT expiration FROM Keepcard WHERE ID=" + std::to_string(keepCard->ID()));
        connection.Close();
        if (row) stored = row->Item("expiration").ToText();
    }
    _countdown = CountdownText(DaysToExpiry(stored, _shownDay));
    // These defaults remain if the ledger has no status or a read throws. The two reads come in
    // sequence, so when only the storage read fails, the sync text already found is kept.
    _sync = Engine::Translate("Never synced");
    _storage = Engine::Translate("Storage used: {0}", {Ledger::FormatBytes(0)});
    bool failed = false;
    if (db) {
        try {
            if (const auto status = Ledger::FindSyncStatus(db, keepCard->code())) {
                _sync = Ledger::Describe(*status);
                failed = !status->FailedFiles.empty();
            }
            _storage = Engine::Translate(
                "Storage used: {0}",
                {Ledger::FormatBytes(Ledger::StorageUsedBy(db, keepCard->code(), Globals::PersistentDataPath))});
        } catch (const std::exception& error) {
            Engine::Log::Error(std::string("Cannot read the keepcard's sync status: ") + error.what());
        }
    }
    // The texts are stored in members first, which lets State report them even where the layout
    // has no such labels.
    if (Countdown) Countdown->Text = _countdown;
    if (SyncText) SyncText->Text = _sync;
    if (StorageText) StorageText->Text = _storage;
    if (RetryButton) RetryButton->SetActive(failed);
}

std::string KeepcardPanelController::State() const { return _countdown + "; " + _sync + "; " + _storage; }



void KeepcardPanelController::Start() {
    if (!keepCard) throw std::logic_error("KeepcardPanelController of \"" + Object().Name() + "\" has no keepcard");
    NomeParco->Text = keepCard->customer();
    Credits->Text = Engine::Translate("Credits: {0}", {Corvane::Tabula::Data::DbValue(keepCard->credits()).ToText()});
    const std::string expiry = DateFormat::Format(keepCard->expiration(), "d", GetCurrentCultureInfo());
    // Past its expiry (still listed in the 30 days after): greyed, with the badge.
    const bool expired = keepCard->expiration() < DateTime::Today();
    // The test is against the start of today, so a card that expires today still reads "Valid
    // until".
    Scadenza->Text = expired ? Engine::Translate("Expired on {0}", {expiry}) : Engine::Translate("Valid until {0}", {expiry});
    if (ExpiredBadge) ExpiredBadge->Object().SetActive(expired);
    if (auto* card = Object().GetComponent<Engine::Panel>(); card && expired) card->Style = "disabled";
    // Comes before the encoder check because a page without an encoder still needs its countdown
    // and sync lines.
    ShowLifetime();
    if (!e_qrController) return;
    // Subscribing precedes Encode, so the result cannot be missed however soon it arrives. The
    // handler holds a plain this pointer, which is why OnDestroy must drop the subscription.
    _encodeFinished = e_qrController->OnEncodeFinished.Add(
        [this](const std::shared_ptr<const Engine::Texture>& texture) { qrEncodeFinished(texture); });
    Encode(keepCard->code());
}

// The return value only says whether the request was accepted and goes to the log; the picture
// itself comes through qrEncodeFinished.
void KeepcardPanelController::Encode(const std::string& barcode) {
    if (!e_qrController) return;
    switch (e_qrController->Encode(barcode)) {
    case Engine::EncodeResult::OK: Engine::Log::Info("Encode successfully !"); break;
    case Engine::EncodeResult::CODE128_CONTENT:
        Engine::Log::Error("Contents length should be between 1 and 80 characters !");
        break;
    case Engine::EncodeResult::CODE39_DIGITS: Engine::Log::Error("Only support digits"); break;
    case Engine::EncodeResult::EAN13_DIGITS:
        Engine::Log::Error("Must contain 12 digits,the 13th digit is automatically added !");
        break;
    case Engine::EncodeResult::EAN8_DIGITS:
        Engine::Log::Error("Must contain 7 digits,the 8th digit is automatically added !");
        break;
    case Engine::EncodeResult::NO_CODE_TYPE: Engine::Log::Error("Please select one code type !"); break;
    default: break;
    }
}

// A null texture leaves the previous picture in place.
void KeepcardPanelController::qrEncodeFinished(const std::shared_ptr<const Engine::Texture>& tex) {
    if (!tex) return;
    qrCodeImage->RawTexture = tex;
    codeTex = tex;
}

void KeepcardPanelController::OnDestroy() {
    _encodeFinished.Reset();
}

} // namespace TavoLark
