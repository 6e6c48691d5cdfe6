#pragma once

namespace Engine {

// The device state and platform services of one run, kept by the FrameLoop (FrameLoop::Services()).
// Each service's own header offers the accessor components use.
struct Platform {
    struct KeyState {
        bool held = false;     // in the current frame
        bool previous = false; // in the frame before
        bool next = false;     // from the next frame on
    };
    KeyState back;

    // Called by the loop at the start of each frame.
    void AdvanceInput() {
        back.previous = back.held;
        back.held = back.next;
    }
};

} // namespace Engine
