#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {

class FrameLoop;

// A command that cannot be done; the message says why.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One command line split at blanks: the command's name, its words, and the text after the name as
// typed (for commands taking free text, e.g. a QR text).
struct CommandLine {
    std::string Name;
    std::vector<std::string> Arguments;
    std::string Rest;
};

// The visitor's terminal: commands, one a line, from a script or typed, each acting on the running
// frame loop. Blank lines and lines starting with "#" are skipped.
//
// Built-in commands:
//   show                   prints the current screen (Screen::Describe)
//   tap NAME               taps a button or check box, then runs one frame (none when it quit)
//   key back [SECONDS]     holds the back key for one frame (or that long), then lets it go
//   wait SECONDS           runs that much engine time
//   until SCREEN [SECONDS] runs frames until SCREEN is shown (at most SECONDS, default 30)
//   prefs                  prints the persisted preferences, "KEY = VALUE" a line
//   orientation N          turns the device (0 unknown, 1 portrait, 2 upside down, 3 landscape
//                          left, 4 landscape right, 5 face up, 6 face down)
//   quit                   ends the run
//   help                   lists the commands
// Later screens add theirs with AddCommand (scan, the grid's commands).
class Terminal {
public:
    using Handler = std::function<void(const CommandLine& command, std::ostream& out)>;

    explicit Terminal(FrameLoop& loop);

    // Adds (or replaces) a command. The handler throws CommandError when the command cannot be done.
    void AddCommand(std::string name, std::string usage, Handler handler);

    // Runs one line. Throws CommandError for an unknown command, bad arguments or a failure.
    void Execute(const std::string& line, std::ostream& out);

    // Runs the lines until their end, `quit`, or a quit asked for by the application. With `echo`
    // each command is printed first as "> LINE". A failed command prints "error: MESSAGE" (with its
    // line number when `echo`) to `errors` and ends the run with 1; otherwise returns 0.
    int Run(std::istream& in, std::ostream& out, std::ostream& errors, bool echo);

    bool Finished() const { return _finished; }

private:
    struct Command {
        std::string usage;
        Handler handler;
    };
    void AddBuiltIns();
    // Runs frames for that much engine time, stopping at once when the application quits.
    void RunUnlessQuit(double seconds);
    FrameLoop& _loop;
    std::map<std::string, Command, std::less<>> _commands;
    bool _finished = false;
};

// Parses a number of seconds (a non-negative decimal); throws CommandError naming `what`.
double ParseSeconds(const std::string& text, const std::string& what);

} // namespace Engine
