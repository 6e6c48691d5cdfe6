#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace Engine {

enum class Key { Back };

// A finger (or the mouse) on the screen, in screen pixels: Down, Move while held, Up. A tap is Down
// then Up at one place, a long press the same with time between, a drag Down, Moves, Up; Scroll
// carries the wheel's (or a fling's) distance in DeltaX/DeltaY.
enum class PointerAction { Down, Up, Move, Scroll };
struct PointerEvent {
    PointerAction Action = PointerAction::Down;
    double X = 0;
    double Y = 0;
    double DeltaX = 0;
    double DeltaY = 0;
};
// A key went down or up.
struct KeyEvent {
    Engine::Key Key = Key::Back;
    bool Down = true;
};
class Image;

// The camera took a frame: a picture file (JPEG or PNG), or a live camera's picture (engine/Camera.h:
// `Picture` set, `File` its source).
struct CameraFrameEvent {
    std::filesystem::path File;
    std::shared_ptr<const Image> Picture = nullptr;
};
// A code reader decoded a text (a QR code's contents) from what the camera sees.
struct DecodedTextEvent {
    std::string Text;
};
// The visitor typed on a keyboard while a text field wanted it (Input::WantTyping): Text (UTF-8), or
// Erase (the last character), or Enter.
enum class TypingAction { Text, Erase, Enter };
struct TypingEvent {
    TypingAction Action = TypingAction::Text;
    std::string Text;
};
using InputEvent = std::variant<PointerEvent, KeyEvent, CameraFrameEvent, DecodedTextEvent, TypingEvent>;

// The device's input as a queue of events. Every back end (the terminal, the window, a test) feeds
// it the same way with Push; events pushed before a frame (or during one) are the events of the
// next frame, in the order pushed, and components read them during that frame (Events, EventsOf),
// each reader seeing all of them. Key events also set the key state that GetKey reads (the phone's
// back key, escape on a desktop). Main thread only; the running FrameLoop keeps the state.
class Input {
public:
    static void Push(InputEvent event);
    // The events of the current frame.
    static const std::vector<InputEvent>& Events();
    // The current frame's events of one kind: Input::EventsOf<DecodedTextEvent>().
    template <class T>
    static std::vector<T> EventsOf() {
        std::vector<T> found;
        for (const InputEvent& event : Events()) {
            if (const T* wanted = std::get_if<T>(&event)) found.push_back(*wanted);
        }
        return found;
    }

    // Held down in the current frame, or pressed in it (a press down and up within one frame
    // counts for that frame).
    static bool GetKey(Key key);
    // Went down in the current frame (not held in the frame before), even when it came up again
    // before the frame.
    static bool GetKeyDown(Key key);
    // Presses or releases the key from the next frame on (Push of a KeyEvent).
    static void SetKey(Key key, bool down);

    // Whether a text field is open for typing: a keyboard back end then sends what is typed as
    // TypingEvents (and its shortcut keys type too).
    static void WantTyping(bool wanted);
    static bool TypingWanted();
};

} // namespace Engine
