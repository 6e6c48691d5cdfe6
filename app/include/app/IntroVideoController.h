#pragma once

#include "engine/Component.h"
#include "engine/VideoPlayer.h"

namespace TavoLark {

// The intro video of the first screen. When its screen starts it takes the VideoPlayer of its own
// object; when the video ends it restores the last photo, frame, trailer and video from the
// preferences into Globals and opens "Home".
class IntroVideoController : public Engine::Component {
public:
    static constexpr const char* NEXT_SCREEN = "Home";

protected:
    void Start() override;

private:
    void VideoEnded();
    Engine::Ref<Engine::VideoPlayer> videoPlayer;
};

// A diagnostic component a layout can carry: once the database is available it stores one Test row
// stamped with the current local date and time.
class TestScript : public Engine::Component {
protected:
    void Start() override;
};

// Registers every component type of the application shell under its own name.
void RegisterAppComponents();

} // namespace TavoLark
