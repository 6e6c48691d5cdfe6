/*
 * Drives the command terminal against a frame loop with steps of 0.1 s, both by whole scripts and
 * by a pipe that plays the part of typed input. Three small components give the commands something
 * to act on: one changes screens and counts key frames, one quits late, and one adds commands and
 * records input events. The fixture registers them, writes the layouts that name them and loads
 * "First"; Run then returns the exit code and the output. Because the step is fixed, durations in
 * scripts turn into exact frame counts that the tests can compare.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <tuple>
#include <utility>

#include "EngineTestSupport.h"
#include "engine/Component.h"
#include "engine/Device.h"
#include "engine/FrameLoop.h"
#include "engine/Input.h"
#include "engine/Preferences.h"
#include "engine/Terminal.h"

using namespace Engine;

namespace {

// Goes to "Second" a second after it starts; counts the frames the back key is held.
class Mover : public Component {
public:
    // Static because the layout creates the component and the tests read the count without holding
    // the object. SetUp sets it back to 0, as it would otherwise carry over between tests.
    static int backFrames;

protected:
    void Start() override {
        // The lambda object is gone once this statement ends while the routine lives on, so the
        // lambda captures nothing: a capture would dangle after the first co_await.
        StartRoutine([]() -> Routine {
            co_await WaitSeconds(1);
            FrameLoop::Current().LoadScreen("Second");
        }());
    }
    void Update() override {
        if (Input::GetKey(Key::Back)) ++backFrames;
    }
    // Publishes Quit under the name that the "onClick" entries in the layouts use to reach it.
    void DeclareOperations(OperationTable& table) override { table.Add("Quit", &Mover::Quit); }

private:
    void Quit() { FrameLoop::Current().Quit(); }
};
int Mover::backFrames = 0;

// Quits the application half a second after it starts.
class LateQuitter : public Component {
protected:
    void Start() override {
        StartRoutine([]() -> Routine {
            // Half a second is five frames of 0.1 s. A quitter started in frame 1 therefore quits
            // in frame 6, the number ExpectQuitEndsAtOnce checks.
            co_await WaitSeconds(0.5);
            FrameLoop::Current().Quit();
        }());
    }
};

// Adds the commands "greet" and "leave" while it lives; keeps the camera frames and decoded texts it saw.
class Listener : public Component {
public:
    static std::vector<std::string> seen;

protected:
    void Awake() override {
        // The handler holds this, so it may run only while the component lives; the command has to
        // go when the component does.
        AddCommand("greet", "greet NAME", "greets NAME", [this](const CommandLine& command, std::ostream& out) {
            if (command.Arguments.size() != 1) throw CommandError("usage: greet NAME");
            out << "hello " << command.Arguments[0] << " from " << Object().Name() << '\n';
        });
        // Ends this component with its screen, then writes from the command's own state.
        AddCommand("leave", "leave", "goes to the second screen", [next = std::string("Second")](const CommandLine&, std::ostream& out) {
            FrameLoop::Current().LoadScreen(next);
            // LoadScreen is carried out by this frame, which ends the Listener while its own
            // handler is still running. After it the handler may touch its captured copy "next"
            // but nothing of the component.
            FrameLoop::Current().Step();
            out << "left for " << next << '\n';
        });
    }
    void Update() override {
        for (const auto& frame : Input::EventsOf<CameraFrameEvent>()) seen.push_back("camera " + frame.File.filename().string());
        for (const auto& text : Input::EventsOf<DecodedTextEvent>()) seen.push_back("text " + text.Text);
    }
};
std::vector<std::string> Listener::seen;

struct EngineTerminal : ::testing::Test {
    EngineTest::Installation installation;
    // The terminal keeps working on this loop, so the loop is declared before it and is destroyed
    // after it. A step of 0.1 s makes "key back 0.5" five frames long.
    FrameLoop loop{FrameLoopOptions{0.1, false}};
    Terminal terminal{loop};

    void SetUp() override {
        Mover::backFrames = 0;
        // Registered before a screen is loaded, because the layouts refer to the components by
        // these names.
        ComponentRegistry::Add<Mover>("Mover");
        ComponentRegistry::Add<LateQuitter>("LateQuitter");
        ComponentRegistry::Add<Listener>("Listener");
        Listener::seen.clear();
        installation.AddScreen("First", R"({"objects": [
            {"name": "Logic", "components": [{"type": "Mover"}]},
            {"name": "Title", "type": "label", "text": "First screen"},
            {"name": "Leave", "type": "button", "text": "Quit",
             "onClick": {"object": "Logic", "component": "Mover", "operation": "Quit"}}]})");
        installation.AddScreen("Second", R"({"objects": [{"name": "Title", "type": "label", "text": "Second screen"}]})");
        // "Leave1" points to "Logic", which comes later in the list and outside its own parent, so
        // the target has to be found on the whole screen.
        installation.AddScreen("Listening", R"({"objects": [
            {"name": "Ears", "components": [{"type": "Listener"}]},
            {"name": "Page1", "children": [{"name": "Leave1", "type": "button", "text": "Quit",
             "onClick": {"object": "Logic", "component": "Mover", "operation": "Quit"}}]},
            {"name": "Logic", "components": [{"type": "Mover"}]}]})");
        // Loads without running a frame: the frame count is still 0 when a test begins.
        ASSERT_TRUE(loop.LoadScreenNow("First"));
    }

    // Runs a whole script in one go and returns the exit code with the output, in which each
    // command is repeated after "> ". Line numbers in errors start at 1 again with each call. The
    // error text is handed over only if the caller gives a place for it.
    std::pair<int, std::string> Run(const std::string& script, std::string* errors = nullptr) {
        std::istringstream in(script);
        std::ostringstream out;
        std::ostringstream err;
        const int code = terminal.Run(in, out, err, true);
        if (errors) *errors = err.str();
        return {code, out.str()};
    }
};

TEST_F(EngineTerminal, ScriptRunsCommandsInOrder) {
    Preferences::Current().SetInt("InfoPanel", 1);
    // The comment and the blank line leave no trace in the output. The time adds up to 1.5 s: 0.5
    // s of held key, 0.5 s until the Mover leaves at 1 s, and 0.5 s of waiting.
    auto [code, out] = Run("# a comment\n\nshow\nkey back 0.5\norientation 3\nuntil Second 2\nshow\nprefs\nwait 0.5\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out,
              "> show\n"
              "screen: First\n"
              "Logic object\n"
              "Title label \"First screen\"\n"
              "Leave button \"Quit\"\n"
              "> key back 0.5\n"
              "> orientation 3\n"
              "> until Second 2\n"
              "> show\n"
              "screen: Second\n"
              "Title label \"Second screen\"\n"
              "> prefs\n"
              "InfoPanel = 1\n"
              "> wait 0.5\n");
    EXPECT_EQ(Mover::backFrames, 5);
    EXPECT_EQ(Device::Orientation(), DeviceOrientation::LandscapeLeft);
    // Compared with a tolerance, as repeated steps of 0.1 do not add up exactly in binary.
    EXPECT_NEAR(loop.Time(), 1.5, 1e-9);
}

TEST_F(EngineTerminal, UntilTextRunsUntilALabelShowsTheText) {
    // The text to wait for is the rest of the line, blank included, so "Second screen" needs no
    // quotes.
    auto [code, out] = Run("key back 0.5\nuntil-text Second screen\n");
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(loop.CurrentScreenName(), "Second");
}

TEST_F(EngineTerminal, FailedCommandStopsTheRunWithAClearError) {
    struct Case {
        const char* script;
        const char* error;
    };
    // The cases share one loop and their order matters. "until Third 0.5" uses up half a second
    // and still sees "First"; the 30 seconds of the next case pass the Mover's one second, so its
    // message names "Second".
    const Case cases[] = {
        {"show\njump\nshow\n", "error (line 2): unknown command \"jump\" (try help)\n"},
        {"tap Missing\n", "error (line 1): No object \"Missing\" on the screen \"First\"\n"},
        {"tap Title\n", "error (line 1): \"Title\" is a label, not a button or check box\n"},
        {"tap\n", "error (line 1): usage: tap NAME\n"},
        {"wait soon\n", "error (line 1): the wait must be a number of seconds, not \"soon\"\n"},
        {"wait -1\n", "error (line 1): the wait must be a number of seconds, not \"-1\"\n"},
        {"wait 1e300\n", "error (line 1): the wait must be at most 86400 seconds, not \"1e300\"\n"},
        {"until Third 0.5\n", "error (line 1): the screen \"Third\" did not come within 0.5 seconds (the screen is \"First\")\n"},
        {"until-text Nowhere\n", "error (line 1): no shown text had \"Nowhere\" within 30 seconds (the screen is \"Second\")\n"}, // the mover leaves on its own
        {"orientation 9\n", "error (line 1): the orientation must be a number from 0 to 6, not \"9\"\n"},
        {"key home\n", "error (line 1): unknown key \"home\" (known: back)\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        auto [code, out] = Run(c.script, &errors);
        EXPECT_EQ(code, 1) << c.script;
        EXPECT_EQ(errors, c.error) << c.script;
    }
}

TEST_F(EngineTerminal, QuitEndsTheRun) {
    auto [code, out] = Run("quit\nshow\n");
    EXPECT_EQ(code, 0);
    // The "show" after it is not even repeated in the output: reading stops at "quit".
    EXPECT_EQ(out, "> quit\n");
    EXPECT_TRUE(terminal.Finished());
}

TEST_F(EngineTerminal, ApplicationQuitEndsTheRun) {
    auto [code, out] = Run("tap Leave\nshow\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "> tap Leave\n");
    // The tap reaches the Mover's Quit directly through the button's "onClick", without a frame in
    // between.
    EXPECT_EQ(loop.FrameCount(), 0) << "no frame runs after the quit";
}

// The script's one command, on a screen whose routine quits in frame 6: the run ends there.
void ExpectQuitEndsAtOnce(EngineTerminal& test, const std::string& command) {
    test.installation.AddScreen("Quitting", R"({"objects": [{"name": "Q", "components": [{"type": "LateQuitter"}]}]})");
    test.loop.LoadScreen("Quitting");
    test.loop.Step(); // the quitter starts at the end of frame 1
    // The added "show" must not appear in the output, which proves that the script ended along
    // with the command.
    auto [code, out] = test.Run(command + "\nshow\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "> " + command + "\n");
    // One frame to start the quitter and five for its half second. A command that ran its full 10
    // seconds would have ended at frame 101.
    EXPECT_EQ(test.loop.FrameCount(), 6);
}

TEST_F(EngineTerminal, QuitDuringAWaitEndsItAtOnce) { ExpectQuitEndsAtOnce(*this, "wait 10"); }

TEST_F(EngineTerminal, QuitWhileAKeyIsHeldEndsTheHoldAtOnce) { ExpectQuitEndsAtOnce(*this, "key back 10"); }

TEST_F(EngineTerminal, AddedCommandsTakeTheRestOfTheLine) {
    std::string scanned;
    // The terminal also has a "scan" of its own, and the one added here is the one that runs. Rest
    // loses the blanks around the text but keeps the one inside it.
    terminal.AddCommand("scan", "scan TEXT", "reads TEXT", [&](const CommandLine& command, std::ostream&) { scanned = command.Rest; });
    auto [code, out] = Run("scan   https://qr.example/a b  \n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(scanned, "https://qr.example/a b");
}

// A pipe standing in for the visitor's terminal.
struct TypedLines {
    // The first end is read and the second written, as pipe() fills them; -1 marks an end that is
    // not open.
    int ends[2] = {-1, -1};
    TypedLines() { EXPECT_EQ(pipe(ends), 0); }
    ~TypedLines() {
        for (int end : ends) {
            if (end >= 0) close(end);
        }
    }
    // The few bytes of a test fit into the pipe's buffer, so typing before anyone reads does not
    // block.
    void Type(const std::string& text) const { EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // Closing the write end is what lets the reader see the end of its input. The -1 left behind
    // keeps the destructor from closing the same descriptor twice.
    void End() { close(std::exchange(ends[1], -1)); }
};

// Nothing typed yet: the frames go on (the screen moves on by itself); what is typed meanwhile
// runs; a failed command says why and the session goes on to its end.
TEST_F(EngineTerminal, AnInteractiveSessionRunsFramesWhileItWaitsAndOutlivesErrors) {
    TypedLines typed;
    const FramePump typist = loop.AddFramePump([&] {
        // Frame 15 is 1.5 s in, after the Mover has changed screens at 1 s, so "show" must already
        // find "Second".
        if (loop.FrameCount() == 15) typed.Type("show\njump\ntap Missing\n");
        if (loop.FrameCount() == 20) {
            // The wait takes five frames from frame 20 on, which is where the lower limit of 25
            // below comes from.
            typed.Type("wait 0.5\nhelp");
            typed.End(); // the last line has no newline
        }
    });
    std::ostringstream out;
    std::ostringstream errors;
    // The session returns 0 although two commands failed; a script would have stopped at the first
    // and returned 1.
    EXPECT_EQ(terminal.RunInteractive(typed.ends[0], out, errors, true, false), 0);
    EXPECT_GE(loop.FrameCount(), 25);
    EXPECT_EQ(errors.str(),
              "error: unknown command \"jump\" (try help)\n"
              "error: No object \"Missing\" on the screen \"Second\"\n");
    const std::string shown = out.str();
    // Found at position 0, so the answer follows the prompt directly: typed commands are not
    // repeated here as a script's are.
    EXPECT_EQ(shown.find(std::string(Terminal::PROMPT) + "screen: Second\n"), 0u) << "reached by the frames run while waiting: " << shown;
    EXPECT_NE(shown.find("\nwait SECONDS                    runs the application that long\n"), std::string::npos)
        << "one line a command with what it does: " << shown;
}

TEST_F(EngineTerminal, AnInteractiveSessionEndsAtQuitOrWhenTheApplicationQuits) {
    {
        // This half has a terminal of its own, since "quit" leaves a terminal finished and the
        // fixture's one is needed for the second half.
        Terminal quitting{loop};
        TypedLines typed;
        typed.Type("quit\nshow\n");
        std::ostringstream out;
        std::ostringstream errors;
        EXPECT_EQ(quitting.RunInteractive(typed.ends[0], out, errors, false, true), 0);
        EXPECT_EQ(out.str(), "") << "nothing after quit, no prompt";
    }
    installation.AddScreen("Quitting", R"({"objects": [{"name": "Q", "components": [{"type": "LateQuitter"}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Quitting"));
    // As long as the write end is open the reader meets no end of input, so the session can end
    // only through the quit after half a second.
    TypedLines typed; // nothing typed, the input stays open: the application ends it
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(terminal.RunInteractive(typed.ends[0], out, errors, true, true), 0);
    EXPECT_TRUE(loop.QuitRequested());
    EXPECT_EQ(out.str(), std::string(Terminal::PROMPT) + "\n");
}

TEST_F(EngineTerminal, ComponentCommandsLastAsLongAsTheirComponent) {
    loop.LoadScreen("Listening");
    loop.Step();
    auto [code, out] = Run("greet Ada\nhelp\n");
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("> greet Ada\nhello Ada from Ears\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\ngreet NAME                      greets NAME\n"), std::string::npos) << "help lists it: " << out;

    std::string errors;
    // Assigns to the two names bound above, as a structured binding cannot be declared again for
    // the same names.
    std::tie(code, out) = Run("greet\n", &errors);
    EXPECT_EQ(errors, "error (line 1): usage: greet NAME\n");

    // Leaving the screen ends the Listener, and its command must be unknown from then on.
    loop.LoadScreen("Second");
    loop.Step();
    std::tie(code, out) = Run("greet Ada\n", &errors);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(errors, "error (line 1): unknown command \"greet\" (try help)\n");
}

TEST_F(EngineTerminal, ACommandThatEndsItsOwnScreenRunsToItsEnd) {
    loop.LoadScreen("Listening");
    loop.Step();
    // The first "leave" finishes although its component is gone by then. The second finds no such
    // command on "Second" and fails, hence the code 1 after a correct first part.
    auto [code, out] = Run("leave\nshow\nleave\n");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "> leave\nleft for Second\n> show\nscreen: Second\nTitle label \"Second screen\"\n> leave\n");
}

TEST_F(EngineTerminal, ALaterCommandOfANameShadowsTheEarlierUntilItGoes) {
    // The subscription holds the added command. Resetting it takes that command away and brings
    // the built-in "show" back into force.
    Subscription shadow = loop.Commands().Add("show", "show", [](const CommandLine&, std::ostream& out) { out << "shadow\n"; });
    auto [code, out] = Run("show\n");
    EXPECT_EQ(out, "> show\nshadow\n");
    shadow.Reset();
    std::tie(code, out) = Run("show\n");
    EXPECT_EQ(out, "> show\nscreen: First\nLogic object\nTitle label \"First screen\"\nLeave button \"Quit\"\n");
}

TEST_F(EngineTerminal, CameraAndScanFeedTheInputQueue) {
    loop.LoadScreen("Listening");
    loop.Step();
    // The blank in the name checks that "camera" takes the rest of the line as one path.
    const auto picture = installation.Data() / "frame 1.jpg";
    EngineTest::WriteFile(picture, "not read by the terminal");
    const std::int64_t before = loop.FrameCount();
    auto [code, out] = Run("camera " + picture.string() + "\nscan   https://qr.example/a b  \n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Listener::seen, (std::vector<std::string>{"camera frame 1.jpg", "text https://qr.example/a b"}));
    EXPECT_EQ(loop.FrameCount(), before + 2) << "one frame each";

    struct Case {
        std::string script;
        std::string error;
    };
    // The last case names a folder that exists: being there is not enough, the path must be a
    // file.
    const Case cases[] = {
        {"camera\n", "error (line 1): usage: camera FILE|stop\n"},
        {"scan\n", "error (line 1): usage: scan TEXT\n"},
        {"camera /nonexistent/frame.jpg\n", "error (line 1): no picture file \"/nonexistent/frame.jpg\"\n"},
        {"camera " + installation.Data().string() + "\n",
         "error (line 1): no picture file \"" + installation.Data().string() + "\"\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        std::tie(code, out) = Run(c.script, &errors);
        EXPECT_EQ(code, 1) << c.script;
        EXPECT_EQ(errors, c.error) << c.script;
    }
}

TEST_F(EngineTerminal, TapNamesAnObjectByItsPath) {
    loop.LoadScreen("Listening");
    loop.Step();
    std::string errors;
    auto [code, out] = Run("tap Page1/Missing\n", &errors);
    EXPECT_EQ(errors, "error (line 1): No object \"Page1/Missing\" on the screen \"Listening\"\n");
    // The tap quits the application through the button, so the "show" behind it is neither
    // repeated nor run.
    std::tie(code, out) = Run("tap Page1/Leave1\nshow\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "> tap Page1/Leave1\n");
    EXPECT_TRUE(loop.QuitRequested());
}

} // namespace
