/*
 * Plays a camera device or a video clip as the frame loop's live camera. The loop's services own
 * the one LiveCamera; its constructor opens the source in a MediaDecoder and registers a pump,
 * which takes at most one picture per run and pushes it as a CameraFrameEvent. CameraPicture gets
 * the image back out of such an event.
 */
#include "engine/Camera.h"

#include <chrono>

#include "MediaDecoder.h"
#include "engine/Error.h"
#include "engine/Platform.h"

namespace Engine {

namespace {

// How long a frame waits for a clip's picture the decoder has not made yet (a device is never
// waited for).
constexpr std::chrono::milliseconds CLIP_WAIT{200};
// How long starting waits for the source's first picture.
constexpr std::chrono::seconds OPEN_WAIT{10};

bool IsDevice(const std::filesystem::path& source) { return source.string().starts_with("/dev/"); }

} // namespace

// A live picture is shared, not copied; an event with only a file is decoded anew on each call.
std::shared_ptr<const Image> CameraPicture(const CameraFrameEvent& frame) {
    if (frame.Picture) return frame.Picture;
    return std::make_shared<const Image>(DecodeCameraFrame(frame.File));
}

// The old camera goes first, so when the constructor throws, no camera is left running.
void LiveCamera::Start(const std::filesystem::path& source, bool looping) {
    Stop();
    FrameLoop& loop = FrameLoop::Current();
    loop.Services().liveCamera = std::make_shared<LiveCamera>(source, looping, loop);
}

void LiveCamera::Stop() {
    if (FrameLoop::Exists()) FrameLoop::Current().Services().liveCamera.reset();
}

LiveCamera* LiveCamera::Running() {
    return FrameLoop::Exists() ? FrameLoop::Current().Services().liveCamera.get() : nullptr;
}

LiveCamera::LiveCamera(const std::filesystem::path& source, bool looping, FrameLoop& loop)
    : _source(source), _device(IsDevice(source)) {
    std::error_code error;
    if (!std::filesystem::exists(source, error)) throw EngineError("camera: no such file " + source.string());
    _decoder = std::make_unique<Detail::MediaDecoder>(source, Detail::MediaDecoder::Options{false, looping, 0, _device});
    const auto state = _decoder->WaitUntilOpened(OPEN_WAIT);
    if (state != Detail::MediaDecoder::State::Ready) {
        const std::string reason = state == Detail::MediaDecoder::State::Failed ? _decoder->Problem() : "no picture came";
        throw EngineError("camera: cannot play " + source.string() + ": " + reason);
    }
    // Clip time counts from here, after opening: started at 10 s, loop time 12.5 asks for the
    // picture at 2.5 s.
    _startedAt = loop.Time();
    _pump = loop.AddFramePump([this, &loop] { Pump(loop); });
}

LiveCamera::~LiveCamera() = default;

void LiveCamera::Pump(FrameLoop& loop) {
    if (_ended) return;
    // A device has no schedule: 1e300 lies past any picture's time.
    const double time = _device ? 1e300 : loop.Time() - _startedAt;
    auto frame = _decoder->TakeFrame(time, _device ? std::chrono::milliseconds(0) : CLIP_WAIT);
    if (frame) {
        Input::Push(CameraFrameEvent{_source, std::make_shared<const Image>(std::move(frame->Picture))});
        ++_sent;
    } else if (_decoder->Drained() || _decoder->Status() == Detail::MediaDecoder::State::Failed) {
        _ended = true; // the clip has played out; its last picture stays the camera's last frame
    }
}

} // namespace Engine
