/*
 * Turns the input events of a frame into read QR texts, which go out through OnScanFinished.
 * Update() walks the events in order: texts that arrive decoded are raised directly, an event
 * without a picture of its own is decoded on the spot, and a live picture goes through
 * DecodeLive() to a worker. All paths end in Raise(). A handler may call Stop(), so _working is
 * tested again before each text.
 */
#include "engine/QrScanner.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <exception>
#include <functional>

#include "engine/Camera.h"
#include "engine/CameraPermission.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Worker.h"

namespace Engine {

std::vector<std::string> DecodeQrCodes(const Image& frame) {
    if (frame.Empty()) return {};
    // The view refers to the frame's pixels, so the frame must outlive the read. With four
    // channels the fourth is ignored; any other count is read as RGB.
    const ZXing::ImageView view(frame.Pixels().data(), frame.Width(), frame.Height(),
                                frame.Channels() == 4 ? ZXing::ImageFormat::RGBX : ZXing::ImageFormat::RGB,
                                static_cast<int>(frame.RowBytes()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    std::vector<std::string> texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (result.isValid()) texts.push_back(result.text());
    }
    return texts;
}

void QrScanner::Stop() { _working = false; }

void QrScanner::TextDecoded(const std::string& text) {
    if (_working) Raise(text);
}

void QrScanner::CameraFrame(const Image& frame) {
    if (!_working) return;
    for (const std::string& text : DecodeQrCodes(frame)) {
        if (!_working) return; // a handler stopped the camera: the other codes of the frame go unread
        Raise(text);
    }
}

namespace {

// The most of a read text `show` prints.
constexpr std::size_t SHOWN_BYTES = 120;

// A read text fit for one line: control characters as "?", cut (on a character boundary) with "…".
std::string Shown(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Cuts only at a byte that begins a character. If a two-byte character starts at byte 119,
        // its second byte is still added, and the cut comes at the byte after it. A text of
        // exactly 120 bytes is shown whole.
        if (shown.size() >= SHOWN_BYTES && (byte & 0xC0) != 0x80) return shown + "…";
        shown.push_back(byte < 0x20 || byte == 0x7F ? '?' : text[i]);
    }
    return shown;
}

bool CameraAllowed() {
    const CameraPermission& permission = CameraPermission::Current();
    // Where no such permission exists, the camera counts as allowed.
    return !permission.Exists() || permission.IsGranted();
}

} // namespace

void QrScanner::Start() {
    if (CameraAllowed()) return;
    Log::Warning("QrScanner: the camera permission is not granted; asking for it");
    // Nothing waits for the answer: Update() tests the permission each time and begins once it is
    // granted.
    CameraPermission::Current().Request();
}

void QrScanner::Update() {
    if (!CameraAllowed()) return;
    // Decoded texts and frames in the order they came.
    for (const InputEvent& event : Input::Events()) {
        if (!_working) return;
        if (const auto* text = std::get_if<DecodedTextEvent>(&event)) {
            TextDecoded(text->Text);
        } else if (const auto* picture = std::get_if<CameraFrameEvent>(&event)) {
            std::shared_ptr<const Image> frame;
            try {
                frame = CameraPicture(*picture);
            } catch (const ImageError& error) {
                Log::Error("camera: " + picture->File.string() + ": " + error.what());
                continue;
            }
            _lastPicture = frame;
            if (picture->Picture) {
                DecodeLive(frame);
            } else {
                CameraFrame(*frame);
            }
        }
    }
}

void QrScanner::DecodeLive(std::shared_ptr<const Image> picture) {
    // Only the newest picture waits. If B and C arrive while A is decoded, C replaces B, so a slow
    // decode does not build up a backlog.
    _nextLive = std::move(picture);
    if (_decodingLive) return;
    // Set before the start, since the routine clears it when it finishes.
    _decodingLive = true;
    StartRoutine(DecodeLivePictures());
}

Routine QrScanner::DecodeLivePictures() {
    while (_nextLive && _working) {
        // The job takes its own share of the picture, which keeps it alive on the worker while
        // _nextLive is free for the next one.
        std::function<std::vector<std::string>()> decode = [picture = std::move(_nextLive)] { return DecodeQrCodes(*picture); };
        _nextLive.reset();
        std::vector<std::string> texts;
        try {
            texts = co_await RunOnWorker(std::move(decode));
        } catch (const std::exception& error) { // the next picture is still read
            Log::Error(std::string("QrScanner: ") + error.what());
        }
        for (const std::string& text : texts) {
            // Stopped, or its object made inactive, while the picture was decoded: nothing is taken.
            if (!_working || !Object().ActiveInHierarchy() || !CameraAllowed()) break;
            Raise(text);
        }
    }
    // After a stop a picture may still be waiting; it is dropped so that it is not read later.
    _nextLive.reset();
    _decodingLive = false;
}

void QrScanner::Raise(const std::string& text) {
    // Stored before the handlers run, so State() already shows this text to them.
    _lastRead = text;
    OnScanFinished.Raise(text);
}

void QrScanner::Draw(Canvas& canvas, const Rect& rect) const {
    if (!_lastPicture) return;
    const Image& picture = *_lastPicture;
    // The larger ratio fills the whole rectangle. A 200x100 picture in a 100x100 one gets scale 1
    // and reaches 50 past each side.
    const double scale = std::max(rect.Width / picture.Width(), rect.Height / picture.Height());
    canvas.DrawImage({rect.X + (rect.Width - picture.Width() * scale) / 2,
                      rect.Y + (rect.Height - picture.Height() * scale) / 2, picture.Width() * scale,
                      picture.Height() * scale},
                     picture);
    const double side = std::min(rect.Width, rect.Height) * 0.65;
    const Rect square{rect.X + (rect.Width - side) / 2, rect.Y + (rect.Height - side) / 2, side, side};
    canvas.OutlineRect(square, Color{0, 0, 0, 110}, 14);
    canvas.OutlineRect({square.X + 3, square.Y + 3, square.Width - 6, square.Height - 6}, Color{255, 255, 255}, 8);
}

std::string QrScanner::State() const {
    std::string state = !_working ? "stopped" : CameraAllowed() ? "working" : "no camera permission";
    if (_lastRead) state += ", read \"" + Shown(*_lastRead) + "\"";
    return state;
}

} // namespace Engine
