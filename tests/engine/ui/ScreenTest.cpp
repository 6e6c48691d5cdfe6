/*
 * Loads small JSON layouts through a frame loop and checks what a screen does with them, from load
 * errors and settings to taps, frames and destruction. The components defined first write to one
 * shared journal, so a test can compare the order of events across objects with a plain list. The
 * fixture clears that journal, registers the component types and adds two layouts before a test
 * body runs, because a layout that names an unregistered type is refused. A typical test then
 * loads a screen, steps frames or taps, and compares the journal, the captured log, the screen's
 * description or its references.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Component.h"
#include "engine/FrameLoop.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "engine/Widgets.h"

using namespace Engine;

namespace {

// Outlives the fixture, so SetUp empties it. Tests clear it again after loading when the lines
// from Awake and Start would get in the way of what they compare.
std::vector<std::string> journal;

// Records its lifecycle under its "Tag" setting.
class Recorder : public Component {
public:
    // The same "?" is the fallback in Configure, so a recorder added from code without settings
    // shows up as "? Awake" or "? OnDestroy".
    std::string Tag = "?";
    double Speed = 0;
    int Count = 0;
    bool Flag = false;
    Ref<ScreenObject> Panel;
    std::vector<Ref<ScreenObject>> Panels;
    std::string LevelName;

protected:
    // A setting that is not read here makes the load fail: BadLayoutsAreClearErrors expects "Tga"
    // to be reported as unknown. A new setting must therefore be read here before a layout can use
    // it.
    void Configure(ComponentSettings& settings) override {
        Tag = settings.Text("Tag", "?");
        Speed = settings.Number("Speed", 200);
        Count = settings.Int("Count", 0);
        Flag = settings.Bool("Flag", false);
        Panel = settings.Object("Panel");
        Panels = settings.Objects("Panels");
        LevelName = settings.Text("LevelName");
    }
    // The parameter of the method decides what argument a binding must give: none for Plain, a
    // text for Open, an object for Hide, a number for Weigh. Toggle is bound without an argument
    // in MAIN_LAYOUT and receives the new state of the check box.
    void DeclareOperations(OperationTable& table) override {
        table.Add("Plain", &Recorder::Plain);
        table.Add("Open", &Recorder::Open);
        table.Add("Hide", &Recorder::Hide);
        table.Add("Toggle", &Recorder::Toggle);
        table.Add("Weigh", &Recorder::Weigh);
        table.Add("Fail", &Recorder::Fail);
    }
    void Awake() override { journal.push_back(Tag + " Awake"); }
    void Start() override { journal.push_back(Tag + " Start"); }
    void Update() override { journal.push_back(Tag + " Update"); }
    void OnDestroy() override { journal.push_back(Tag + " OnDestroy"); }

private:
    void Plain() { journal.push_back(Tag + " Plain"); }
    void Open(const std::string& address) { journal.push_back(Tag + " Open " + address); }
    void Hide(ScreenObject& panel) {
        panel.SetActive(false);
        journal.push_back(Tag + " Hide " + panel.Name());
    }
    void Toggle(bool on) { journal.push_back(Tag + " Toggle " + (on ? "true" : "false")); }
    // The cast drops the fraction, so 12 is written as "12" and not as the "12.000000" that
    // std::to_string gives for a double.
    void Weigh(double amount) { journal.push_back(Tag + " Weigh " + std::to_string(static_cast<int>(amount))); }
    // Stands for a binding that goes wrong while it runs; the loop is expected to log this text
    // and not pass the exception on to whoever tapped.
    void Fail() { throw std::runtime_error("operation failed"); }
};

// Asks for another screen from inside its own Start, when the screen it belongs to is still being
// run. LoadScreen must therefore put the change off, or the component would be destroyed under its
// own call.
class Loader : public Component {
protected:
    void Configure(ComponentSettings& settings) override { _next = settings.Text("LevelName"); }
    void Start() override { FrameLoop::Current().LoadScreen(_next); }

private:
    std::string _next;
};

// Holds a component of another object, named in its settings.
class Pointer : public Component {
public:
    Ref<Recorder> Target;

protected:
    // The object named may stand later in the layout than this one, but it must carry a Recorder,
    // otherwise the load fails with "has no such component".
    void Configure(ComponentSettings& settings) override { Target = settings.ComponentOn<Recorder>("Target"); }
};

// Reads, every frame, the object and the component its settings name, as a screen's controller
// reads its panels.
class Watcher : public Component {
public:
    Ref<ScreenObject> Panel;
    Ref<Recorder> Target;
    // One line per Update, kept in the component and not in the journal, so a test can read frame
    // by frame what the two references gave.
    std::vector<std::string> Seen;

protected:
    void Configure(ComponentSettings& settings) override {
        Panel = settings.RequiredObject("Panel");
        Target = settings.RequiredComponentOn<Recorder>("Target");
    }
    void Update() override {
        // Both references are tested before they are used, since going through an empty Ref throws
        // std::logic_error. The brackets matter too: without them the + would bind before the ?:
        // and join the wrong parts.
        Seen.push_back((Panel ? Panel->Name() : "no panel") + ", " + (Target ? Target->Tag : "no target"));
    }
};

// Adds components to its object while its screen is destroyed.
class Spawner : public Component {
protected:
    // Twenty additions at once would make a vector grow and move its elements, so a destruction
    // loop that held iterators over such a list would be left with dangling ones. The new
    // recorders have no settings and log as "?".
    void OnDestroy() override {
        journal.push_back("Spawner OnDestroy");
        for (int i = 0; i < 20; ++i) Object().AddComponent<Recorder>();
    }
};

// Asks for its own object's destruction again while being destroyed.
class SelfDestroyer : public Component {
protected:
    void OnDestroy() override {
        journal.push_back("SelfDestroyer OnDestroy");
        // This object is already on its way out, so the request must neither run OnDestroy a
        // second time nor fail.
        OwnerScreen().Destroy(Object());
        // Find gives an empty reference when there is no "Title", hence the test on the raw
        // pointer before it is dereferenced.
        if (ScreenObject* other = OwnerScreen().Find("Title").Get()) OwnerScreen().Destroy(*other);
    }
};

// Writes to the journal before it throws, so the test can tell a Start that ran and failed from
// one that was not called.
class FailingStart : public Component {
protected:
    void Start() override {
        journal.push_back("before the error");
        // Compared word for word with the log in ErrorsOfComponentsAreLoggedAndTheFrameGoesOn, so
        // the two texts have to change together.
        throw std::runtime_error("Can't acces to database");
    }
};

// Several tests depend on details here. Help and Sleeper start inactive, so HelpText is hidden and
// recorder B stays silent until it is activated; CloseRoot starts disabled. Logic stands outside
// Root, so hiding or destroying Root leaves recorder A running, and it comes after the buttons
// bound to it, so bindings must resolve to objects further down.
const char* MAIN_LAYOUT = R"({
  "objects": [
    {"name": "Root", "type": "panel", "children": [
      {"name": "Title", "type": "label", "text": "Welcome"},
      {"name": "Progress", "type": "image", "fill": 0.25},
      {"name": "Photo", "type": "rawimage"},
      {"name": "Terms", "type": "checkbox", "text": "I agree",
       "onClick": {"object": "Logic", "component": "Recorder", "operation": "Toggle"}},
      {"name": "Help", "type": "panel", "active": false, "children": [
        {"name": "HelpText", "type": "label", "text": "Help text"}
      ]},
      {"name": "ShowHelp", "type": "button", "text": "Help",
       "onClick": [{"object": "Logic", "component": "Recorder", "operation": "Plain"},
                   {"object": "Logic", "component": "Recorder", "operation": "Open", "argument": "http://127.0.0.1/"}]},
      {"name": "CloseRoot", "type": "button", "text": "Close", "interactable": false,
       "onClick": {"object": "Logic", "component": "Recorder", "operation": "Hide", "argument": {"object": "Root"}}},
      {"name": "Weigh", "type": "button", "text": "Weigh",
       "onClick": {"object": "Logic", "component": "Recorder", "operation": "Weigh", "argument": 12}},
      {"name": "Broken", "type": "button", "text": "Broken",
       "onClick": {"object": "Logic", "component": "Recorder", "operation": "Fail"}}
    ]},
    {"name": "Logic", "components": [
      {"type": "Recorder", "settings": {"Tag": "A", "Speed": 90.5, "Count": 3, "Flag": true,
                                        "Panel": {"object": "Help"},
                                        "Panels": [{"object": "Help"}, {"object": "Title"}],
                                        "LevelName": "Next"}}
    ]},
    {"name": "Sleeper", "active": false, "components": [{"type": "Recorder", "settings": {"Tag": "B"}}]}
  ]
})";

// A kind of its own, as the grid or the pager are: it shows its page and a tap turns it.
class Pages : public Widget {
public:
    int page = 1;
    std::string_view KindName() const override { return "pager"; }
    // Begins with a space because Describe puts this text straight after the kind name: "Photos
    // pager" and " page 3/3" make one line.
    std::string Description() const override { return " page " + std::to_string(page) + "/3"; }
    bool Tappable() const override { return true; }
    // Goes round from 1 to 3 and back: 1 % 3 + 1 is 2, 2 % 3 + 1 is 3, and 3 % 3 + 1 is 1 again.
    void Tap() override { page = page % 3 + 1; }
};

// GoogleTest builds a new fixture for each test, so screens and layouts do not carry over. The
// installation is declared before the loop, so it is built first and destroyed last, and the loop
// does not outlive it.
struct EngineScreen : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;

    void SetUp() override {
        journal.clear();
        // The strings are what layouts write under "type" and what TypeName gives back, so they
        // must match the layouts below, not the C++ class names as such.
        ComponentRegistry::Add<Recorder>("Recorder");
        ComponentRegistry::Add<Loader>("Loader");
        ComponentRegistry::Add<FailingStart>("FailingStart");
        ComponentRegistry::Add<SelfDestroyer>("SelfDestroyer");
        ComponentRegistry::Add<Pointer>("Pointer");
        ComponentRegistry::Add<Watcher>("Watcher");
        ComponentRegistry::Add<Pages>("Pages");
        installation.AddScreen("Main", MAIN_LAYOUT);
        installation.AddScreen("Next", R"({"objects": [{"name": "N", "components": [{"type": "Recorder", "settings": {"Tag": "N"}}]}]})");
    }
};

// Follows each kind of setting from MAIN_LAYOUT into the recorder's fields, then looks at the
// object tree itself.
TEST_F(EngineScreen, LayoutGivesObjectsAndSettings) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    EXPECT_EQ(screen.Name(), "Main");
    auto* recorder = screen.Get("Logic").GetComponent<Recorder>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->TypeName(), "Recorder");
    // An exact comparison is fine here and for the fill amount, because 90.5 and 0.25 have exact
    // binary forms.
    EXPECT_EQ(recorder->Speed, 90.5);
    EXPECT_EQ(recorder->Count, 3);
    EXPECT_TRUE(recorder->Flag);
    EXPECT_EQ(recorder->Panel, &screen.Get("Help"));
    EXPECT_EQ(recorder->Panels, (std::vector<Ref<ScreenObject>>{screen.Get("Help"), screen.Get("Title")}));
    EXPECT_EQ(recorder->LevelName, "Next");
    EXPECT_EQ(screen.Get("Progress").GetComponent<FillImage>()->FillAmount(), 0.25);
    // HelpText is active in itself but sits under the inactive Help, so the two questions get
    // different answers.
    EXPECT_FALSE(screen.Get("HelpText").ActiveInHierarchy());
    EXPECT_TRUE(screen.Get("HelpText").ActiveSelf());
    EXPECT_EQ(screen.Get("HelpText").Parent(), &screen.Get("Help"));
    EXPECT_EQ(screen.Find("Nobody"), nullptr);
    // Get and Find differ on a missing name: Find gives an empty reference, Get throws.
    EXPECT_THROW(screen.Get("Nobody"), std::out_of_range);

    // The smallest 32-bit int must still be accepted as a whole number;
    // AnyJsonGivesALayoutErrorOrAScreen covers the other end, where 2147483648 is one too many.
    installation.AddScreen("Limits", R"({"objects": [{"name": "L", "components": [
        {"type": "Recorder", "settings": {"Count": -2147483648}}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Limits"));
    // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would be the
    // negation of a wider literal.
    EXPECT_EQ(loop.CurrentScreen()->Get("L").GetComponent<Recorder>()->Count, -2147483647 - 1);
}

// P refers to R, which comes after it, and that is accepted. Q refers to P, which exists but
// carries a Pointer and no Recorder, so the one error logged is about Q.
TEST_F(EngineScreen, SettingNamesAComponentFurtherDownTheLayout) {
    installation.AddScreen("Refs", R"({"objects": [
        {"name": "P", "components": [{"type": "Pointer", "settings": {"Target": {"object": "R"}}}]},
        {"name": "R", "components": [{"type": "Recorder", "settings": {"Tag": "R"}}]},
        {"name": "Q", "components": [{"type": "Pointer", "settings": {"Target": {"object": "P"}}}]}]})");
    LogCapture log;
    EXPECT_FALSE(loop.LoadScreenNow("Refs"));
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"Cannot load the screen \"Refs\": Refs.json: object \"Q\", component Pointer: "
                                        "setting \"Target\": the object \"P\" has no such component"}));

    // Adding the screen again under the same name replaces the layout, and the next load has to
    // pick up the new text, here without Q.
    installation.AddScreen("Refs", R"({"objects": [
        {"name": "P", "components": [{"type": "Pointer", "settings": {"Target": {"object": "R"}}}]},
        {"name": "R", "components": [{"type": "Recorder", "settings": {"Tag": "R"}}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Refs"));
    Screen& screen = *loop.CurrentScreen();
    EXPECT_EQ(screen.Get("P").GetComponent<Pointer>()->Target, screen.Get("R").GetComponent<Recorder>());
    EXPECT_EQ(screen.Get("R").GetComponent<Recorder>()->Tag, "R");
}

// Checks the whole order of events, including an object that is activated late and a change of
// screen.
TEST_F(EngineScreen, LifecycleInOrder) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    // Awake and Start have both run by the time LoadScreenNow returns, without any Step. B is
    // missing because Sleeper is inactive.
    EXPECT_EQ(journal, (std::vector<std::string>{"A Awake", "A Start"}));
    loop.Step(2);
    // Activating the object does not wake B on the spot: in the expected journal the third "A
    // Update" comes first, then B gets Awake, Start and Update in its own turn of that frame.
    loop.CurrentScreen()->Get("Sleeper").SetActive(true);
    loop.Step();
    // The request waits for the end of the next frame, so A and B are updated once more before
    // they are destroyed. N then gets Awake and Start in the same Step, but no Update until a
    // later one.
    loop.LoadScreen("Next");
    loop.Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"A Awake", "A Start", "A Update", "A Update", "A Update",
                                                 "B Awake", "B Start", "B Update", "A Update", "B Update",
                                                 "A OnDestroy", "B OnDestroy", "N Awake", "N Start"}));
    EXPECT_EQ(loop.CurrentScreenName(), "Next");
}

TEST_F(EngineScreen, ScreenChangesAtTheEndOfTheFrame) {
    installation.AddScreen("Start", R"({"objects": [{"name": "L", "components": [{"type": "Loader", "settings": {"LevelName": "Next"}}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Start"));
    EXPECT_EQ(loop.CurrentScreenName(), "Start"); // asked for between frames: the next frame's end
    loop.Step();
    EXPECT_EQ(loop.CurrentScreenName(), "Next");
}

// A failed load must leave the running screen in place, whether it was asked for with LoadScreen
// or with LoadScreenNow.
TEST_F(EngineScreen, UnknownScreenIsLoggedAndTheCurrentOneStays) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    LogCapture log;
    // Reports nothing by itself; the missing layout is found when Step carries out the change, and
    // it ends in the log, not in an exception.
    loop.LoadScreen("LoadGallery");
    loop.Step();
    EXPECT_EQ(loop.CurrentScreenName(), "Main");
    const std::string layout = (installation.Install() / "screens" / "LoadGallery.json").string();
    EXPECT_EQ(log.Entries(), (std::vector<LogEntry>{
                                 {LogLevel::Error, "Cannot load the screen \"LoadGallery\": no layout " + layout}}));
    EXPECT_FALSE(loop.LoadScreenNow("../Main"));
    EXPECT_EQ(loop.CurrentScreenName(), "Main");
}

// Each layout has one mistake, and the expected message leads from the file to the object, then to
// the component or onClick, and then to the setting or operation concerned.
TEST_F(EngineScreen, BadLayoutsAreClearErrors) {
    struct Case {
        const char* layout;
        const char* message;
    };
    const Case cases[] = {
        {R"([1])", "Bad.json: the layout is not a JSON object"},
        {R"({"objects": [{"type": "panel"}]})", "Bad.json: an object has no \"name\""},
        {R"({"objects": [{"name": "A"}, {"name": "A"}]})", "Bad.json: object \"A\": the name is used twice"},
        {R"({"objects": [{"name": "A", "type": "pannel"}]})", "Bad.json: object \"A\": unknown type \"pannel\""},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "Bad.json: object \"A\": unknown key \"colour\""},
        {R"({"objects": [{"name": "A", "fill": "half"}]})", "Bad.json: object \"A\": \"fill\" must be a number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "Bad.json: object \"A\": unknown component type \"Nope\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Tga": "x"}}]}]})",
         "Bad.json: object \"A\", component Recorder: unknown setting \"Tga\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Speed": "fast"}}]}]})",
         "Bad.json: object \"A\", component Recorder: setting \"Speed\": must be a number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Count": 1.5}}]}]})",
         "Bad.json: object \"A\", component Recorder: setting \"Count\": must be a whole number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Panel": {"object": "Z"}}}]}]})",
         "Bad.json: object \"A\", component Recorder: setting \"Panel\": no object \"Z\""},
        {R"({"objects": [{"name": "A", "type": "label", "onClick": {}}]})",
         "Bad.json: object \"A\": only buttons and check boxes take \"onClick\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]},
                         {"name": "B", "type": "button", "onClick": {"object": "A", "component": "Recorder", "operation": "Jump"}}]})",
         "Bad.json: object \"B\", onClick: Recorder has no operation \"Jump\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]},
                         {"name": "B", "type": "button", "onClick": {"object": "A", "component": "Recorder", "operation": "Open"}}]})",
         "Bad.json: object \"B\", onClick: the argument of Recorder.Open must be a text"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder"}]},
                         {"name": "B", "type": "button", "onClick": {"object": "A", "component": "Recorder", "operation": "Plain", "argument": 1}}]})",
         "Bad.json: object \"B\", onClick: Recorder.Plain takes no argument"},
        {R"({"objects": [{"name": "B", "type": "button", "onClick": {"object": "A", "component": "Recorder", "operation": "Plain"}}]})",
         "Bad.json: object \"B\", onClick: no object \"A\""},
        {R"({"objects": [{"name": "A", "type": "label", "components": [{"type": "Pages"}]}]})",
         "Bad.json: object \"A\": \"A\" is a label already"},
        {R"({"objects": [{"name": "A", "type": "panel", "texture": "logo.png"}]})",
         "Bad.json: object \"A\": only raw images take a \"texture\""},
    };
    // Gives the failing loads a current screen to preserve; without one, the checks at the end of
    // the loop would show nothing.
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    for (const Case& c : cases) {
        installation.AddScreen("Bad", c.layout);
        // Made anew in each round, so the comparison below sees the errors of one layout and not
        // those of the rounds before.
        LogCapture log;
        journal.clear();
        EXPECT_FALSE(loop.LoadScreenNow("Bad")) << c.layout;
        EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{std::string("Cannot load the screen \"Bad\": ") + c.message}))
            << c.layout;
        EXPECT_EQ(loop.CurrentScreenName(), "Main");
        // An empty journal shows two things: nothing in Main was destroyed, and the recorders of
        // the refused layout were not woken, even where the mistake lies in an object after them.
        EXPECT_TRUE(journal.empty()) << "the current screen was left alone";
    }
    installation.AddScreen("Bad", "{\"objects\": [");
    LogCapture log;
    EXPECT_FALSE(loop.LoadScreenNow("Bad"));
    ASSERT_EQ(log.Messages(LogLevel::Error).size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // rest of the message comes from the JSON parser and is left open.
    EXPECT_EQ(log.Messages(LogLevel::Error)[0].rfind("Cannot load the screen \"Bad\": Bad.json is not valid JSON: ", 0), 0u);
}

// ShowHelp has two bindings, which run in the order of the layout. Terms starts off, so two taps
// pass true and then false to Toggle.
TEST_F(EngineScreen, TapRunsTheBindings) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    journal.clear();
    loop.Tap("ShowHelp");
    loop.Tap("Weigh");
    loop.Tap("Terms");
    loop.Tap("Terms");
    EXPECT_EQ(journal, (std::vector<std::string>{"A Plain", "A Open http://127.0.0.1/", "A Weigh 12",
                                                 "A Toggle true", "A Toggle false"}));
    // The layout disables this button, and a tap on a disabled one throws, so it is enabled first.
    loop.CurrentScreen()->Get("CloseRoot").GetComponent<Button>()->Interactable = true;
    // The binding passes Root to Hide, so the button's own ancestor is switched off while its
    // click is being handled.
    loop.Tap("CloseRoot");
    EXPECT_FALSE(loop.CurrentScreen()->Get("Root").ActiveSelf());
}

// Unlike an error inside a bound operation, which is logged, a tap that cannot take place throws
// to the caller with the reason.
TEST_F(EngineScreen, TapThatCannotBeDoneSaysWhy) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"Nobody", "No object \"Nobody\" on the screen \"Main\""},
        {"Title", "\"Title\" is a label, not a button or check box"},
        {"CloseRoot", "\"CloseRoot\" is disabled"},
    };
    for (const Case& c : cases) {
        try {
            loop.Tap(c.name);
            // Reached only when Tap returned without throwing; ADD_FAILURE marks the test as
            // failed and, by default, lets the remaining cases run.
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // Hides ShowHelp through its parent while the button itself stays active, so Tap has to look
    // at the whole chain of parents.
    loop.CurrentScreen()->Get("Root").SetActive(false);
    try {
        loop.Tap("ShowHelp");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "\"ShowHelp\" is not shown");
    }
}

TEST_F(EngineScreen, ErrorsOfComponentsAreLoggedAndTheFrameGoesOn) {
    installation.AddScreen("Failing", R"({"objects": [{"name": "F", "components": [{"type": "FailingStart"}]},
        {"name": "R", "components": [{"type": "Recorder", "settings": {"Tag": "R"}}]}]})");
    LogCapture log;
    ASSERT_TRUE(loop.LoadScreenNow("Failing"));
    loop.Step();
    // "R Awake" before "before the error" shows that all objects are woken before the first Start.
    // The exception in F does not stop R from starting, and Start is not tried again in the Step,
    // or the line and the log entry would appear twice.
    EXPECT_EQ(journal, (std::vector<std::string>{"R Awake", "before the error", "R Start", "R Update"}));
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"Can't acces to database"}));

    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    log.Clear();
    // Main's "Broken" button calls Recorder::Fail. No exception reaches this line; the error shows
    // in the log alone.
    loop.Tap("Broken");
    EXPECT_EQ(log.Messages(LogLevel::Error), (std::vector<std::string>{"operation failed"}));
}

// Children are indented by two spaces per level, in layout order. Help with its child and Sleeper
// are left out because they are inactive, while CloseRoot is listed as disabled, since it is still
// shown.
TEST_F(EngineScreen, DescribeShowsActiveObjects) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    EXPECT_EQ(loop.CurrentScreen()->Describe(),
              "screen: Main\n"
              "Root panel\n"
              "  Title label \"Welcome\"\n"
              "  Progress image fill 0.25\n"
              "  Photo rawimage no texture\n"
              "  Terms checkbox \"I agree\" off\n"
              "  ShowHelp button \"Help\"\n"
              "  CloseRoot button \"Close\" disabled\n"
              "  Weigh button \"Weigh\"\n"
              "  Broken button \"Broken\"\n"
              "Logic object\n");
}

TEST_F(EngineScreen, RawImageTextureFromAFile) {
    // An image 4 wide and 2 high with 3 channels; the size must come back in the description as
    // 4x2.
    const auto jpeg = EncodeJpeg(Image(4, 2, 3), 90);
    EngineTest::WriteFile(installation.Install() / "art" / "logo.jpg", std::string(jpeg.begin(), jpeg.end()));
    EngineTest::WriteFile(installation.Install() / "broken.jpg", "not an image");
    installation.AddScreen("Art", R"({"objects": [{"name": "Logo", "type": "rawimage", "texture": "art/logo.jpg"}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Art"));
    // The description gives the file name without its folder, "logo.jpg" and not "art/logo.jpg".
    EXPECT_EQ(loop.CurrentScreen()->Describe(), "screen: Art\nLogo rawimage texture logo.jpg 4x2\n");
    ASSERT_NE(loop.CurrentScreen()->Get("Logo").GetComponent<RawImage>()->RawTexture->Pixels, nullptr);
    // The file was encoded from 3 channels, yet the loaded pixels have 4, so code that reads a
    // texture must not assume the layout of its source.
    EXPECT_EQ(loop.CurrentScreen()->Get("Logo").GetComponent<RawImage>()->RawTexture->Pixels->Channels(), 4);

    struct Case {
        const char* layout;
        const char* start;
    };
    // Only the start of each message is compared, because for broken.jpg the reason after the
    // object's name is not fixed here. The file outside.jpg is not written by this test, and the
    // error expected for it is about its place, not about a missing file.
    const Case cases[] = {
        {R"({"objects": [{"name": "L", "type": "label", "texture": "art/logo.jpg"}]})",
         "Cannot load the screen \"Bad\": Bad.json: object \"L\": only raw images take a \"texture\""},
        {R"({"objects": [{"name": "L", "type": "rawimage", "texture": "../outside.jpg"}]})",
         "Cannot load the screen \"Bad\": Bad.json: object \"L\": the texture must be a file under the installation folder"},
        {R"({"objects": [{"name": "L", "type": "rawimage", "texture": "broken.jpg"}]})",
         "Cannot load the screen \"Bad\": Bad.json: object \"L\": "},
    };
    for (const Case& c : cases) {
        installation.AddScreen("Bad", c.layout);
        LogCapture log;
        EXPECT_FALSE(loop.LoadScreenNow("Bad"));
        ASSERT_EQ(log.Messages(LogLevel::Error).size(), 1u);
        EXPECT_EQ(log.Messages(LogLevel::Error)[0].rfind(c.start, 0), 0u) << log.Messages(LogLevel::Error)[0];
    }
    EXPECT_EQ(loop.CurrentScreenName(), "Art");
}

// Destroy marks an object and the end of the frame removes it, together with its routines and the
// bindings that point to it.
TEST_F(EngineScreen, DestroyedObjectsGoAtTheEndOfTheFrame) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    auto* recorder = screen.Get("Logic").GetComponent<Recorder>();
    bool resumed = false;
    // The flag is a parameter and not a capture: the closure is a temporary that is gone after
    // this statement, while a coroutine keeps its parameters in its own frame. That parameter
    // refers to the local above, which outlives the routine's object.
    recorder->StartRoutine([](bool& resumed) -> Routine {
        co_await NextFrame();
        // With a single wait, the Step that ends in the destruction could already have finished
        // the routine, and the check on the flag would prove nothing.
        co_await NextFrame();
        resumed = true;
    }(resumed));
    journal.clear();
    screen.Destroy(screen.Get("Logic"));
    EXPECT_NE(screen.Find("Logic"), nullptr) << "still there until the frame ends";
    loop.Step();
    EXPECT_EQ(screen.Find("Logic"), nullptr);
    // The marked object still gets its Update in the frame that removes it, and OnDestroy follows.
    EXPECT_EQ(journal, (std::vector<std::string>{"A Update", "A OnDestroy"}));
    EXPECT_TRUE(screen.Get("ShowHelp").GetComponent<Button>()->OnClick.empty()) << "its bindings went with it";
    // A button that has lost its bindings can still be tapped; the tap just does nothing. The
    // three frames after it would be enough for both waits of the routine if it had survived.
    loop.Tap("ShowHelp");
    loop.Step(3);
    EXPECT_FALSE(resumed);

    // Help is a child of Root, so it is due twice in the same pass, once by itself and once with
    // its parent, and that must do no harm.
    screen.Destroy(screen.Get("Help"));
    screen.Destroy(screen.Get("Root"));
    loop.Step();
    EXPECT_EQ(screen.Find("HelpText"), nullptr);
    EXPECT_EQ(screen.Find("Title"), nullptr);
    // Nothing follows the heading: Root and Logic are gone, and Sleeper, which still exists, is
    // inactive.
    EXPECT_EQ(screen.Describe(), "screen: Main\n");
}

// The recorder R is a child of Help, so destroying Help has to empty both the object reference and
// the component reference of the watcher.
TEST_F(EngineScreen, SettingsReferencesGoNullWhenTheirObjectIsDestroyed) {
    installation.AddScreen("Watched", R"({"objects": [
        {"name": "W", "components": [{"type": "Watcher", "settings": {"Panel": {"object": "Help"}, "Target": {"object": "R"}}}]},
        {"name": "Help", "type": "panel", "children": [
          {"name": "R", "components": [{"type": "Recorder", "settings": {"Tag": "R"}}]}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Watched"));
    Screen& screen = *loop.CurrentScreen();
    const Watcher& watcher = *screen.Get("W").GetComponent<Watcher>();
    loop.Step();
    screen.Destroy(screen.Get("Help"));
    loop.Step(); // still there in this frame's Update, gone at its end
    loop.Step();
    EXPECT_EQ(watcher.Seen, (std::vector<std::string>{"Help, R", "Help, R", "no panel, no target"}));
    EXPECT_EQ(screen.Find("R"), nullptr);
    try {
        // Using an empty Ref is a defined error that throws, not an access through a null pointer.
        watcher.Panel->SetActive(true);
        ADD_FAILURE() << "a Ref to a destroyed object was used";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "A Ref used without its target (never given, or destroyed since)");
    }
}

// The holder sits inside the box that is destroyed, so its OnDestroy runs in the middle of the
// pass and adds two requests: one for an object already going and one for Title, which was not
// due.
TEST_F(EngineScreen, DestroyAskedForWhileBeingDestroyed) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    ScreenObject& box = screen.CreateObject("Box");
    screen.CreateObject("Holder", &box).AddComponent<SelfDestroyer>();
    journal.clear();
    screen.Destroy(box);
    loop.Step();
    EXPECT_EQ(screen.Find("Holder"), nullptr);
    EXPECT_EQ(screen.Find("Box"), nullptr);
    EXPECT_EQ(screen.Find("Title"), nullptr) << "asked for during the destruction: it goes in the same pass";
    EXPECT_NE(screen.Find("Root"), nullptr);
    // A second frame gives a wrongly kept request the chance to run, so the count of one covers
    // both passes.
    loop.Step();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "SelfDestroyer OnDestroy"), 1);
}

// Loading "Next" destroys Main, and the spawner then adds recorders to an object that is itself
// being destroyed. None of the twenty may be left without its OnDestroy.
TEST_F(EngineScreen, ComponentsAddedWhileTheScreenIsDestroyedAreDestroyedToo) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    loop.CurrentScreen()->CreateObject("Spawning").AddComponent<Spawner>();
    journal.clear();
    ASSERT_TRUE(loop.LoadScreenNow("Next"));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Spawner OnDestroy"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "? OnDestroy"), 20);
}

TEST_F(EngineScreen, AnyJsonGivesALayoutErrorOrAScreen) {
    std::string deep = R"({"objects": [)";
    // Builds 20000 objects inside one another, N0 outermost. The first loop opens an object and
    // its list of children, the second closes both, and the last "]}" closes "objects" and the
    // layout. Reading this without a depth limit could exhaust the stack.
    for (int i = 0; i < 20000; ++i) deep += R"({"name": "N)" + std::to_string(i) + R"(", "children": [)";
    for (int i = 0; i < 20000; ++i) deep += "]}";
    deep += "]}";
    struct Case {
        std::string layout;
        std::string message;
    };
    // N63 is the 64th object from the outside, so its child N64 would be the 65th level, and the
    // error names the parent. 1e400 is too big for a double and fails in the parser, whereas 1e300
    // parses and fails as a whole number. The first message contains the JSON library's own text,
    // so a change of library can alter it.
    const Case cases[] = {
        {R"({"objects": [{"name": "A", "width": 1e400}]})",
         "Bad.json is not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {deep, "Bad.json: object \"N63\": objects are nested more than 64 deep"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Count": 1e300}}]}]})",
         "Bad.json: object \"A\", component Recorder: setting \"Count\": must be a whole number"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "settings": {"Count": 2147483648}}]}]})",
         "Bad.json: object \"A\", component Recorder: setting \"Count\": must be a whole number"},
        {R"({"objects": [{"name": "A", "type": "button", "onClick": "Plain"}]})",
         "Bad.json: object \"A\", onClick: a binding must be a JSON object"},
        {R"({"objects": [{"name": 7}]})", "Bad.json: \"name\" must be a text"},
        {R"({"objects": {"name": "A"}})", "Bad.json: \"objects\" must be a list"},
        {"", ""},
    };
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    for (const Case& c : cases) {
        installation.AddScreen("Bad", c.layout);
        LogCapture log;
        EXPECT_FALSE(loop.LoadScreenNow("Bad")) << c.message;
        ASSERT_EQ(log.Messages(LogLevel::Error).size(), 1u) << c.message;
        // The empty message marks the case of the empty file, where only the start is compared and
        // the parser's explanation is left open.
        if (c.message.empty()) {
            EXPECT_EQ(log.Messages(LogLevel::Error)[0].rfind("Cannot load the screen \"Bad\": Bad.json is not valid JSON: ", 0), 0u);
        } else {
            EXPECT_EQ(log.Messages(LogLevel::Error)[0], "Cannot load the screen \"Bad\": " + c.message);
        }
        EXPECT_EQ(loop.CurrentScreenName(), "Main");
    }
}

// Covers objects created and moved from code, and when a component added to them comes to life.
TEST_F(EngineScreen, ObjectsMadeAtRunTime) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    ScreenObject& target = screen.CreateObject("ImageTarget-DynamicLoad");
    ScreenObject& surface = screen.Get("Photo");
    // Photo came from the layout as a child of Root; the move must show on both sides, in its
    // parent and in the target's children.
    surface.SetParent(&target);
    EXPECT_EQ(surface.Parent(), &target);
    EXPECT_EQ(target.Children(), (std::vector<ScreenObject*>{&surface}));
    // The target is now the parent of the surface, so this would close a cycle in the tree. It is
    // refused with an exception.
    EXPECT_THROW(target.SetParent(&surface), std::invalid_argument);

    journal.clear();
    auto& added = target.AddComponent<Recorder>();
    EXPECT_EQ(added.TypeName(), "Recorder");
    // On an active object Awake runs inside AddComponent, while Start waits for the next frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"? Awake"}));
    loop.Step();
    // The target was created after Logic, so A has its Update first; the new recorder then gets
    // Start and Update in the same turn.
    EXPECT_EQ(journal, (std::vector<std::string>{"? Awake", "A Update", "? Start", "? Update"}));
}

// The first part of a path may name an object anywhere on the screen, and the parts after it lead
// down through children. For "QrCodeImage/Label" the first object of that name has no such child,
// so the search goes on to the second. An empty part, from a slash at either end or a double one,
// matches nothing.
TEST_F(EngineScreen, FindPathFollowsChildrenWhereNamesRepeat) {
    Screen screen("Pages");
    ScreenObject& page1 = screen.CreateObject("KeepcardPage1");
    ScreenObject& page2 = screen.CreateObject("KeepcardPage2");
    ScreenObject& code1 = screen.CreateObject("QrCodeImage", &page1);
    ScreenObject& code2 = screen.CreateObject("QrCodeImage", &page2);
    ScreenObject& inner = screen.CreateObject("Label", &code2);
    const struct {
        const char* path;
        ScreenObject* found;
    } cases[] = {
        {"QrCodeImage", &code1},   // a plain name: the first of that name, as Find
        {"KeepcardPage1/QrCodeImage", &code1},
        {"KeepcardPage2/QrCodeImage", &code2},
        {"KeepcardPage2/QrCodeImage/Label", &inner},
        {"QrCodeImage/Label", &inner}, // the first object of the name that has such a child
        {"KeepcardPage1/Label", nullptr},
        {"KeepcardPage3/QrCodeImage", nullptr},
        {"KeepcardPage1/", nullptr},
        {"/QrCodeImage", nullptr},
        {"KeepcardPage1//QrCodeImage", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(screen.FindPath(c.path), c.found) << c.path;
}

// Photos has no "type" in the layout; its kind comes from the Pages component, and the recorder
// beside it does not affect it.
TEST_F(EngineScreen, AKindOfItsOwnIsAComponent) {
    installation.AddScreen("Paged", R"({"objects": [
        {"name": "Gallery", "type": "panel", "children": [
            {"name": "Photos", "components": [{"type": "Pages"}, {"type": "Recorder", "settings": {"Tag": "R"}}]},
            {"name": "Caption", "type": "label", "text": "Photos"}]}]})");
    ASSERT_TRUE(loop.LoadScreenNow("Paged"));
    Screen& screen = *loop.CurrentScreen();
    EXPECT_EQ(screen.Get("Photos").KindName(), "pager");
    EXPECT_EQ(screen.Get("Photos").KindComponent(), screen.Get("Photos").GetComponent<Pages>());
    EXPECT_EQ(screen.Get("Gallery").KindName(), "panel");
    // Tap takes a path as well as a plain name. Both calls reach the same object, so the page goes
    // from 1 to 2 and then to 3, as the description below shows.
    loop.Tap("Gallery/Photos");
    loop.Tap("Photos");
    EXPECT_EQ(screen.Describe(), "screen: Paged\n"
                                 "Gallery panel\n"
                                 "  Photos pager page 3/3\n"
                                 "  Caption label \"Photos\"\n");
    try {
        loop.Tap("Caption");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "\"Caption\" is a label, not a button or check box");
    }
}

// Adding a widget from code gives an object its kind, just as "type" does in a layout.
TEST_F(EngineScreen, KindsGivenAtRunTime) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    ScreenObject& box = screen.CreateObject("Agree");
    auto& check = box.AddComponent<CheckBox>();
    check.Text = "I agree";
    ScreenObject& title = screen.CreateObject("Note");
    title.AddComponent<Label>().Text = "Later";
    // An object has one kind at most. The same rule refuses a label with Pages in
    // BadLayoutsAreClearErrors, there as a load error and here as an exception.
    EXPECT_THROW(title.AddComponent<Button>(), std::logic_error);
    loop.Tap("Agree");
    EXPECT_TRUE(check.IsOn);
    const std::string shown = screen.Describe();
    // The line break before "Agree" shows that the object is not indented, so it stands at the top
    // level, and the two lines must follow each other in order of creation.
    EXPECT_NE(shown.find("\nAgree checkbox \"I agree\" on\nNote label \"Later\"\n"), std::string::npos) << shown;
}

// The references are made in three ways, from an object, from a component pointer and from the
// result of Find, and all have to notice the destruction.
TEST_F(EngineScreen, RefsGoNullWhenTheirTargetIsDestroyed) {
    ASSERT_TRUE(loop.LoadScreenNow("Main"));
    Screen& screen = *loop.CurrentScreen();
    const Ref<ScreenObject> logic = screen.Get("Logic");
    const Ref<Recorder> recorder = screen.Get("Logic").GetComponent<Recorder>();
    const Ref<ScreenObject> title = screen.Find("Title");
    EXPECT_EQ(logic.Get(), &screen.Get("Logic"));
    EXPECT_TRUE(recorder);
    screen.Destroy(screen.Get("Logic"));
    loop.Step();
    EXPECT_EQ(logic.Get(), nullptr);
    EXPECT_FALSE(recorder);
    EXPECT_NE(title.Get(), nullptr);
    // Changing the screen destroys Title without a Destroy call for it. After the next Step the
    // local "screen" must not be used any more, whereas the Ref can still be asked.
    loop.LoadScreen("Next");
    loop.Step();
    EXPECT_EQ(title.Get(), nullptr) << "gone with its screen";
    EXPECT_FALSE(Ref<ScreenObject>());
}

} // namespace

