/*
 * Drives the application by typed commands, either from a script (Run) or from a live session
 * (RunInteractive). Both hand a line to Execute, which splits it, finds the command in the frame
 * loop's list and calls its handler. The built-in handlers act on the screen, input or device, and
 * many of them run frames so that the effect is there before the next line. Failures travel as
 * exceptions: a script ends at the first one, while a session prints it and goes on. The quit
 * command sets _finished, as does a quit the application requested during a command.
 */
#include "engine/Terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>

#include "engine/Ascii.h"
#include "engine/Camera.h"
#include "engine/Device.h"
#include "engine/Error.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/Preferences.h"
#include "engine/Widgets.h"
#include "engine/Renderer.h"

namespace Engine {

namespace {

// Whether the file is named as a picture (".jpg", ".jpeg", ".png" in any case); anything else is
// taken for a video.
bool IsPictureFile(const std::filesystem::path& file) {
    // The extension includes its dot, and lower case makes ".JPG" match too.
    const std::string extension = Ascii::ToLower(file.extension().string());
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png";
}

// Whether a label shown in the object or below it has the text.
bool LabelHas(const ScreenObject& object, std::string_view text) {
    // A hidden object hides its whole subtree, so its children are not searched.
    if (!object.ActiveSelf()) return false;
    if (const auto* label = object.GetComponent<Label>(); label && label->Text.find(text) != std::string::npos) return true;
    for (const ScreenObject* child : object.Children()) {
        if (LabelHas(*child, text)) return true;
    }
    return false;
}

// Gives the arguments in two shapes: single words, and Rest with its inner blanks kept. "scan a  b
// " gives the words "a" and "b" and the Rest "a  b". Commands that take free text or a file name
// with blanks need Rest.
CommandLine Split(const std::string& line) {
    CommandLine command;
    std::istringstream words(line);
    words >> command.Name;
    for (std::string word; words >> word;) command.Arguments.push_back(word);
    const auto nameStart = line.find_first_not_of(" \t");
    // On a blank line nameStart is npos, and so is the result, which leaves Rest empty.
    const auto afterName = line.find_first_of(" \t", nameStart);
    if (afterName != std::string::npos) {
        const auto restStart = line.find_first_not_of(" \t", afterName);
        if (restStart != std::string::npos) {
            command.Rest = line.substr(restStart);
            // Also right when the rest is only "\r": nothing is found, npos + 1 wraps to 0 and
            // everything is erased.
            command.Rest.erase(command.Rest.find_last_not_of(" \t\r") + 1);
        }
    }
    return command;
}

// The lines typed on a file descriptor, taken without blocking the frames.
class LineReader {
public:
    explicit LineReader(int input) : _input(input) {}

    // The next whole line, waiting at most `timeoutMs` for input to come; none when no line is
    // ready yet or the input has ended (then Ended; a last line without its newline is given).
    std::optional<std::string> Next(int timeoutMs) {
        while (true) {
            // Lines already buffered are given first, one per call, without touching the
            // descriptor.
            if (auto line = TakeLine()) return line;
            if (_ended) {
                if (_pending.empty()) return std::nullopt;
                // Empties the buffer while handing it over, so the unfinished last line is given
                // once and Ended is true from then on.
                return std::exchange(_pending, {});
            }
            pollfd ready{_input, POLLIN, 0};
            const int count = poll(&ready, 1, timeoutMs);
            // A signal counts as no line yet, so the caller can run a frame and ask again.
            if (count < 0 && errno == EINTR) return std::nullopt;
            if (count < 0) throw CommandError(std::string("cannot read the terminal: ") + std::strerror(errno));
            if (count == 0) return std::nullopt;
            char buffer[4096];
            const ssize_t got = read(_input, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
            if (got <= 0) {
                _ended = true; // the end, or an input that cannot be read any more
            } else {
                _pending.append(buffer, static_cast<std::size_t>(got));
            }
            // The wait is spent at most once: after the first bytes only input that is already
            // there is taken, so half a typed line does not hold up the frames.
            timeoutMs = 0;
        }
    }
    // Stays false while lines are still buffered, even though the descriptor has reached its end.
    bool Ended() const { return _ended && _pending.empty(); }

private:
    // Removes the newline but leaves a carriage return before it to the caller.
    std::optional<std::string> TakeLine() {
        const auto end = _pending.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string line = _pending.substr(0, end);
        _pending.erase(0, end + 1);
        return line;
    }
    int _input;
    std::string _pending;
    bool _ended = false;
};

// Both bounds are included; 0 and 0 means that the command takes no arguments.
void ExpectArguments(const CommandLine& command, std::size_t least, std::size_t most, const std::string& usage) {
    if (command.Arguments.size() < least || command.Arguments.size() > most) throw CommandError("usage: " + usage);
}

} // namespace

bool Terminal::ShowsText(std::string_view text) const {
    const Screen* screen = _loop.CurrentScreen();
    if (!screen) return false;
    for (const ScreenObject* root : screen->Roots()) {
        if (LabelHas(*root, text)) return true;
    }
    return false;
}

// A day of engine time: longer waits are typing errors, not visits.
constexpr double MAX_SECONDS = 86400;

// Takes 0 up to and including a day, in any form stod reads, so "1e3" is 1000 seconds.
double ParseSeconds(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    // Starts negative so that an empty text is refused: stod throws, `used` equals the size of 0,
    // and only this value still fails the check.
    double seconds = -1;
    try {
        seconds = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stod stops at the first character it cannot use. For "5s" it uses 1 of 2 characters, so the
    // text is refused; "inf" and "nan" are read whole and fail at isfinite.
    if (used != text.size() || !std::isfinite(seconds) || seconds < 0) {
        throw CommandError(what + " must be a number of seconds, not \"" + text + "\"");
    }
    if (seconds > MAX_SECONDS) {
        throw CommandError(what + " must be at most " + std::to_string(static_cast<int>(MAX_SECONDS)) +
                           " seconds, not \"" + text + "\"");
    }
    return seconds;
}

Terminal::Terminal(FrameLoop& loop) : _loop(loop) { AddBuiltIns(); }

// The command goes into the loop's shared list, and what Add returns is kept in _commands. The
// built-in handlers that capture `this` must not run once the Terminal is gone.
void Terminal::AddCommand(std::string name, std::string usage, std::string summary, Handler handler) {
    _commands.push_back(_loop.Commands().Add(std::move(name), std::move(usage), std::move(summary), std::move(handler)));
}

void Terminal::AddBuiltIns() {
    AddCommand("show", "show", "prints the screen and each shown object", [this](const CommandLine& command, std::ostream& out) {
        ExpectArguments(command, 0, 0, "show");
        if (Screen* screen = _loop.CurrentScreen()) {
            out << screen->Describe();
        } else {
            out << "screen: (none)\n";
        }
    });
    AddCommand("tap", "tap NAME", "taps a button or check box (a name or a path)", [this](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 1, 1, "tap NAME");
        try {
            _loop.Tap(command.Arguments[0]);
        } catch (const std::runtime_error& error) {
            // Shown to the user as a command's failure, with the loop's own message.
            throw CommandError(error.what());
        }
        if (!_loop.QuitRequested()) _loop.Step(); // a quit is at once: no frame after it
    });
    AddCommand("key", "key back [SECONDS]", "presses the back key (held that long)", [this](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 1, 2, "key back [SECONDS]");
        if (command.Arguments[0] != "back") throw CommandError("unknown key \"" + command.Arguments[0] + "\" (known: back)");
        const double seconds = command.Arguments.size() > 1 ? ParseSeconds(command.Arguments[1], "the time the key is held") : 0;
        // The key is down before the first frame, so that frame sees it. That frame counts towards
        // the time: with a step of 0.1 s, "key back 1" runs one frame and then 0.9 s more.
        Input::SetKey(Key::Back, true);
        _loop.Step();
        RunUnlessQuit(seconds - _loop.FrameStep());
        // The release gets no frame of its own here.
        Input::SetKey(Key::Back, false);
    });
    AddCommand("wait", "wait SECONDS", "runs the application that long", [this](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 1, 1, "wait SECONDS");
        RunUnlessQuit(ParseSeconds(command.Arguments[0], "the wait"));
    });
    AddCommand("until", "until SCREEN [SECONDS]", "runs until SCREEN shows (at most 30 s)", [this](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 1, 2, "until SCREEN [SECONDS]");
        const std::string& screen = command.Arguments[0];
        const double limit = command.Arguments.size() > 1 ? ParseSeconds(command.Arguments[1], "the time limit") : 30;
        // The name is compared first, so Arrived is asked only of a screen with the wanted name.
        const auto arrived = [&] { return _loop.CurrentScreenName() == screen && _loop.CurrentScreen()->Arrived(); };
        // A quit also ends the wait, so arrival is checked once more: a quit without the screen is
        // an error, a quit just as it arrives is not.
        if (!_loop.RunUntil([&] { return arrived() || _loop.QuitRequested(); }, limit) || !arrived()) {
            const std::string current = _loop.CurrentScreenName();
            // A stream writes 30 as "30", where std::to_string would give "30.000000".
            std::ostringstream seconds;
            seconds << limit;
            throw CommandError("the screen \"" + screen + "\" did not come within " + seconds.str() +
                               " seconds (the screen is \"" + (current.empty() ? "(none)" : current) + "\")");
        }
    });
    AddCommand("until-text", "until-text TEXT", "runs until a shown label's text has TEXT (at most 30 s)",
               [this](const CommandLine& command, std::ostream&) {
        // Uses Rest, so the text may hold blanks. That leaves no room for a time limit as in
        // until: a number at the end belongs to the text.
        if (command.Rest.empty()) throw CommandError("usage: until-text TEXT");
        constexpr double LIMIT = 30;
        // As in until, the text is looked for again, since a quit ends the wait too.
        if (!_loop.RunUntil([&] { return ShowsText(command.Rest) || _loop.QuitRequested(); }, LIMIT) ||
            !ShowsText(command.Rest)) {
            const std::string current = _loop.CurrentScreenName();
            throw CommandError("no shown text had \"" + command.Rest + "\" within 30 seconds (the screen is \"" +
                               (current.empty() ? "(none)" : current) + "\")");
        }
    });
    AddCommand("prefs", "prefs", "prints the stored preferences", [](const CommandLine& command, std::ostream& out) {
        ExpectArguments(command, 0, 0, "prefs");
        out << Preferences::Current().Describe();
    });
    AddCommand("camera", "camera FILE|stop",
               "the camera takes a picture file, or plays a video file as a live camera; stop ends it",
               [this](const CommandLine& command, std::ostream&) {
        if (command.Rest.empty()) throw CommandError("usage: camera FILE|stop");
        // The word is taken before any file is looked for; a file of that name can be given as
        // "./stop".
        if (command.Rest == "stop") {
            LiveCamera::Stop();
            _loop.Step();
            return;
        }
        const std::filesystem::path file = command.Rest;
        std::error_code error;
        // Checked here for pictures and videos alike, before the kind is chosen by the file's
        // name.
        if (!std::filesystem::is_regular_file(file, error)) throw CommandError("no picture file \"" + file.string() + "\"");
        if (IsPictureFile(file)) {
            Input::Push(CameraFrameEvent{file});
        } else {
            try {
                LiveCamera::Start(file, false);
            } catch (const EngineError& problem) {
                throw CommandError(problem.what());
            }
        }
        // Runs one frame after the picture is pushed or the video started, before the next
        // command.
        _loop.Step();
    });
    AddCommand("scan", "scan TEXT", "a code reader reads TEXT", [this](const CommandLine& command, std::ostream&) {
        if (command.Rest.empty()) throw CommandError("usage: scan TEXT");
        Input::Push(DecodedTextEvent{command.Rest});
        _loop.Step();
    });
    AddCommand("save-image", "save-image OBJECT FILE", "writes a raw image to a PNG file", [this](const CommandLine& command, std::ostream& out) {
        // Takes two single words, so neither the object's path nor the file name can hold blanks.
        ExpectArguments(command, 2, 2, "save-image OBJECT FILE");
        const std::string& path = command.Arguments[0];
        Screen* screen = _loop.CurrentScreen();
        ScreenObject* object = screen ? screen->FindPath(path).Get() : nullptr;
        if (!object) throw CommandError("no object \"" + path + "\" on the screen \"" + _loop.CurrentScreenName() + "\"");
        const auto* image = object->GetComponent<RawImage>();
        if (!image) throw CommandError("\"" + path + "\" is not a raw image");
        // A shared pointer of its own keeps the texture alive while it is encoded and reported.
        const std::shared_ptr<const Texture> texture = image->RawTexture;
        if (!texture || !texture->Pixels) throw CommandError("\"" + path + "\" shows no texture");
        const std::filesystem::path file = command.Arguments[1];
        try {
            const std::vector<std::uint8_t> png = EncodePng(*texture->Pixels);
            std::ofstream written(file, std::ios::binary | std::ios::trunc);
            // Flushing here brings out a late write error, such as a full disk, before the command
            // reports the image as saved.
            if (!written.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size())) ||
                !written.flush()) {
                throw CommandError("cannot write " + file.string());
            }
        } catch (const ImageError& error) {
            throw CommandError(error.what());
        }
        out << "saved " << path << " (" << texture->Width << 'x' << texture->Height << ") to "
            << file.string() << '\n';
    });
    AddCommand("orientation", "orientation N", "turns the device (1 portrait, 3 and 4 landscape)", [](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 1, 1, "orientation N");
        const std::string& text = command.Arguments[0];
        std::optional<DeviceOrientation> orientation;
        // Only a single digit gets this far, so "-1", "03" and "1.5" leave the orientation empty
        // and end in the error below.
        if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') orientation = DeviceOrientationFromNumber(text[0] - '0');
        if (!orientation) throw CommandError("the orientation must be a number from 0 to 6, not \"" + text + "\"");
        Device::SetOrientation(*orientation);
    });
    AddCommand("screenshot", "screenshot FILE", "draws the screen into a PNG file", [this](const CommandLine& command, std::ostream& out) {
        if (command.Rest.empty()) throw CommandError("usage: screenshot FILE");
        Screen* screen = _loop.CurrentScreen();
        if (!screen) throw CommandError("no screen to draw");
        try {
            // Draws the screen as it stands: no frame is run first, so a script that wants a later
            // state has to wait for it.
            SaveScreenshot(*screen, command.Rest, ScreenshotScale());
        } catch (const std::runtime_error& error) {
            throw CommandError(std::string("cannot take the screenshot: ") + error.what());
        }
        out << "screenshot " << command.Rest << '\n';
    });
    AddCommand("quit", "quit", "ends the run", [this](const CommandLine& command, std::ostream&) {
        ExpectArguments(command, 0, 0, "quit");
        // Ends this terminal's run without asking the loop to quit. Nothing here sets it back, so
        // a later Run or RunInteractive of the same Terminal reads no more lines.
        _finished = true;
    });
    AddCommand("help", "help", "lists the commands", [this](const CommandLine&, std::ostream& out) {
        // Lists the loop's whole command list, so commands added by others appear as well.
        for (const std::string& line : _loop.Commands().HelpLines()) out << line << '\n';
    });
}

// The result of RunUntil is dropped on purpose: the time running out and a quit are both a proper
// end here.
void Terminal::RunUnlessQuit(double seconds) {
    _loop.RunUntil([this] { return _loop.QuitRequested(); }, seconds);
}

// Blank lines and lines starting with "#" do nothing. An unknown command and a failing handler
// both throw, and the caller decides whether that ends the run.
void Terminal::Execute(const std::string& line, std::ostream& out) {
    const CommandLine command = Split(line);
    if (command.Name.empty() || command.Name[0] == '#') return;
    const auto found = _loop.Commands().Find(command.Name);
    if (!found) throw CommandError("unknown command \"" + command.Name + "\" (try help)");
    found->Handler(command, out);
    // Checked after every command that returns, so that a quit caused by a tap or during a wait
    // ends a script too.
    if (_loop.QuitRequested()) _finished = true;
}

// Alternates between input and frames: a ready line is executed, otherwise one frame runs. Command
// errors are printed and the session goes on; 1 is returned only when the input itself cannot be
// read. With outlastInput the frames go on after the input has ended, until a quit.
int Terminal::RunInteractive(int input, std::ostream& out, std::ostream& errors, bool prompt, bool outlastInput) {
    LineReader reader(input);
    // Unpaced frames wait a frame's time for a line, so that an idle session does not spin.
    const int waitMs = _loop.Paced() ? 0 : static_cast<int>(std::lround(_loop.FrameStep() * 1000));
    bool asking = true;
    while (!_finished && !_loop.QuitRequested()) {
        // `asking` keeps the prompt to one per line typed; without it each idle frame would print
        // another.
        if (asking && prompt && !reader.Ended()) {
            out << PROMPT << std::flush;
            asking = false;
        }
        std::optional<std::string> line;
        if (!reader.Ended()) {
            try {
                line = reader.Next(waitMs);
            } catch (const CommandError& error) {
                errors << "error: " << error.what() << '\n';
                return 1;
            }
        }
        if (!line) {
            // Reached only when no line is left, so an unfinished last line is still executed
            // before the session ends.
            if (reader.Ended() && !outlastInput) break;
            _loop.Step();
            continue;
        }
        asking = true;
        if (!line->empty() && line->back() == '\r') line->pop_back();
        try {
            Execute(*line, out);
        } catch (const std::exception& error) {
            // What the command printed before failing should appear ahead of its error, as the two
            // streams may be buffered separately.
            out.flush();
            errors << "error: " << error.what() << std::endl;
        }
        out.flush();
    }
    // `asking` is false only while a prompt stands unanswered, so no empty line is added after an
    // answered one.
    if (prompt && !asking) out << '\n' << std::flush; // the prompt's line ends with the session
    return 0;
}

// Returns 1 at the first failing command and leaves the rest of the script unread, or 0 at the end
// of the input or after a quit.
int Terminal::Run(std::istream& in, std::ostream& out, std::ostream& errors, bool echo) {
    int number = 0;
    // _finished is tested before reading, so no line after the quit is taken from the stream.
    for (std::string line; !_finished && std::getline(in, line);) {
        // Counts blank and comment lines too, so the number in an error matches the line in the
        // script.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const CommandLine command = Split(line);
        // Execute would skip these as well; doing it here keeps them out of the echo.
        if (command.Name.empty() || command.Name[0] == '#') continue;
        if (echo) out << "> " << line << std::endl; // shown before a long command runs
        try {
            Execute(line, out);
        } catch (const std::exception& error) {
            out.flush();
            errors << "error";
            if (echo) errors << " (line " << number << ")";
            errors << ": " << error.what() << '\n';
            return 1;
        }
        out.flush();
    }
    return 0;
}

} // namespace Engine
