#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "engine/Device.h"
#include "engine/Input.h"

namespace Engine {

namespace Detail {
struct CompletionQueue;
} // namespace Detail

class Browser;
class LiveCamera;
class CameraPermission;
class PhotoAlbum;
class Preferences;
class ShareSheet;
class SoundOutput;

// The device state and platform services of one run, kept by the FrameLoop (FrameLoop::Services()).
// Each service's own header offers the accessor components use (Preferences::Current() ...); a
// service left empty is made on first use from the folders and settings, so a test may put its own
// in first.
struct Platform {
    Platform();
    ~Platform();

    struct KeyState {
        bool held = false;     // in the current frame
        bool previous = false; // in the frame before
        bool pressed = false;  // went down in the current frame (even when up again by its end)
    };
    KeyState back;
    bool typingWanted = false;
    std::vector<InputEvent> pendingEvents; // for the next frame
    std::vector<InputEvent> frameEvents;   // of the current frame

    struct DeviceState {
        DeviceOrientation orientation = DeviceOrientation::Portrait;
        ScreenOrientation screenOrientation = ScreenOrientation::AutoRotation;
        ScreenOrientation shownOrientation = ScreenOrientation::Portrait;
        bool autorotatePortrait = true;
        bool autorotatePortraitUpsideDown = true;
        bool autorotateLandscapeLeft = true;
        bool autorotateLandscapeRight = true;
    };
    DeviceState device;

    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<CameraPermission> camera;
    std::unique_ptr<PhotoAlbum> album;
    std::unique_ptr<ShareSheet> share;
    std::unique_ptr<Browser> browser;
    // Services of the media library, made there (their deleters travel with them).
    std::shared_ptr<SoundOutput> sound;
    std::shared_ptr<LiveCamera> liveCamera;
    // The completions posted to this loop's thread (engine/Worker.h).
    std::shared_ptr<Detail::CompletionQueue> completions;

    // Called by the loop at the start of each frame: the pending events become the frame's.
    void AdvanceInput() {
        frameEvents = std::exchange(pendingEvents, {});
        back.previous = back.held;
        back.pressed = false;
        for (const InputEvent& event : frameEvents) {
            if (const auto* key = std::get_if<KeyEvent>(&event); key && key->Key == Key::Back) {
                if (key->Down && !back.held) back.pressed = true;
                back.held = key->Down;
            }
        }
    }
};

} // namespace Engine
