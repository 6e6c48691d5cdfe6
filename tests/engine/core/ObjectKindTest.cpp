// Object kinds as the core knows them, without the interface library's widgets: a layout's "type"
// makes a registered kind, which describes itself for `show`, takes taps and holds its bindings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/FrameLoop.h"
#include "engine/ObjectKind.h"
#include "support/Errors.h"

namespace {

using namespace Engine;
using TestSupport::MessageOf;

// A kind with a caption that flips when tapped and then runs its bindings.
class Switch : public ObjectKind {
public:
    std::string Text;
    bool On = false;
    bool Interactable = true;
    // Filled through Bindings(), not by the factory in SetUp, which copies only the plain fields.
    std::vector<Binding> OnClick;

    std::string_view KindName() const override { return "switch"; }
    std::string Description() const override {
        // Starts with a space because the text is put straight after the kind's name, as in: Go
        // switch "Start" on.
        return " \"" + Text + "\" " + (On ? "on" : "off") + (Interactable ? "" : " disabled");
    }
    // Tappable and Enabled decide whether a tap on the object is accepted. The loop reports a
    // different error for each, as the first test shows with "Photo" and "Off".
    bool Tappable() const override { return true; }
    bool Enabled() const override { return Interactable; }
    void Tap() override {
        On = !On;
        // Goes through a copy, so an operation that changes OnClick while it runs does not
        // invalidate the loop. Bindings without a target are skipped.
        for (const Binding& binding : std::vector<Binding>(OnClick)) {
            if (binding.Target) binding.Target->Operations().Find(binding.Operation)->Call(binding.Value);
        }
    }
    // Handing out the address lets the core fill the list from the layout's "onClick" and take out
    // bindings whose object is destroyed. Picture does not override this, and its layouts are
    // refused an "onClick".
    std::vector<Binding>* Bindings() override { return &OnClick; }
};

// A kind that takes a "texture" and keeps it as the layout gives it.
class Picture : public ObjectKind {
public:
    std::string Texture;
    std::string_view KindName() const override { return "picture"; }
    std::string Description() const override { return " " + Texture; }
};

// Stands at the far end of a binding: State puts the number of calls into the screen's
// description, so "[Counter: 1]" shows that one tap arrived.
class Counter : public Component {
public:
    int taps = 0;
    void Count() { ++taps; }
    std::string State() const override { return std::to_string(taps); }

protected:
    // Makes Count callable by its name, which is how a layout's binding refers to it.
    void DeclareOperations(OperationTable& table) override { table.Add("Count", &Counter::Count); }
};

struct ObjectKindFixture : ::testing::Test {
    EngineTest::Installation installation;

    // The kinds and the component must be registered before a layout that names them is loaded; an
    // unregistered type is a layout error.
    void SetUp() override {
        ObjectKinds::Add("switch", [](const KindLayout& layout) {
            auto kind = std::make_unique<Switch>();
            kind->Text = layout.Text;
            kind->On = layout.On;
            kind->Interactable = layout.Interactable;
            return kind;
        });
        // The final argument, true, lets the kind take a "texture". "switch" is registered without
        // it, so the same key is refused there.
        ObjectKinds::Add(
            "picture",
            [](const KindLayout& layout) {
                auto kind = std::make_unique<Picture>();
                kind->Texture = layout.Texture;
                return kind;
            },
            true);
        ComponentRegistry::Add<Counter>("Counter");
    }

    // Wraps the objects in a layout named Bad and returns the message of the LayoutError that
    // loading it throws. The "Bad.json:" at the start of the expected texts comes from this file
    // name.
    std::string ErrorOf(const std::string& objects) {
        installation.AddScreen("Bad", R"({"objects": [)" + objects + "]}");
        return MessageOf<Engine::LayoutError>(
            [&] { Screen::FromLayout("Bad", installation.Install() / "screens" / "Bad.json"); });
    }
};

using EngineObjectKind = ObjectKindFixture;

TEST_F(EngineObjectKind, RegisteredKindShowsItselfTakesTapsAndRunsItsBindings) {
    installation.AddScreen("Panel", R"({"objects": [
        {"name": "Tally", "components": [{"type": "Counter"}]},
        {"name": "Go", "type": "switch", "text": "Start",
         "onClick": [{"object": "Tally", "component": "Counter", "operation": "Count"}]},
        {"name": "Off", "type": "switch", "text": "Never", "interactable": false},
        {"name": "Photo", "type": "picture", "texture": "photos/a.png"}]})");
    FrameLoop loop(FrameLoopOptions{0.1, false});
    ASSERT_TRUE(loop.LoadScreenNow("Panel"));
    // Flips "Go" to on and then runs its binding, which is why the description below shows both
    // "on" and a count of 1.
    loop.Tap("Go");
    EXPECT_EQ(loop.CurrentScreen()->Describe(), "screen: Panel\n"
                                                "Tally object [Counter: 1]\n"
                                                "Go switch \"Start\" on\n"
                                                "Off switch \"Never\" off disabled\n"
                                                "Photo picture photos/a.png\n");
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { loop.Tap("Off"); }), "\"Off\" is disabled");
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { loop.Tap("Photo"); }),
              "\"Photo\" is a picture, not a button or check box");
}

TEST_F(EngineObjectKind, BindingsToADestroyedObjectLeaveTheKind) {
    // Here "onClick" is a single object and not a list; both forms are accepted, and this one
    // gives one binding.
    installation.AddScreen("Panel", R"({"objects": [
        {"name": "Tally", "components": [{"type": "Counter"}]},
        {"name": "Go", "type": "switch", "onClick": {"object": "Tally", "component": "Counter", "operation": "Count"}}]})");
    FrameLoop loop(FrameLoopOptions{0.1, false});
    ASSERT_TRUE(loop.LoadScreenNow("Panel"));
    Screen& screen = *loop.CurrentScreen();
    auto* go = screen.Get("Go").GetComponent<Switch>();
    ASSERT_EQ(go->OnClick.size(), 1u);
    // The object goes at the end of a frame, so the step is needed before its bindings disappear.
    // "Go" itself stays, which keeps the pointer to it valid.
    screen.Destroy(screen.Get("Tally"));
    loop.Step();
    EXPECT_TRUE(go->OnClick.empty());
    // With no bindings left the tap still flips the switch.
    loop.Tap("Go");
    EXPECT_TRUE(go->On);
}

TEST_F(EngineObjectKind, LayoutKeysOfKindsAreCheckedByTheCore) {
    struct Case {
        std::string objects;
        std::string error;
    };
    // Each entry breaks one rule. Even an empty "onClick" list is refused on a kind without
    // bindings, and values are not converted: 1 does not pass for true, nor "full" for a number.
    const std::vector<Case> cases = {
        // The core has no kinds of its own: the interface library registers the built-in ones.
        {R"({"name": "A", "type": "label"})", "Bad.json: object \"A\": unknown type \"label\""},
        {R"({"name": "A", "type": "switch", "texture": "a.png"})", "Bad.json: object \"A\": only raw images take a \"texture\""},
        {R"({"name": "A", "texture": "a.png"})", "Bad.json: object \"A\": only raw images take a \"texture\""},
        {R"({"name": "A", "type": "picture", "onClick": []})", "Bad.json: object \"A\": only buttons and check boxes take \"onClick\""},
        {R"({"name": "A", "onClick": []})", "Bad.json: object \"A\": only buttons and check boxes take \"onClick\""},
        {R"({"name": "A", "type": "picture", "fill": "full"})", "Bad.json: object \"A\": \"fill\" must be a number"},
        {R"({"name": "A", "type": "switch", "on": 1})", "Bad.json: object \"A\": \"on\" must be true or false"},
    };
    for (const Case& test : cases) EXPECT_EQ(ErrorOf(test.objects), test.error) << test.objects;
}

} // namespace
