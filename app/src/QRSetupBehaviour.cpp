/*
 * Turns the text of a scanned or typed code into the screen to open next. Scanner text and the
 * code field both end in OnTextMessage, which lower-cases the text, has RouteQrText sort it by
 * marker and hands the route to one method per kind. The pieces of the code are left in
 * Globals::QrParams before a screen is loaded. A keepcard is first checked by the service in a
 * routine and stored, and problems end in a pop-up. The _isEnabled flag is false while a text is
 * being handled, so a second one cannot start in between.
 */
#include "app/QRSetupBehaviour.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cctype>
#include <stdexcept>

#include "app/KeepcardController.h"
#include "engine/Camera.h"
#include "engine/Commands.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Strings.h"
#include "helpers/DateFormat.h"
#include "records/Keepcard.h"
#include "services/Globals.h"

namespace TavoLark {

namespace {

constexpr std::string_view KEEPCARD_ROUTE = "fotokey";
constexpr std::string_view KEEPCARD_MARKER = "keepcard";
constexpr std::string_view PHOTOWALL_MARKER = "photowallcode";
// The number of '/'-separated pieces is what tells a photo from a video under the same domain, and
// what a complete keepcard code must have.
constexpr std::size_t PHOTO_PIECES = 1;
constexpr std::size_t VIDEO_PIECES = 5;
constexpr std::size_t KEEPCARD_PIECES = 2;

// What the pop-up says, by what went wrong; each says what the visitor can do.
std::string NotAParkCode() {
    return Engine::Translate("This is not a park code. Scan the QR code on your keepcard or on your photo.");
}
std::string NoConnection() { return Engine::Translate("No connection: your pass was not checked. Try again."); }
std::string NotKnown() {
    return Engine::Translate(
        "The photo service does not know this pass. Check that it is your keepcard, or ask at the park's photo desk.");
}
std::string ServerError() {
    return Engine::Translate("The photo service could not check your pass just now. Try again in a few minutes.");
}
std::string NotKept() {
    return Engine::Translate("Your pass could not be saved on this phone. Free some space and try again.");
}
std::string NothingTyped() {
    return Engine::Translate(
        "Type the name and the code printed on your keepcard, for example: rossi k7d2x9. Then tap Check.");
}

void Debug(std::string_view line) {
    if (Globals::IsDebug) Engine::Log::Info(line);
}

// Starts with one empty piece and opens another at each '/', so there is one more piece than
// slashes: "rossi/k7d2x9" gives 2, "a//b" gives 3 with an empty middle, and an empty part gives 1.
std::vector<std::string> SplitPieces(std::string_view part) {
    std::vector<std::string> pieces(1);
    for (char c : part) {
        if (c == '/') {
            pieces.emplace_back();
        } else {
            pieces.back().push_back(c);
        }
    }
    return pieces;
}

// The text after the first marker and the one character skipped after it; nullopt when the text
// ends before that character.
std::optional<std::string> ParameterPart(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    // With "fotokey/keepcard/rossi/k7d2x9" and the marker "keepcard", at is 8 and the part starts
    // at 8 + 8 + 1 = 17: "rossi/k7d2x9". The size test also keeps substr within the text; when the
    // skipped character is the last one, the part is empty but present.
    if (at == std::string_view::npos || at + marker.size() >= text.size()) return std::nullopt;
    return std::string(text.substr(at + marker.size() + 1));
}

} // namespace

// Rewrites typed words as the text a keepcard QR code would give, so both take the same route. The
// last word is the code and those before it are the customer, joined by single spaces: "de rossi
// k7d2x9" becomes "fotokey/keepcard/de rossi/k7d2x9". An empty result means that there is nothing
// to check.
std::string TypedCodeText(std::string_view typed) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : typed) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before it collects
            // the next word.
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return "";
    // A single word is passed on unchanged, so a whole code text typed without spaces is routed as
    // if it had been scanned.
    if (words.size() == 1) return words.front();
    std::string customer = words.front();
    for (std::size_t i = 1; i + 1 < words.size(); ++i) customer += " " + words[i];
    const std::string& code = words.back();
    // A slash inside the name or the code would add a piece and break the count of two that
    // RouteQrText expects.
    if (customer.find('/') != std::string::npos || code.find('/') != std::string::npos) return "";
    return std::string(KEEPCARD_ROUTE) + "/" + std::string(KEEPCARD_MARKER) + "/" + customer + "/" + code;
}

// Lower-cases the whole text, parameters included, so that the lower-case markers match in any
// spelling. The root locale keeps the result independent of the phone's language: under Turkish
// rules "I" would become a dotless i and a marker with an i would be missed.
std::string LowerQrText(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

// Expects text already lowered by LowerQrText, and a domain in lower case too, since the search is
// exact. The order of the tests decides: a text with the domain is a photo or video even if it
// also holds a keepcard marker. An empty screen name in the result means that the kind was
// recognised but the number of pieces was wrong.
QrRoute RouteQrText(std::string_view lowered, std::string_view qrDomain) {
    if (lowered.size() > MAX_QR_TEXT_BYTES || lowered.find('\0') != std::string_view::npos) return {};
    // An empty domain would be found in any text, so it is left out of the search.
    if (!qrDomain.empty() && lowered.find(qrDomain) != std::string_view::npos) {
        std::optional<std::string> part = ParameterPart(lowered, qrDomain);
        if (!part) return {};
        std::vector<std::string> pieces = SplitPieces(*part);
        const char* screen = pieces.size() == VIDEO_PIECES ? "LoadVideo" : pieces.size() == PHOTO_PIECES ? "LoadFoto" : "";
        return {QrRouteKind::PhotoOrVideo, screen, std::move(*part), std::move(pieces)};
    }
    if (lowered.find(KEEPCARD_ROUTE) != std::string_view::npos) {
        std::optional<std::string> part = ParameterPart(lowered, KEEPCARD_MARKER);
        if (!part) return {};
        std::vector<std::string> pieces = SplitPieces(*part);
        const char* screen = pieces.size() == KEEPCARD_PIECES ? "LoadKeepcard" : "";
        return {QrRouteKind::Keepcard, screen, std::move(*part), std::move(pieces)};
    }
    if (lowered.find(PHOTOWALL_MARKER) != std::string_view::npos) {
        std::optional<std::string> part = ParameterPart(lowered, PHOTOWALL_MARKER);
        if (!part) return {};
        // The part is kept whole as the one parameter, slashes included. It is copied before the
        // next line moves it away.
        std::vector<std::string> whole{*part};
        return {QrRouteKind::Photowall, "LoadPhotowall", std::move(*part), std::move(whole)};
    }
    return {};
}

// The black panel and the pop-up are required because later code uses them without a test. The
// other members may be null, and the methods here check them before use.
void QRSetupBehaviour::Configure(Engine::ComponentSettings& settings) {
    PanelQRInvalid = settings.RequiredObject("PanelQRInvalid");
    e_qrController = settings.ComponentOn<Engine::QrScanner>("e_qrController");
    BlackPanel = settings.RequiredObject("BlackPanel");
    QRInvalidText = settings.ComponentOn<Engine::Label>("QRInvalidText");
    PanelEnterCode = settings.Object("PanelEnterCode");
    EnteredCode = settings.ComponentOn<Engine::Label>("EnteredCode");
    ScanHint = settings.ComponentOn<Engine::Label>("ScanHint");
}

void QRSetupBehaviour::DeclareOperations(Engine::OperationTable& table) {
    table.Add("StopCamera", &QRSetupBehaviour::StopCamera);
    table.Add("ClosePopUp", &QRSetupBehaviour::ClosePopUp);
    table.Add("Back", &QRSetupBehaviour::Back);
    table.Add("EnterCode", &QRSetupBehaviour::EnterCode);
    table.Add("SubmitCode", &QRSetupBehaviour::SubmitCode);
    table.Add("CancelCode", &QRSetupBehaviour::CancelCode);
}

void QRSetupBehaviour::Awake() {
    if (PanelEnterCode && EnteredCode) {
        AddCommand("type", "type TEXT", "types TEXT into the open code field", [this](const Engine::CommandLine& command, std::ostream&) {
            if (!PanelEnterCode->ActiveSelf()) throw Engine::CommandError("the code field is not open (tap EnterCodeButton)");
            EnteredCode->Text = command.Rest;
        });
    }
    if (!e_qrController) return;
    // The subscription is held in _scanFinished; resetting it in StopCamera or OnDestroy ends the
    // calls into this object.
    _scanFinished = e_qrController->OnScanFinished.Add([this](const std::string& text) { OnTextMessage(text); });
}

void QRSetupBehaviour::Start() {
    // The lambda captures nothing and takes the object as a parameter: the closure is gone once
    // this statement ends, while a coroutine keeps its parameters across the wait.
    StartRoutine([](QRSetupBehaviour& self) -> Engine::Routine {
        // Clears the pieces of an earlier code, so that they cannot be taken for those of this
        // visit.
        Globals::QrParams.clear();
        self._tavolarkServiceManager = TavolarkServiceManager::Instance();
        if (!self._tavolarkServiceManager) throw std::logic_error("QRSetupBehaviour: the screen has no TavolarkServiceManager");
        co_await Engine::WaitSeconds(UNCOVER_SECONDS);
        self.BlackPanel->SetActive(false);
    }(*this));
}

// Without a camera the visitor is sent to the code field rather than asked to aim.
void QRSetupBehaviour::Update() {
    TakeTyping();
    const bool camera = Engine::LiveCamera::Running() != nullptr;
    // The hint is written only when the camera's presence differs from the remembered state, not
    // in each frame.
    if (!ScanHint || _hintForCamera == camera) return;
    _hintForCamera = camera;
    ScanHint->Text = camera ? Engine::Translate("Point the camera at the QR code") : Engine::Translate("No camera found: tap Enter the code");
}

// A keyboard types into the open code field; Enter checks what was typed.
void QRSetupBehaviour::TakeTyping() {
    const bool open = PanelEnterCode && EnteredCode && PanelEnterCode->ActiveInHierarchy();
    // Told on each update, so closing the panel by any path also ends the wish for typing.
    Engine::Input::WantTyping(open);
    if (!open) return;
    for (const Engine::TypingEvent& typed : Engine::Input::EventsOf<Engine::TypingEvent>()) {
        std::string& text = EnteredCode->Text;
        switch (typed.Action) {
        case Engine::TypingAction::Text:
            // A piece of typing that would pass the limit is dropped whole, never cut, so no UTF-8
            // character is split.
            if (text.size() + typed.Text.size() <= MAX_QR_TEXT_BYTES) text += typed.Text;
            break;
        case Engine::TypingAction::Erase:
            // The last character with its UTF-8 continuation bytes.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
            if (!text.empty()) text.pop_back();
            break;
        // SubmitCode closes the field, so the remaining events of this frame must not reach it.
        case Engine::TypingAction::Enter: SubmitCode(); return;
        }
    }
}

void QRSetupBehaviour::OnDestroy() {
    // The screen may be destroyed after the frame loop has gone; otherwise typing is switched off
    // so that it does not outlast the code field.
    if (Engine::FrameLoop::Exists()) Engine::Input::WantTyping(false);
    _scanFinished.Reset();
}

// The common entry for scanned and typed text. Text that arrives while another is being handled is
// dropped, not queued.
void QRSetupBehaviour::OnTextMessage(const std::string& textReceived) {
    if (!_isEnabled) return;
    // Refused as it came, before any work on it.
    if (textReceived.size() > MAX_QR_TEXT_BYTES || textReceived.find('\0') != std::string::npos) {
        NotValid();
        return;
    }
    const std::string text = LowerQrText(textReceived);
    // From here the screen is busy. Each path must either set the flag again, as ShowProblem does,
    // or leave for another screen.
    _isEnabled = false;
    Debug("got text: " + text);
    const QrRoute route = RouteQrText(text, Globals::QrDomain);
    switch (route.Kind) {
    case QrRouteKind::PhotoOrVideo: RoutePhotoOrVideo(route); return;
    case QrRouteKind::Keepcard: RouteKeepcard(route); return;
    case QrRouteKind::Photowall: RoutePhotowall(route); return;
    case QrRouteKind::NotValid: NotValid(); return;
    }
}

void QRSetupBehaviour::StoreParams(const QrRoute& route) {
    Debug(route.ParameterPart);
    // Stored before the number of pieces is judged, so a code with a wrong count also replaces the
    // earlier parameters.
    Globals::QrParams = route.Params;
    Debug("Parameters: " + std::to_string(route.Params.size()));
}

void QRSetupBehaviour::RoutePhotoOrVideo(const QrRoute& route) {
    Debug("QR IS VALID");
    StoreParams(route);
    if (route.Screen.empty()) {
        Engine::Log::Info("Number of params not valid");
    } else {
        Engine::Log::Info(route.Screen == "LoadVideo" ? "QR VIDEO" : "QR FOTO");
        StopCamera();
        Engine::FrameLoop::Current().LoadScreen(route.Screen);
    }
    _isEnabled = true;
}

void QRSetupBehaviour::RouteKeepcard(const QrRoute& route) {
    StoreParams(route);
    if (route.Screen.empty()) {
        Engine::Log::Info("Number of params not valid");
        _isEnabled = true;
        return;
    }
    Engine::Log::Info("QR KEEPCARD");
    if (!_tavolarkServiceManager) { // gone with its object: no keepcard can be checked here
        KeepcardChecked({KeepcardCheckOutcome::NoConnection, nullptr});
        return;
    }
    // Two pieces are certain here, as RouteQrText names a screen for a keepcard only with that
    // count. The screen stays busy until KeepcardChecked runs.
    StartRoutine(CheckKeepcard(route.Params[0], route.Params[1]));
}

// Takes the strings by value because the route they come from is a local of OnTextMessage and is
// gone before the service answers.
Engine::Routine QRSetupBehaviour::CheckKeepcard(std::string customer, std::string code) {
    KeepcardCheck check;
    try {
        check = co_await _tavolarkServiceManager->GetKeepcardInfo(std::move(customer), std::move(code));
    } catch (const Engine::OwnerDestroyed&) {
        // The client went before answering: the pass was not checked.
        _tavolarkServiceManager = nullptr;
    }
    KeepcardChecked(check);
}

void QRSetupBehaviour::KeepcardChecked(const KeepcardCheck& check) {
    switch (check.Outcome) {
    // The card stays owned by the check; KeepcardFound borrows the pointer for the length of the
    // call.
    case KeepcardCheckOutcome::Found: KeepcardFound(check.Found.get()); return;
    case KeepcardCheckOutcome::NotKnown: ShowProblem(NotKnown()); return;
    case KeepcardCheckOutcome::NoConnection: ShowProblem(NoConnection()); return;
    case KeepcardCheckOutcome::ServerError: ShowProblem(ServerError()); return;
    case KeepcardCheckOutcome::NotKept: ShowProblem(NotKept()); return;
    }
}

void QRSetupBehaviour::RoutePhotowall(const QrRoute& route) {
    StoreParams(route);
    Engine::Log::Info("QR PHOTOWALL");
    StopCamera();
    Engine::FrameLoop::Current().LoadScreen(route.Screen);
}

void QRSetupBehaviour::NotValid() {
    Debug("QR IS NOT VALID");
    ShowProblem(NotAParkCode());
}

// Stores the card first, then decides between the next screen and the expiry message. A null card,
// that is a Found outcome without its data, is shown as a server error.
void QRSetupBehaviour::KeepcardFound(const Keepcard* keepcard) {
    if (!keepcard) {
        KeepcardError();
        return;
    }
    try {
        Keepcard::AddKeepcard(*keepcard);
    } catch (const std::exception& error) {
        // Left unhandled, the screen would stay busy and take no text again.
        Engine::Log::Error(std::string("The keepcard could not be stored: ") + error.what());
        ShowProblem(NotKept());
        return;
    }
    if (!IsListed(keepcard->expiration(), Corvane::Helpers::DateTime::Now())) {
        // Stored like any pass, but "My keepcards" no longer lists it: say so now.
        ShowProblem(Engine::Translate(
            "This pass expired on {0} and is no longer shown in My keepcards. Scan a pass that is still valid.",
            {ExpiryText(keepcard->expiration())}));
        return;
    }
    // The busy flag stays false on this path, so no further text is taken while the screen
    // changes.
    StopCamera();
    Engine::FrameLoop::Current().LoadScreen("LoadKeepcard");
}

void QRSetupBehaviour::KeepcardError() {
    Debug("Keepcard not valid!");
    ShowProblem(ServerError());
}

std::string QRSetupBehaviour::ExpiryText(const Corvane::Helpers::DateTime& expiration) {
    return Corvane::Helpers::DateFormat::Format(expiration, "d", KeepcardPanelController::GetCurrentCultureInfo());
}

// The shared end of the failing paths: shows the text and lets the screen take codes again.
void QRSetupBehaviour::ShowProblem(const std::string& text) {
    if (QRInvalidText) QRInvalidText->Text = text;
    PanelQRInvalid->SetActive(true);
    _isEnabled = true;
}

// Covers the picture before the scanner stops, then drops the subscription. Awake alone
// subscribes, so this screen gets no scans afterwards.
void QRSetupBehaviour::StopCamera() {
    BlackPanel->SetActive(true);
    if (!e_qrController) return;
    e_qrController->Stop();
    _scanFinished.Reset();
}

void QRSetupBehaviour::Back() {
    StopCamera();
    Engine::FrameLoop::Current().LoadScreen("Home");
}

void QRSetupBehaviour::ClosePopUp(Engine::ScreenObject& panel) {
    panel.SetActive(false);
    _isEnabled = true;
}

void QRSetupBehaviour::EnterCode() {
    if (!PanelEnterCode) return;
    if (EnteredCode) EnteredCode->Text.clear();
    PanelEnterCode->SetActive(true);
}

void QRSetupBehaviour::SubmitCode() {
    // Copied before the panel closes and the text is handled; without a field it counts as nothing
    // typed.
    const std::string typed = EnteredCode ? EnteredCode->Text : std::string();
    if (PanelEnterCode) PanelEnterCode->SetActive(false);
    const std::string text = TypedCodeText(typed);
    if (text.empty()) {
        // While an earlier code is still being checked no message is shown, because ShowProblem
        // would end the busy state too early.
        if (_isEnabled) ShowProblem(NothingTyped());
        return;
    }
    OnTextMessage(text);
}

void QRSetupBehaviour::CancelCode() {
    if (PanelEnterCode) PanelEnterCode->SetActive(false);
}

} // namespace TavoLark
