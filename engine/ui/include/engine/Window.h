#pragma once

#include <memory>
#include <string>

#include "engine/Canvas.h"
#include "engine/Screen.h"

namespace Engine {

// A desktop window showing the current screen, the device's screen scaled to fit the display.
// Mouse and keys become input events (Input::Push), in reference pixels of the screen:
//   the left button: pointer down, move while held, up (a click taps, holding is a long press);
//   the wheel: scroll; Escape: the back key; the keys 1 to 6: the device's orientation (as the
//   terminal's `orientation N`); a picture file dropped on the window: a camera frame.
// The running frame loop's sound output (engine/Sound.h) plays on the default sound device; without
// one the window stays silent, with a warning. Main thread only; one window at a time.
class Window {
public:
    // Opens the window. Throws RenderError when there is no display (or SDL cannot open one),
    // saying so.
    explicit Window(const std::string& title);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Takes the window's pending events into the input queue; false once the window was closed.
    bool PumpEvents();
    // Draws the screen (none: an empty background) and shows it.
    void Present(const Screen* screen);

private:
    void OpenSound();
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace Engine
