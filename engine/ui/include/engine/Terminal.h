#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "engine/Commands.h"

namespace Engine {

class FrameLoop;

// The visitor's terminal: commands, one a line, from a script or typed, each acting on the running
// frame loop. Blank lines and lines starting with "#" are skipped.
//
// Built-in commands:
//   show                   prints the current screen (Screen::Describe)
//   tap NAME               taps a button or check box (NAME may be a path, Screen::FindPath), then
//                          runs one frame (none when it quit)
//   key back [SECONDS]     holds the back key for one frame (or that long), then lets it go
//   wait SECONDS           runs that much engine time
//   until SCREEN [SECONDS] runs frames until SCREEN is shown and none of its components is still
//                          arriving (Component::Arriving; at most SECONDS, default 30)
//   until-text TEXT        runs frames until a shown label's text has TEXT, the rest of the line
//                          (at most 30 s)
//   prefs                  prints the persisted preferences, "KEY = VALUE" a line
//   camera FILE            the camera takes the picture FILE, the rest of the line (a
//                          CameraFrameEvent), then one frame; a FILE not named .jpg, .jpeg or
//                          .png is a video, played as a live camera (engine/Camera.h) from then on
//   camera stop            ends the live camera
//   scan TEXT              a code reader decodes TEXT, the rest of the line as typed (a
//                          DecodedTextEvent), then one frame
//   save-image OBJECT FILE writes the texture of a raw image (OBJECT may be a path) to a PNG file
//   orientation N          turns the device (0 unknown, 1 portrait, 2 upside down, 3 landscape
//                          left, 4 landscape right, 5 face up, 6 face down)
//   quit                   ends the run
//   help                   lists the commands, one line each with what it does
// The commands come from the loop's CommandRegistry: the terminal's own and those the components
// of the screen add (Component::AddCommand). The terminal feeds the input queue (engine/Input.h);
// it never calls into components itself, except through a tap's bindings.
class Terminal {
public:
    using Handler = CommandHandler;

    explicit Terminal(FrameLoop& loop);

    // Adds a command for as long as the terminal lives (it shadows one of that name). The handler
    // throws CommandError when the command cannot be done.
    void AddCommand(std::string name, std::string usage, std::string summary, Handler handler);

    // Runs one line. Throws CommandError for an unknown command, bad arguments or a failure.
    void Execute(const std::string& line, std::ostream& out);

    // Runs the lines until their end, `quit`, or a quit asked for by the application. With `echo`
    // each command is printed first as "> LINE". A failed command prints "error: MESSAGE" (with its
    // line number when `echo`) to `errors` and ends the run with 1; otherwise returns 0.
    int Run(std::istream& in, std::ostream& out, std::ostream& errors, bool echo);

    // A session typed by a visitor on the file descriptor `input` (the terminal): with `prompt`,
    // PROMPT before each line; while no line is ready the frames go on running (in real time
    // when the loop is paced). A failed command prints "error: MESSAGE" to `errors` and the
    // session goes on. It ends at `quit`, a quit asked for by the application, or the input's end
    // (unless `outlastInput`, when frames run on after it until a quit: a window stays open).
    // Returns 0, or 1 when the input cannot be read.
    int RunInteractive(int input, std::ostream& out, std::ostream& errors, bool prompt, bool outlastInput);

    static constexpr const char* PROMPT = "tavolark> ";

    bool Finished() const { return _finished; }

private:
    void AddBuiltIns();
    // Runs frames for that much engine time, stopping at once when the application quits.
    void RunUnlessQuit(double seconds);
    // Whether a label shown on the current screen has the text.
    bool ShowsText(std::string_view text) const;
    FrameLoop& _loop;
    std::vector<Subscription> _commands;
    bool _finished = false;
};

// Parses a number of seconds (a non-negative decimal); throws CommandError naming `what`.
double ParseSeconds(const std::string& text, const std::string& what);

} // namespace Engine
