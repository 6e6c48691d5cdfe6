#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Canvas.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Routine.h"

namespace Engine {

// The QR codes found in a camera frame, as their UTF-8 texts, in the order found; empty when the
// frame holds none. Made for photos of codes, not only clean renders: a code turned at any angle,
// small in the frame or on a busy background is still found.
std::vector<std::string> DecodeQrCodes(const Image& frame);

// The camera with its QR reader (layout type "QrScanner"): in each Update it takes the frame's input
// events (engine/Input.h), decoded texts (the terminal's `scan TEXT`) and camera frames (picture
// files, `camera FILE`, or a live camera's pictures, engine/Camera.h). While working, every decoded text raises the
// scan-finished notification, one per code; after Stop, or while its object is inactive, nothing
// is taken. A picture file is decoded in the frame it comes; a live camera's pictures are decoded
// on the engine's worker, one at a time, their codes raised in a later frame: a picture that comes
// while one is being decoded waits, and a newer one takes its place. A picture that cannot be read is logged at error level. On a platform with a camera
// permission (engine/CameraPermission.h) the scanner asks for it when it starts without it, and
// sees nothing (neither texts nor frames) until it is granted. Main thread only.
class QrScanner : public Component, public Drawable {
public:
    // Raised on the main thread with each decoded text.
    Notification<std::string> OnScanFinished;

    // Stops the camera and the decoding for good.
    void Stop();
    bool IsWorking() const { return _working; }

    // A text as if decoded from the camera; ignored once stopped.
    void TextDecoded(const std::string& text);
    // A camera frame: each QR code found in it raises one notification (until a handler stops the
    // scanner); a frame with no code raises nothing. Ignored once stopped.
    void CameraFrame(const Image& frame);

    // "working", "stopped" or "no camera permission", then the last text read, e.g.
    // `working, read "k7d2x9"`.
    std::string State() const override;

    // The last camera picture over the object's rectangle (filling it, cut at two sides) with a
    // viewfinder square in the middle; nothing before the first picture.
    void Draw(Canvas& canvas, const Rect& rect) const override;

protected:
    void Start() override;
    void Update() override;

private:
    void Raise(const std::string& text);
    void DecodeLive(std::shared_ptr<const Image> picture);
    Routine DecodeLivePictures();
    bool _working = true;
    bool _decodingLive = false;
    std::shared_ptr<const Image> _nextLive; // the newest live picture waiting for the decoder
    std::optional<std::string> _lastRead;
    std::shared_ptr<const Image> _lastPicture;
};

} // namespace Engine
