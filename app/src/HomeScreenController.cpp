#include "app/HomeScreenController.h"

#include "engine/Browser.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Preferences.h"
#include "services/Globals.h"

namespace TavoLark {

void HomeScreenController::Configure(Engine::ComponentSettings& settings) {
    IconKeepcard = settings.RequiredObject("IconKeepcard");
    PanelTerms = settings.RequiredObject("PanelTerms");
    PanelHelp = settings.RequiredObject("PanelHelp");
    PanelInstructions = settings.RequiredObject("PanelInstructions");
    PanelInfo = settings.RequiredObject("PanelInfo");
    Feedback = settings.ComponentOn<FeedbackBar>("Feedback");
    Summary = settings.ComponentOn<Engine::Label>("Summary");
}

std::string HomeScreenController::SummaryLine(int passes, int photos) {
    if (passes == 0 && photos == 0) return "Scan the QR code of your keepcard to start";
    const auto count = [](int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
    return count(passes, "pass", "passes") + " \u00B7 " + count(photos, "photo", "photos");
}

void HomeScreenController::DeclareOperations(Engine::OperationTable& table) {
    table.Add("OpenGallery", &HomeScreenController::OpenGallery);
    table.Add("OpenKeepcard", &HomeScreenController::OpenKeepcard);
    table.Add("OpenQRCode", &HomeScreenController::OpenQRCode);
    table.Add("ClosePanels", &HomeScreenController::ClosePanels);
    table.Add("ShowPanel", &HomeScreenController::ShowPanel);
    table.Add("CloseInfoPanel", &HomeScreenController::CloseInfoPanel);
    table.Add("GoToWebsite", &HomeScreenController::GoToWebsite);
}

void HomeScreenController::Start() {
    Globals::UpdateCounters();
    IconKeepcard->SetActive(Globals::TotKeepcard > 0);
    if (Summary) Summary->Text = SummaryLine(Globals::TotKeepcard, Globals::TotGallery);
    if (Engine::Preferences::Current().GetInt(INFO_PANEL_KEY) == 0) PanelInfo->SetActive(true);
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
        Engine::Browser::Current().Open(url);
        if (Feedback) Feedback->Show("Opening " + url + " in your browser");
    } catch (const std::exception& error) {
        Engine::Log::Error(error.what());
        if (Feedback) Feedback->Show(std::string("The page could not be opened: ") + error.what());
    }
}

} // namespace TavoLark
