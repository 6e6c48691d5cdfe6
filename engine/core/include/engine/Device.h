#pragma once

#include <optional>
#include <string_view>

namespace Engine {

// The device's physical orientation, with the platform's numbers.
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// "Unknown", "Portrait", "PortraitUpsideDown", "LandscapeLeft", "LandscapeRight", "FaceUp", "FaceDown".
std::string_view DeviceOrientationName(DeviceOrientation orientation);
// The orientation of that number (0 to 6), or none.
std::optional<DeviceOrientation> DeviceOrientationFromNumber(int number);

// How the screen turns: fixed in one orientation, or following the device where allowed.
enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

// The device state of the running loop: its orientation, the screen's rotation rules and the
// screen size that follows from them. The platform side (the terminal, tests) turns the device;
// components read the state and set the rules. Main thread only.
//
// The screen shows in portrait at the native size (settings "ScreenWidth", "ScreenHeight", default
// 1080 x 1920; ScreenWidth and ScreenHeight throw std::invalid_argument for a size that is not a
// whole number from 1 to 100000) and in landscape with the two swapped. Under AutoRotation it follows the device into
// each upright or landscape orientation whose auto-rotation is allowed and otherwise stays where it
// is; a fixed screen orientation holds whatever the device does.
class Device {
public:
    static DeviceOrientation Orientation();
    static void SetOrientation(DeviceOrientation orientation);

    static int ScreenWidth();
    static int ScreenHeight();
    // The orientation the screen shows in now (never AutoRotation).
    static ScreenOrientation CurrentScreenOrientation();

    static ScreenOrientation GetScreenOrientation();
    static void SetScreenOrientation(ScreenOrientation orientation);

    // Auto-rotation allowed to each orientation (all allowed at start).
    static bool AutorotateToPortrait();
    static bool AutorotateToPortraitUpsideDown();
    static bool AutorotateToLandscapeLeft();
    static bool AutorotateToLandscapeRight();
    static void SetAutorotateToPortrait(bool allowed);
    static void SetAutorotateToPortraitUpsideDown(bool allowed);
    static void SetAutorotateToLandscapeLeft(bool allowed);
    static void SetAutorotateToLandscapeRight(bool allowed);
};

} // namespace Engine
