/*
 * Drives the home screen: Start refreshes the counters in Globals and derives the visible parts
 * from them, and the operations named in DeclareOperations answer the layout's controls. The state
 * kept between calls is the list of expiry warnings with the day it was computed for:
 * ShowExpiryWarnings fills both, Update compares the day with today's date, and SaveWarnedPhotos
 * works through the list and then has it computed again. Exceptions from the warning query, the
 * album and the browser are caught and logged here, so they do not end the operation that met
 * them.
 */
#include "app/HomeScreenController.h"

#include <filesystem>

#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/PhotoAlbum.h"
#include "services/PhotoLedger.h"
#include "storage/ActiveDB.h"
#include "views/GridController.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "engine/Strings.h"
#include "services/Globals.h"

namespace TavoLark {

// The five required references are used later without a null test. Feedback and Summary may stay
// empty, so each use tests them first.
void HomeScreenController::Configure(Engine::ComponentSettings& settings) {
    IconKeepcard = settings.RequiredObject("IconKeepcard");
    PanelTerms = settings.RequiredObject("PanelTerms");
    PanelHelp = settings.RequiredObject("PanelHelp");
    PanelInstructions = settings.RequiredObject("PanelInstructions");
    PanelInfo = settings.RequiredObject("PanelInfo");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
    Summary = settings.ComponentOn<Engine::Label>("Summary");
    ExpiryWarning = settings.Object("ExpiryWarning");
    ExpiryWarningText = settings.ComponentOn<Engine::Label>("ExpiryWarningText");
}

std::string HomeScreenController::SummaryLine(int passes, int photos) {
    // The hint needs both counts to be zero: 0 passes with 3 photos still gives the line with the
    // two counts.
    if (passes == 0 && photos == 0) return Engine::Translate("Scan the QR code of your keepcard to start");
    return Engine::TranslateCount("{0} passes", passes) + " \u00B7 " + Engine::TranslateCount("{0} photos", photos);
}

void HomeScreenController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("OpenGallery", &HomeScreenController::OpenGallery);
    table.Add("OpenKeepcard", &HomeScreenController::OpenKeepcard);
    table.Add("OpenQRCode", &HomeScreenController::OpenQRCode);
    table.Add("ClosePanels", &HomeScreenController::ClosePanels);
    table.Add("ShowPanel", &HomeScreenController::ShowPanel);
    table.Add("CloseInfoPanel", &HomeScreenController::CloseInfoPanel);
    table.Add("GoToWebsite", &HomeScreenController::GoToWebsite);
    table.Add("SaveWarnedPhotos", &HomeScreenController::SaveWarnedPhotos);
}

void HomeScreenController::Start() {
    // Must come first, because the button and the summary below read the totals it refreshes.
    Globals::UpdateCounters();
    IconKeepcard->SetActive(Globals::TotKeepcard > 0);
    if (Summary) Summary->Text = SummaryLine(Globals::TotKeepcard, Globals::TotGallery);
    // CloseInfoPanel stores 1 under this key. Nothing here hides the panel in that case, so it
    // keeps the state its layout gave it.
    if (Engine::Preferences::Current().GetInt(INFO_PANEL_KEY) == 0) PanelInfo->SetActive(true);
    ShowExpiryWarnings();
}

void HomeScreenController::Update() {
    // A countdown counts days: past midnight the warnings are computed again.
    if (ExpiryWarning && Corvane::Helpers::DateTime::Today() != _warningsDay) ShowExpiryWarnings();
}

void HomeScreenController::ShowExpiryWarnings() {
    if (!ExpiryWarning) return;
    // Stamped before the query, so a query that throws is not repeated by Update in every frame of
    // the same day.
    _warningsDay = Corvane::Helpers::DateTime::Today();
    // Cleared first, so that with no database or a failed query the list is empty and the warning
    // is hidden, not left showing old entries.
    _warnings.clear();
    if (Corvane::Tabula::Data::ActiveDB::Db) {
        try {
            _warnings = ExpiryWarnings(Corvane::Tabula::Data::ActiveDB::Db, Globals::PersistentDataPath, _warningsDay);
        } catch (const std::exception& error) {
            Engine::Log::Error(std::string("Cannot compute the expiry warnings: ") + error.what());
        }
    }
    std::string text;
    for (const TavoLark::ExpiryWarning& warning : _warnings) text += (text.empty() ? "" : "\n") + warning.Text();
    if (ExpiryWarningText) ExpiryWarningText->Text = text;
    ExpiryWarning->SetActive(!_warnings.empty());
}

void HomeScreenController::SaveWarnedPhotos() {
    int saved = 0;
    std::string failure;
    for (const TavoLark::ExpiryWarning& warning : _warnings) {
        for (const std::string& file : warning.Unsaved) {
            // Each file has its own try, so one failure does not stop the rest. With three files
            // and the second failing, saved ends at 2 and failure holds that error; after several
            // failures only the last message is kept.
            try {
                Engine::PhotoAlbum::Current().SaveImage(std::filesystem::path(Globals::PersistentDataPath) / file,
                                                        Grid::GridController::ALBUM, file);
                // Marked only after SaveImage has returned, so a photo whose save failed stays
                // unmarked and is warned about again.
                Ledger::MarkInAlbum(Corvane::Tabula::Data::ActiveDB::Db, file);
                ++saved;
            } catch (const std::exception& error) {
                failure = error.what();
                Engine::Log::Error("Cannot save " + file + " to the album: " + failure);
            }
        }
    }
    // Has to follow the loops, since it replaces the list they walk, and precede the outcome,
    // since it overwrites the label.
    ShowExpiryWarnings();
    const std::string outcome = std::to_string(saved) + (saved == 1 ? " photo saved" : " photos saved") +
                                (failure.empty() ? "" : "; not all: " + failure);
    Engine::Log::Info(outcome);
    if (ExpiryWarningText) {
        const std::string shown = failure.empty() ? Engine::TranslateCount("{0} photos saved", saved)
                                                  : Engine::TranslateCount("{0} photos saved; not all: {1}", saved, {failure});
        // The recount hides the object when no warning is left, so it is shown again to let the
        // outcome be read, above any warnings that remain.
        ExpiryWarning->SetActive(true);
        ExpiryWarningText->Text = shown + (ExpiryWarningText->Text.empty() ? "" : "\n" + ExpiryWarningText->Text);
    }
}

void HomeScreenController::OpenGallery() { Engine::FrameLoop::Current().LoadScreen("LoadGallery"); }

void HomeScreenController::OpenKeepcard() { Engine::FrameLoop::Current().LoadScreen("LoadKeepcard"); }

void HomeScreenController::OpenQRCode() { Engine::FrameLoop::Current().LoadScreen("QRCode"); }

void HomeScreenController::ClosePanels() {
    PanelHelp->SetActive(false);
    PanelTerms->SetActive(false);
    PanelInstructions->SetActive(false);
}

void HomeScreenController::ShowPanel(Engine::ScreenObject& panel) { panel.SetActive(true); }

void HomeScreenController::CloseInfoPanel() {
    Engine::Preferences::Current().SetInt(INFO_PANEL_KEY, 1);
    PanelInfo->SetActive(false);
}

void HomeScreenController::GoToWebsite(const std::string& url) {
    try {
        // A failure to open arrives as an exception, so the confirming message is reached only
        // when the call has returned.
        Engine::Browser::Current().Open(url);
        if (Feedback) Feedback->Show(Engine::Translate("Opening {0} in your browser", {url}));
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        if (Feedback) Feedback->Show(Engine::Translate("The page could not be opened: {0}", {error.what()}));
    }
}

} // namespace TavoLark
