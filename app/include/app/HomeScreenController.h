#pragma once

#include <string>
#include <vector>

#include "app/PassLifetime.h"
#include "engine/Component.h"
#include "views/FeedbackBar.h"
#include "engine/Widgets.h"

namespace TavoLark {

// The home screen. Settings: IconKeepcard, PanelTerms, PanelHelp, PanelInstructions, PanelInfo
// (object references, all required). When the screen starts it recounts the keepcards and gallery
// items, shows the keepcard button only when a keepcard exists and shows the information panel
// until the visitor has closed it once (preference "InfoPanel"). Optional settings "ExpiryWarning"
// (an object) and "ExpiryWarningText" (a label): shown while a pass expiring within WARNING_DAYS
// has photos not yet in the album (PassLifetime.h), recomputed at start and when the date changes;
// SaveWarnedPhotos saves them.
class HomeScreenController : public Engine::Component {
public:
    // Home's line under the brand: "2 passes · 6 photos", or what to do first when there is nothing.
    static std::string SummaryLine(int passes, int photos);
    static constexpr const char* INFO_PANEL_KEY = "InfoPanel";

    void OpenGallery();
    void OpenKeepcard();
    // Opens the QR screen "QRCode".
    void OpenQRCode();
    // Hides the help, terms and instructions panels (not the information panel).
    void ClosePanels();
    void ShowPanel(Engine::ScreenObject& panel);
    // Stores "InfoPanel" = 1 and hides the information panel.
    void CloseInfoPanel();
    // Opens the address in the browser; what happened is told on the optional "Feedback" bar (a
    // browser that cannot start included, which is logged too).
    void GoToWebsite(const std::string& url);
    // Saves the warned passes' photos to the album ("Tavolark") and shows how many were saved.
    void SaveWarnedPhotos();

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;
    void Update() override;

private:
    void ShowExpiryWarnings();

    Engine::Ref<Engine::ScreenObject> IconKeepcard;
    Engine::Ref<Engine::ScreenObject> PanelTerms;
    Engine::Ref<Engine::ScreenObject> PanelHelp;
    Engine::Ref<Engine::ScreenObject> PanelInstructions;
    Engine::Ref<Engine::ScreenObject> PanelInfo;
    Engine::Ref<FeedbackBar> Feedback;
    Engine::Ref<Engine::Label> Summary;
    Engine::Ref<Engine::ScreenObject> ExpiryWarning;
    Engine::Ref<Engine::Label> ExpiryWarningText;
    std::vector<TavoLark::ExpiryWarning> _warnings;
    Corvane::Helpers::DateTime _warningsDay;
};

} // namespace TavoLark
