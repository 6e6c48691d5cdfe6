/*
 * Tracks how the device is held and which way its screen is shown, and gives the screen size to
 * match. The state is one DeviceState in the running loop's services, so a Device call throws
 * std::logic_error when there is no FrameLoop. Each setter stores its value and then calls Follow,
 * which settles the shown orientation again. The size getters read that result and swap the
 * configured width and height for landscape.
 */
#include "engine/Device.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "engine/FrameLoop.h"
#include "engine/Platform.h"
#include "engine/Settings.h"

namespace Engine {

namespace {

// Looked up on each call rather than kept, since the state lives in the loop's services and a
// later loop has its own.
Platform::DeviceState& State() { return FrameLoop::Current().Services().device; }

bool Allowed(const Platform::DeviceState& state, ScreenOrientation orientation) {
    switch (orientation) {
    case ScreenOrientation::Portrait: return state.autorotatePortrait;
    case ScreenOrientation::PortraitUpsideDown: return state.autorotatePortraitUpsideDown;
    case ScreenOrientation::LandscapeLeft: return state.autorotateLandscapeLeft;
    case ScreenOrientation::LandscapeRight: return state.autorotateLandscapeRight;
    // AutoRotation is a mode, not a way to hold the screen, so it is no target to turn to.
    case ScreenOrientation::AutoRotation: return false;
    }
    return false;
}

// Unknown, FaceUp and FaceDown give nullopt: they do not tell which edge is up, so Follow leaves
// the screen as it is.
std::optional<ScreenOrientation> Upright(DeviceOrientation orientation) {
    switch (orientation) {
    case DeviceOrientation::Portrait: return ScreenOrientation::Portrait;
    case DeviceOrientation::PortraitUpsideDown: return ScreenOrientation::PortraitUpsideDown;
    case DeviceOrientation::LandscapeLeft: return ScreenOrientation::LandscapeLeft;
    case DeviceOrientation::LandscapeRight: return ScreenOrientation::LandscapeRight;
    default: return std::nullopt;
    }
}

// Turns the screen after a change of the device or of the rules.
void Follow(Platform::DeviceState& state) {
    // A fixed orientation applies at once and skips the autorotation flags, so LandscapeLeft can
    // be set even while autorotateLandscapeLeft is false.
    if (state.screenOrientation != ScreenOrientation::AutoRotation) {
        state.shownOrientation = state.screenOrientation;
        return;
    }
    // The screen turns only to an upright pose whose flag is on, and otherwise keeps its last
    // orientation. With the device in LandscapeLeft and that flag off, a portrait screen stays
    // portrait; setting the flag later turns it, because the setter runs Follow again.
    if (auto target = Upright(state.orientation); target && Allowed(state, *target)) state.shownOrientation = *target;
}

bool Landscape(ScreenOrientation orientation) {
    return orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
}

// A size setting in pixels; anything but a whole number from 1 to 100000 is an error.
int PixelSetting(const char* key, int fallback) {
    const double pixels = Settings::Number(key, fallback);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. 1080.5
    // passes the range but not the trunc test. After this the cast to int cannot overflow or lose
    // a fraction.
    if (!(pixels >= 1 && pixels <= 100000) || std::trunc(pixels) != pixels) {
        std::ostringstream text;
        text << pixels;
        throw std::invalid_argument(std::string("The setting \"") + key +
                                    "\" must be a whole number of pixels from 1 to 100000, not " + text.str());
    }
    return static_cast<int>(pixels);
}

int NativeWidth() { return PixelSetting("ScreenWidth", 1080); }
int NativeHeight() { return PixelSetting("ScreenHeight", 1920); }

} // namespace

std::string_view DeviceOrientationName(DeviceOrientation orientation) {
    switch (orientation) {
    case DeviceOrientation::Unknown: return "Unknown";
    case DeviceOrientation::Portrait: return "Portrait";
    case DeviceOrientation::PortraitUpsideDown: return "PortraitUpsideDown";
    case DeviceOrientation::LandscapeLeft: return "LandscapeLeft";
    case DeviceOrientation::LandscapeRight: return "LandscapeRight";
    case DeviceOrientation::FaceUp: return "FaceUp";
    case DeviceOrientation::FaceDown: return "FaceDown";
    }
    return "Unknown";
}

// The bound has to match the enum: an orientation numbered 7 would give nullopt until it is
// raised.
std::optional<DeviceOrientation> DeviceOrientationFromNumber(int number) {
    if (number < 0 || number > 6) return std::nullopt;
    return static_cast<DeviceOrientation>(number);
}

DeviceOrientation Device::Orientation() { return State().orientation; }

void Device::SetOrientation(DeviceOrientation orientation) {
    State().orientation = orientation;
    Follow(State());
}

// Goes by the shown orientation, not by how the device is held. With settings of 1080 by 1920, a
// screen shown in LandscapeLeft is 1920 wide and 1080 high.
int Device::ScreenWidth() { return Landscape(State().shownOrientation) ? NativeHeight() : NativeWidth(); }

int Device::ScreenHeight() { return Landscape(State().shownOrientation) ? NativeWidth() : NativeHeight(); }

// What Follow last settled on, whereas GetScreenOrientation returns the request, which may be
// AutoRotation.
ScreenOrientation Device::CurrentScreenOrientation() { return State().shownOrientation; }

ScreenOrientation Device::GetScreenOrientation() { return State().screenOrientation; }

void Device::SetScreenOrientation(ScreenOrientation orientation) {
    State().screenOrientation = orientation;
    Follow(State());
}

bool Device::AutorotateToPortrait() { return State().autorotatePortrait; }
bool Device::AutorotateToPortraitUpsideDown() { return State().autorotatePortraitUpsideDown; }
bool Device::AutorotateToLandscapeLeft() { return State().autorotateLandscapeLeft; }
bool Device::AutorotateToLandscapeRight() { return State().autorotateLandscapeRight; }

// Clearing a flag does not turn the screen away from that orientation; Follow only stops choosing
// it from then on.
void Device::SetAutorotateToPortrait(bool allowed) {
    State().autorotatePortrait = allowed;
    Follow(State());
}
void Device::SetAutorotateToPortraitUpsideDown(bool allowed) {
    State().autorotatePortraitUpsideDown = allowed;
    Follow(State());
}
void Device::SetAutorotateToLandscapeLeft(bool allowed) {
    State().autorotateLandscapeLeft = allowed;
    Follow(State());
}
void Device::SetAutorotateToLandscapeRight(bool allowed) {
    State().autorotateLandscapeRight = allowed;
    Follow(State());
}

} // namespace Engine
