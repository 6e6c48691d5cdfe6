#pragma once

namespace Engine {

enum class Key { Back };

// The keys of the device (the phone's back key, escape on a desktop). The platform side (the
// terminal, tests) sets a key's state; it takes effect from the next frame on, and components read
// it during frames. Main thread only; the running FrameLoop keeps the state.
class Input {
public:
    // Held down in the current frame.
    static bool GetKey(Key key);
    // Went down in the current frame (held now, not in the frame before).
    static bool GetKeyDown(Key key);
    // Presses or releases the key from the next frame on.
    static void SetKey(Key key, bool down);
};

} // namespace Engine
