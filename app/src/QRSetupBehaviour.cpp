/*
 * Turns scanned texts into screen changes. The scanner hands a text to OnTextMessage, which
 * lower-cases it, lets RouteQrText sort it and calls the handler for its kind. _isEnabled is the
 * gate: it closes when a text is taken, and several handlers and ClosePopUp open it again. A
 * keepcard takes a longer way, because CheckKeepcard asks the service and the answer returns
 * through KeepcardFound or KeepcardError. The parameters reach the next screen through
 * Globals::QrParams.
 */
#include "app/QRSetupBehaviour.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <stdexcept>

#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "records/Keepcard.h"
#include "services/Globals.h"

namespace TavoLark {

namespace {

// This word selects the keepcard route, while KEEPCARD_MARKER tells where its parameters begin.
// The markers are lower-case because they are compared with lower-cased text.
constexpr std::string_view KEEPCARD_ROUTE = "fotokey";
constexpr std::string_view KEEPCARD_MARKER = "keepcard";
constexpr std::string_view PHOTOWALL_MARKER = "photowallcode";
constexpr std::size_t PHOTO_PIECES = 1;
constexpr std::size_t VIDEO_PIECES = 5;
constexpr std::size_t KEEPCARD_PIECES = 2;

void Debug(std::string_view line) {
    if (Globals::IsDebug) Engine::Log::Info(line);
}

std::vector<std::string> SplitPieces(std::string_view part) {
    // Starting with one piece means an empty part gives one empty piece. "a/b" gives two pieces,
    // "a/" gives "a" and an empty one, and "a//b" gives three.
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
    // In "xkeepcard/ab/12" the marker "keepcard" is found at 1 and ends at 9; the "/" there is
    // skipped and "ab/12" is returned. With just one character after the marker the result is an
    // empty text, not nullopt.
    if (at == std::string_view::npos || at + marker.size() >= text.size()) return std::nullopt;
    return std::string(text.substr(at + marker.size() + 1));
}

} // namespace

std::string LowerQrText(std::string_view text) {
    // ICU takes a 32-bit length, so the size is capped before the cast.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    // The root locale turns "I" into "i" on every device. Turkish rules would give a dotless
    // letter, and a domain containing "i" would no longer match.
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

QrRoute RouteQrText(std::string_view lowered, std::string_view qrDomain) {
    if (lowered.size() > MAX_QR_TEXT_BYTES || lowered.find('\0') != std::string_view::npos) return {};
    // An empty domain would be found in every text, so it is ruled out first. The domain has to be
    // lower-case to match. As this test comes first, a text that also holds a keepcard or
    // photowall marker still takes this route.
    if (!qrDomain.empty() && lowered.find(qrDomain) != std::string_view::npos) {
        std::optional<std::string> part = ParameterPart(lowered, qrDomain);
        if (!part) return {};
        std::vector<std::string> pieces = SplitPieces(*part);
        // With the domain "dom", "dom/a1" has one piece and leads to LoadFoto, "dom/a/b/c/d/e" has
        // five and leads to LoadVideo, and "dom/a/b" gets no screen.
        const char* screen = pieces.size() == VIDEO_PIECES ? "LoadVideo" : pieces.size() == PHOTO_PIECES ? "LoadFoto" : "";
        return {QrRouteKind::PhotoOrVideo, screen, std::move(*part), std::move(pieces)};
    }
    if (lowered.find(KEEPCARD_ROUTE) != std::string_view::npos) {
        // A text that fails here is not tried as a photowall text afterwards.
        std::optional<std::string> part = ParameterPart(lowered, KEEPCARD_MARKER);
        if (!part) return {};
        std::vector<std::string> pieces = SplitPieces(*part);
        const char* screen = pieces.size() == KEEPCARD_PIECES ? "LoadKeepcard" : "";
        return {QrRouteKind::Keepcard, screen, std::move(*part), std::move(pieces)};
    }
    if (lowered.find(PHOTOWALL_MARKER) != std::string_view::npos) {
        std::optional<std::string> part = ParameterPart(lowered, PHOTOWALL_MARKER);
        if (!part) return {};
        // Copied before the return moves the part away, since both fields hold the same text.
        std::vector<std::string> whole{*part};
        return {QrRouteKind::Photowall, "LoadPhotowall", std::move(*part), std::move(whole)};
    }
    return {};
}

void QRSetupBehaviour::Configure(Engine::ComponentSettings& settings) {
    PanelQRInvalid = settings.RequiredObject("PanelQRInvalid");
    e_qrController = settings.ComponentOn<Engine::QrScanner>("e_qrController");
    BlackPanel = settings.RequiredObject("BlackPanel");
}

void QRSetupBehaviour::DeclareOperations(Engine::OperationTable& table) {
    table.Add("StopCamera", &QRSetupBehaviour::StopCamera);
    table.Add("ClosePopUp", &QRSetupBehaviour::ClosePopUp);
    table.Add("Back", &QRSetupBehaviour::Back);
}

void QRSetupBehaviour::Awake() {
    if (!e_qrController) return;
    _scanFinished = e_qrController->OnScanFinished.Add([this](const std::string& text) { OnTextMessage(text); });
}

void QRSetupBehaviour::Start() {
    // The component is passed as a parameter because the coroutine keeps its parameters, while
    // captures would vanish with the temporary lambda at the first wait.
    StartRoutine([](QRSetupBehaviour& self) -> Engine::Routine {
        Globals::QrParams.clear();
        self._tavolarkServiceManager = TavolarkServiceManager::Instance();
        if (!self._tavolarkServiceManager) throw std::logic_error("QRSetupBehaviour: the screen has no TavolarkServiceManager");
        self._keepcardFound = self._tavolarkServiceManager->OnKeepcardFound.Add(
            [&self](const Keepcard& keepcard) { self.KeepcardFound(&keepcard); });
        self._keepcardError = self._tavolarkServiceManager->OnKeepcardError.Add([&self] { self.KeepcardError(); });
        // The handlers above are already in place during this wait; only the uncovering of the
        // camera view is delayed.
        co_await Engine::WaitSeconds(UNCOVER_SECONDS);
        self.BlackPanel->SetActive(false);
    }(*this));
}

void QRSetupBehaviour::OnDestroy() {
    UnsubscribeKeepcardHandlers();
    _scanFinished.Reset();
}

void QRSetupBehaviour::OnTextMessage(const std::string& textReceived) {
    const std::string text = LowerQrText(textReceived);
    if (!_isEnabled) return;
    // Closed before routing, so a text that arrives during the handling ends at the check above
    // and is not queued. RoutePhotowall and KeepcardFound, which leave for another screen, do not
    // open it again.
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
    // Stored before the callers look at the screen name, so Globals::QrParams also holds the
    // pieces of a text that opens no screen.
    Globals::QrParams = route.Params;
    Debug("Parameters: " + std::to_string(route.Params.size()));
}

void QRSetupBehaviour::RoutePhotoOrVideo(const QrRoute& route) {
    Debug("QR IS VALID");
    StoreParams(route);
    // A piece count without a screen is only logged: PanelQRInvalid stays as it is and the next
    // text is taken.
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
        KeepcardError();
        return;
    }
    // Both indexes exist, because the screen name is non-empty only for exactly two pieces. The
    // gate stays closed until the answer comes.
    StartRoutine(CheckKeepcard(route.Params[0], route.Params[1]));
}

// The texts are taken by value because the route they come from is a local of OnTextMessage and is
// gone while this routine still waits.
Engine::Routine QRSetupBehaviour::CheckKeepcard(std::string customer, std::string code) {
    // The answer comes through the client's notifications; awaiting the check itself tells when the
    // client is destroyed before answering, which would otherwise leave the screen busy for good.
    try {
        co_await _tavolarkServiceManager->GetKeepcardInfo(std::move(customer), std::move(code));
    } catch (const Engine::OwnerDestroyed&) {
        // Later keepcard texts then go straight to KeepcardError in RouteKeepcard.
        _tavolarkServiceManager = nullptr;
        KeepcardError();
    }
}

void QRSetupBehaviour::RoutePhotowall(const QrRoute& route) {
    StoreParams(route);
    Engine::Log::Info("QR PHOTOWALL");
    StopCamera();
    Engine::FrameLoop::Current().LoadScreen(route.Screen);
}

void QRSetupBehaviour::NotValid() {
    _isEnabled = true;
    Debug("QR IS NOT VALID");
    PanelQRInvalid->SetActive(true);
}

void QRSetupBehaviour::KeepcardFound(const Keepcard* keepcard) {
    // The handler added in Start passes the address of a real keepcard, so null can come only from
    // another caller; it is treated as a failed check.
    if (!keepcard) {
        KeepcardError();
        return;
    }
    Keepcard::AddKeepcard(*keepcard);
    // After one stored keepcard no further answer from the service is taken.
    UnsubscribeKeepcardHandlers();
    StopCamera();
    Engine::FrameLoop::Current().LoadScreen("LoadKeepcard");
}

void QRSetupBehaviour::KeepcardError() {
    Debug("Keepcard not valid!");
    PanelQRInvalid->SetActive(true);
    _isEnabled = true;
}

// The view is covered even when there is no scanner. Only Awake subscribes to the scanner, so
// after this call the component receives no more scans.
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

// Runs a second time from OnDestroy after KeepcardFound, so it has to work on subscriptions that
// are already reset.
void QRSetupBehaviour::UnsubscribeKeepcardHandlers() {
    _keepcardFound.Reset();
    _keepcardError.Reset();
}

} // namespace TavoLark
