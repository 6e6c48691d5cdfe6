#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Input.h"

namespace Engine {

namespace Detail {
class MediaDecoder;
} // namespace Detail

// The picture of a camera frame: the live camera's own, or the picture file decoded (3 channels).
// Throws ImageError when the file cannot be read or decoded.
std::shared_ptr<const Image> CameraPicture(const CameraFrameEvent& frame);

// A live camera: a video clip played as the camera, or a V4L2 device (a path under /dev). While it
// runs, each frame the newest of its pictures whose time has come reaches the input queue as a
// camera frame (one per frame at most; pictures a slow frame missed are dropped, none is queued
// without bound), read by the QR scanner and the AR tracker as they read a still. A clip's pictures
// come at their own times from when it started; it starts over at its end when looping, else the
// camera stops after its last picture. One per frame loop. Main thread only.
class LiveCamera {
public:
    // Starts the camera on the source, ending the one running. Throws EngineError with the reason
    // when the source cannot be opened as a video ("camera: no such file FILE", "camera: cannot play
    // FILE: REASON").
    static void Start(const std::filesystem::path& source, bool looping);
    // Ends the running camera; does nothing without one.
    static void Stop();
    // The running camera, or null.
    static LiveCamera* Running();

    LiveCamera(const std::filesystem::path& source, bool looping, FrameLoop& loop);
    ~LiveCamera();
    LiveCamera(const LiveCamera&) = delete;
    LiveCamera& operator=(const LiveCamera&) = delete;

    const std::filesystem::path& Source() const { return _source; }
    // Pictures handed to the input queue so far.
    long long FramesSent() const { return _sent; }

private:
    void Pump(FrameLoop& loop);
    std::filesystem::path _source;
    bool _device = false;
    std::unique_ptr<Detail::MediaDecoder> _decoder;
    double _startedAt = 0;
    long long _sent = 0;
    bool _ended = false;
    FramePump _pump;
};

} // namespace Engine
