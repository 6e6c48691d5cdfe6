#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/Component.h"
#include "views/FeedbackBar.h"
#include "engine/Widgets.h"
#include "engine/ImageTracker.h"
#include "engine/Routine.h"
#include "engine/VideoPlayer.h"

namespace TavoLark {

// There is no file at a path that had to name one.
class FileNotFoundError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The AR photo view (screen "ARFoto"): the photo of the last photo QR code (Globals::LastARFoto)
// is the image target "ImageTarget-DynamicLoad" of the camera's tracker; while the print is
// tracked the frame video (the media folder + Globals::FrameName) plays, drawn by the tracker over
// the camera picture on the print (its packed alpha letting the print show through), and
// QuadVideoSurface follows the print under the target.
//
// Settings: "Tracker" (an object carrying the ImageTracker), "TransparentVideo" (an object carrying
// the frame video's VideoPlayer), "QuadVideoSurface" (an object), all required; "target" (an
// object already carrying an image target: nothing is made at run time).
class ARFotoController : public Engine::Component {
public:
    static constexpr float MARKER_WIDTH = 20.506f;
    static constexpr float MARKER_HEIGHT = 15.782f;
    static constexpr const char* TARGET_NAME = "ImageTarget-DynamicLoad";
    static constexpr double TALL_SCALE = 1.33;
    static constexpr double WIDE_SCALE = 0.75;

    // Takes the frame video's path from Globals at this moment.
    ARFotoController();

    // Reads an image file into a texture: RGB, 8 bits a channel, for ".jpg" and ".jpeg" in any
    // case, RGBA otherwise. Throws std::invalid_argument "Parameter 'imagePath' is null or empty!"
    // for an empty path and FileNotFoundError "File not found at PATH" when nothing is there.
    // A file that cannot be read or decoded is logged as an error and gives null.
    static std::shared_ptr<const Engine::Texture> LoadImageAtPath(const std::string& imagePath);

    // The overlay's scale on the target: (1, 1.33, 1) for a photo not wider than tall, else
    // (1, 0.75, 1).
    static Engine::Vector3 OverlayScale(int width, int height);

    // Set-up: once the photo is read (on a worker, while the frames go on), the target, the
    // overlay and the frame video (a routine started when the screen starts). A photo that cannot
    // be read ends it there. Any thread may call LoadImageAtPath.
    Engine::Routine ActivateAR();
    void Prepared(Engine::VideoPlayer& vPlayer);
    void OnTargetFound();
    void OnTargetLost();
    // Shares the photo with the subject "My AR Experience!" (in the visitor's language); a failure
    // is logged and told on the optional "Feedback" bar.
    void ShareFoto();
    void Back();

    const std::string& VideoPath() const { return video; }
    bool Vertical() const { return vertical; }
    bool VideoReady() const { return _videoReady; }
    Engine::ScreenObject* Target() const { return target.Get(); }

protected:
    void Configure(Engine::ComponentSettings& settings) override;
    void DeclareOperations(Engine::OperationTable& table) override;
    void Start() override;

private:
    Engine::Ref<Engine::ImageTracker> Tracker;
    Engine::Ref<Engine::VideoPlayer> TransparentVideo;
    Engine::Ref<Engine::ScreenObject> QuadVideoSurface;
    Engine::Ref<FeedbackBar> Feedback;
    Engine::Ref<Engine::ScreenObject> target;
    // The hint over the camera picture (setting "Hint", optional): "Found it! Hold still" while the
    // print is tracked, its layout text otherwise.
    Engine::Ref<Engine::Label> Hint;
    std::string _searchHint;
    std::string video;
    bool vertical = false;
    bool _videoReady = false;
    Engine::Ref<Engine::AudioSource> _audioSource;
};

} // namespace TavoLark
