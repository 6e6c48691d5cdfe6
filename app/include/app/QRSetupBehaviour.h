#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Component.h"
#include "engine/QrScanner.h"
#include "engine/Widgets.h"
#include "helpers/DateTime.h"
#include "services/TavolarkServiceManager.h"

class Keepcard;

namespace TavoLark {

enum class QrRouteKind { PhotoOrVideo, Keepcard, Photowall, NotValid };

// Where a decoded QR text leads.
struct QrRoute {
    QrRouteKind Kind = QrRouteKind::NotValid;
    // "LoadFoto", "LoadVideo", "LoadKeepcard" or "LoadPhotowall"; "" when the number of pieces
    // fits no screen of the route, and when NotValid.
    std::string Screen;
    // The text after the route's marker and the character skipped after it ("" when NotValid).
    std::string ParameterPart;
    // The pieces of the parameter part: cut at every "/" with empty pieces kept, or (photowall) the
    // whole part as one piece. Empty when NotValid: such a text never reaches the split.
    std::vector<std::string> Params;
    bool operator==(const QrRoute&) const = default;
};

// Texts longer than this, or holding NUL, are not valid whatever they say.
constexpr std::size_t MAX_QR_TEXT_BYTES = 4096;

// The text lower-cased (Unicode, independent of the device language).
std::string LowerQrText(std::string_view text);

// The route of a lower-cased text, by the first test that holds: it contains qrDomain (photo: one
// piece, video: five), "fotokey" (keepcard, the pieces after the first "keepcard": two),
// "photowallcode" (photowall); otherwise NotValid. Also NotValid: a text that ends
// at its marker (no character to skip), a "fotokey" text without "keepcard", an empty qrDomain
// never matches, and a text over MAX_QR_TEXT_BYTES or holding NUL.
QrRoute RouteQrText(std::string_view lowered, std::string_view qrDomain);

// The text a visitor typed into the code field, as a scanner would have read it: a keepcard's
// customer and code ("rossi k7d2x9": the last word is the code, the words before it the customer)
// become the keepcard text "fotokey/keepcard/rossi/k7d2x9"; a single word is taken as a full text.
// Blanks around and between words are not part of it. "" when nothing was typed, or when the
// customer or code holds "/".
std::string TypedCodeText(std::string_view typed);

// The QR screen (layout type "QRSetupBehaviour"). Settings: "PanelQRInvalid", "BlackPanel"
// (object references, required), "e_qrController" (an object carrying the QrScanner; optional),
// "QRInvalidText" (the pop-up's label; optional), "PanelEnterCode" and "EnteredCode" (the code
// field's panel and its label; optional: without them there is no "Enter the code").
// Each decoded text is routed: the photo, video and photowall routes leave their parameters in
// Globals::QrParams and open "LoadFoto", "LoadVideo" or "LoadPhotowall"; a keepcard text is first
// checked with TavolarkServiceManager::Instance() (which the screen must carry; the check's own
// task gives its outcome) and stored, then "LoadKeepcard" opens. PanelQRInvalid says what went
// wrong: a text that is no park code, no connection, a pass the service does not know, a service
// error, or a pass expired too long ago to be listed (stored, but "LoadKeepcard" does not open).
// One text at a time: a text arriving while another is handled (a keepcard check included) is
// dropped. "Enter the code" (EnterCode) opens the code field; the terminal command `type TEXT`
// types into it, SubmitCode routes what was typed exactly as a scanned text (TypedCodeText).
class QRSetupBehaviour : public Engine::Component {
public:
    static constexpr double UNCOVER_SECONDS = 1.5;

    void OnTextMessage(const std::string& textReceived);
    // Covers the camera view, stops the scanner and stops listening to it.
    void StopCamera();
    // Stops the camera and opens "Home".
    void Back();
    // Hides the pop-up and takes texts again.
    void ClosePopUp(Engine::ScreenObject& panel);
    // Opens the code field, empty.
    void EnterCode();
    // Closes the field and routes what was typed.
    void SubmitCode();
    void CancelCode();
    void KeepcardFound(const Keepcard* keepcard);
    void KeepcardError();
    void KeepcardChecked(const KeepcardCheck& check);

    bool IsEnabled() const { return _isEnabled; }

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Awake() override;
    void Start() override;
    void Update() override;
    void TakeTyping();
    void OnDestroy() override;

private:
    void RoutePhotoOrVideo(const QrRoute& route);
    void RouteKeepcard(const QrRoute& route);
    Engine::Routine CheckKeepcard(std::string customer, std::string code);
    void RoutePhotowall(const QrRoute& route);
    void NotValid();
    void StoreParams(const QrRoute& route);
    // Shows PanelQRInvalid with the text and takes texts again.
    void ShowProblem(const std::string& text);
    static std::string ExpiryText(const Corvane::Helpers::DateTime& expiration);

    Engine::Ref<Engine::ScreenObject> PanelQRInvalid;
    Engine::Ref<Engine::QrScanner> e_qrController;
    Engine::Ref<Engine::ScreenObject> BlackPanel;
    Engine::Ref<Engine::Label> QRInvalidText;
    Engine::Ref<Engine::ScreenObject> PanelEnterCode;
    Engine::Ref<Engine::Label> EnteredCode;
    Engine::Ref<Engine::Label> ScanHint;
    std::optional<bool> _hintForCamera; // what ScanHint says: that a camera runs or that none does
    bool _isEnabled = true;
    Engine::Ref<TavolarkServiceManager> _tavolarkServiceManager;

    Engine::Subscription _scanFinished;
};

} // namespace TavoLark
