/*
 * Checks where the objects of a screen are placed, which control a pointer position reaches, what
 * a screenshot shows and how themes are read. Most tests load a JSON layout through the fixture,
 * build a ScreenGeometry from the screen and compare it with areas worked out by hand; others draw
 * the screen to an image and read single pixels. The fixture sets the screen to 1080 x 2160, so
 * layout numbers and screen pixels are the same unless a test changes the size or draws at a
 * smaller scale. A geometry is built after the changes to the screen that it should show.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Component.h"
#include "engine/FrameLoop.h"
#include "engine/Geometry.h"
#include "engine/Input.h"
#include "engine/Renderer.h"
#include "engine/Settings.h"
#include "engine/Theme.h"
#include "engine/Widgets.h"

using namespace Engine;

namespace {

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::Clear();
        // One screen pixel a reference pixel (ScreenGeometry::Unit).
        Settings::SetNumber("ScreenWidth", 1080);
        Settings::SetNumber("ScreenHeight", 2160);
    }
    void TearDown() override { Settings::Clear(); }

    // Writes the layout as the screen "Drawn" and loads it at once. The reference belongs to the
    // loop and is good until another screen is loaded. EXPECT_TRUE is used because googletest's
    // ASSERT macros return without a value, which a function with a result doesn't allow.
    Screen& Load(const std::string& layout) {
        install.AddScreen("Drawn", layout);
        EXPECT_TRUE(loop.LoadScreenNow("Drawn"));
        return *loop.CurrentScreen();
    }

    EngineTest::Installation install;
    FrameLoop loop;
};

// A solid RGBA texture of one colour.
std::shared_ptr<const Texture> Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto pixels = std::make_shared<Image>(width, height, 4);
    for (std::size_t i = 0; i < pixels->Pixels().size(); i += 4) {
        pixels->Pixels()[i] = r;
        pixels->Pixels()[i + 1] = g;
        pixels->Pixels()[i + 2] = b;
        // Fully opaque, so that a drawn pixel has exactly the texture's colour and tests can
        // compare for equality.
        pixels->Pixels()[i + 3] = 255;
    }
    auto texture = std::make_shared<Texture>();
    texture->Name = "solid";
    texture->Width = width;
    texture->Height = height;
    texture->Pixels = std::move(pixels);
    return texture;
}

// Cuts the coordinates down to whole pixels and reads the first three channels, so the picture
// needs at least three and the point must lie inside it. With 3 channels, x = 75 starts at byte
// 225 of its row. Coordinates are those of the picture: at scale 0.5, the screen point 500, 200 is
// read at 250, 100.
Color PixelAt(const Image& picture, double x, double y) {
    const std::uint8_t* pixel = picture.Row(static_cast<int>(y)) + static_cast<int>(x) * picture.Channels();
    return Color{pixel[0], pixel[1], pixel[2]};
}

TEST_F(RendererTest, ObjectsArePlacedFilledOrFlowed) {
    const Screen& screen = Load(R"({"objects": [
        {"name": "Page", "type": "panel", "children": [
            {"name": "Title", "type": "label", "text": "Short"},
            {"name": "Go", "type": "button", "text": "Go"},
            {"name": "Hidden", "type": "button", "active": false},
            {"name": "Shifted", "type": "checkbox", "x": 10, "y": 5},
            {"name": "Small", "type": "button", "x": 800, "y": 1000, "width": 100, "height": 200},
        {"name": "Card", "type": "panel", "x": 100, "y": 1000, "width": 600, "height": 400, "children": [
                {"name": "Inner", "type": "button", "x": 50, "y": 60, "width": 200, "height": 100},
                {"name": "Spinner", "type": "image"}
            ]}
        ]}
    ]})");
    // Scaling works about the centre. Small is 100 x 200 at 800, 1000, so its centre is 850, 1100;
    // scaled by 0.8 and 0.5 it is 80 x 100 and starts at 810, 1050. It has to be set before the
    // geometry is built.
    screen.Get("Small").Scale = {0.8, 0.5, 1};
    const ScreenGeometry geometry(screen);
    const double m = ScreenGeometry::MARGIN;
    const double s = ScreenGeometry::SPACING;
    // A flowed label of one line is 1.25 times its type size high.
    const double label = Theme::Current().Type("body").Size * 1.25;
    struct Case {
        const char* name;
        Rect area;
    } cases[] = {
        {"Page", {0, 0, 1080, 2160}},
        {"Title", {m, m, 1080 - 2 * m, label}},
        {"Go", {m, m + label + s, 1080 - 2 * m, ScreenGeometry::BUTTON_HEIGHT}},
        {"Shifted", {m + 10, m + label + s + ScreenGeometry::BUTTON_HEIGHT + s + 5, 1080 - 2 * m,
                     ScreenGeometry::CHECKBOX_HEIGHT}},
        {"Card", {100, 1000, 600, 400}},
        {"Small", {810, 1050, 80, 100}},
        {"Inner", {150, 1060, 200, 100}},
        {"Spinner", {100 + (600 - ScreenGeometry::IMAGE_SIZE) / 2, 1000 + m, ScreenGeometry::IMAGE_SIZE,
                     ScreenGeometry::IMAGE_SIZE}},
    };
    for (const Case& c : cases) {
        const Rect* area = geometry.Find(screen.Get(c.name));
        ASSERT_NE(area, nullptr) << c.name;
        EXPECT_EQ(*area, c.area) << c.name << ": " << area->X << ", " << area->Y << ", " << area->Width << " x "
                                 << area->Height;
    }
    // An inactive object has no area at all, so callers of Find must be ready for null.
    EXPECT_EQ(geometry.Find(screen.Get("Hidden")), nullptr);
}

// An empty text still takes one line, and a line break always starts another. At about 0.56 of the
// size per glyph, size 40 gives 22.4 pixels a letter, so 500 pixels hold some 22 letters and 200
// letters need well over five lines.
TEST_F(RendererTest, LongLabelsTakeMoreLines) {
    EXPECT_EQ(EstimatedLines("", 500, 40), 1);
    EXPECT_EQ(EstimatedLines("one\ntwo", 500, 40), 2);
    EXPECT_GT(EstimatedLines(std::string(200, 'a'), 500, 40), 5);
    // Accented letters are one glyph each, not two bytes.
    EXPECT_EQ(EstimatedLines("èèèèèèèèèè", 10 * 40 * 0.56, 40), 1);
}

// Later objects lie over earlier ones, and the topmost one at a point decides, even if it can't be
// tapped. So Disabled hides Lower and the panel Modal hides Covered, both giving no control, while
// Behind comes after Modal and is reached at 500, 1050. Menu would cover nearly everything before
// it, but its current clip is among its HiddenClips, so it is passed over.
TEST_F(RendererTest, ThePointerFindsTheTopmostControl) {
    const Screen& screen = Load(R"({"objects": [
        {"name": "Under", "type": "button", "x": 0, "y": 0, "width": 500, "height": 500},
        {"name": "Over", "type": "button", "x": 100, "y": 100, "width": 100, "height": 100},
        {"name": "Off", "type": "button", "interactable": false, "x": 600, "y": 0, "width": 100, "height": 100},
        {"name": "Lower", "type": "button", "x": 0, "y": 700, "width": 100, "height": 100},
        {"name": "Disabled", "type": "button", "interactable": false, "x": 0, "y": 700, "width": 100, "height": 100},
        {"name": "Covered", "type": "button", "x": 0, "y": 1200, "width": 1000, "height": 100},
        {"name": "Modal", "type": "panel", "x": 0, "y": 1000, "width": 1000, "height": 500},
        {"name": "Menu", "type": "panel", "x": 0, "y": 0, "width": 1000, "height": 2000,
         "components": [{"type": "Animator", "settings": {"Clip": "MoveOut", "HiddenClips": ["MoveOut"]}}]},
        {"name": "Behind", "type": "button", "x": 0, "y": 900, "width": 1000, "height": 200}
    ]})");
    const ScreenGeometry geometry(screen);
    struct Case {
        double x, y;
        const char* control;
    } cases[] = {{150, 150, "Over"}, {50, 50, "Under"}, {650, 50, nullptr}, {900, 1900, nullptr},
                 {500, 950, "Behind"}, {500, 1050, "Behind"},
                 {500, 1250, nullptr}, {50, 750, nullptr}};
    for (const Case& c : cases) {
        ScreenObject* found = geometry.ControlAt(c.x, c.y);
        EXPECT_EQ(found ? found->Name() : "(none)", c.control ? c.control : "(none)") << c.x << ", " << c.y;
    }
}

// A shown dialog dims what is drawn before it and keeps the pointer from it everywhere; one that
// closes on an outside tap turns such a tap into its close control's.
TEST_F(RendererTest, AShownDialogDimsAndHoldsThePointer) {
    Screen& screen = Load(R"({"objects": [
        {"name": "Page", "type": "panel", "children": [
            {"name": "Behind", "type": "button", "x": 0, "y": 0, "width": 1000, "height": 400}]},
        {"name": "Pop", "type": "panel", "x": 200, "y": 800, "width": 600, "height": 400,
         "components": [{"type": "Dialog", "settings": {"Close": {"object": "Ok"}}}],
         "children": [{"name": "Ok", "type": "button", "x": 100, "y": 200, "width": 400, "height": 100}]},
        {"name": "Later", "type": "button", "x": 0, "y": 1800, "width": 1000, "height": 200},
        {"name": "Side", "type": "panel", "active": false, "x": 0, "y": 0, "width": 500, "height": 2000,
         "components": [{"type": "Dialog", "settings": {"Close": {"object": "Shut"}, "CloseOnOutsideTap": true}}],
         "children": [{"name": "Shut", "type": "button", "x": 0, "y": 0, "width": 500, "height": 100}]}
    ]})");
    struct Case {
        double x, y;
        const char* control;
    };
    // Builds a new geometry on every call, because the dialogs are switched on and off between the
    // checks and an earlier one would still show the old state.
    auto check = [&](const std::vector<Case>& cases) {
        const ScreenGeometry geometry(screen);
        for (const Case& c : cases) {
            ScreenObject* found = geometry.ControlAt(c.x, c.y);
            EXPECT_EQ(found ? found->Name() : "(none)", c.control ? c.control : "(none)") << c.x << ", " << c.y;
        }
    };
    // Pop starts at 200, 800, so Ok covers 300 to 700 across and 1000 to 1100 down. The point 500,
    // 900 is on the dialog but beside its button, and 500, 200 is outside it; neither reaches
    // anything. Later is listed after the dialog and so stays within reach.
    check({{500, 200, nullptr}, {500, 1050, "Ok"}, {500, 900, nullptr}, {500, 1900, "Later"}});
    const Image dimmed = Screenshot(screen, 0.5);
    screen.Get("Pop").SetActive(false);
    check({{500, 200, "Behind"}, {500, 1900, "Later"}});
    const Image plain = Screenshot(screen, 0.5);
    // At half scale this is the screen point 500, 200, in the middle of Behind. The two pictures
    // differ just in whether Pop is shown.
    const Color under = PixelAt(dimmed, 250, 100);
    const Color clear = PixelAt(plain, 250, 100);
    EXPECT_LT(under.R + under.G + under.B, (clear.R + clear.G + clear.B) / 2) << "the button behind is dimmed";
    EXPECT_EQ(PixelAt(dimmed, 250, 950), PixelAt(plain, 250, 950)) << "what is drawn after the dialog is not";

    screen.Get("Side").SetActive(true);
    // Side closes on an outside tap, so points to its right give Shut, even 800, 1900, where Later
    // lies beneath. A point on the panel itself but off its button is not outside and gives
    // nothing.
    check({{250, 50, "Shut"}, {800, 200, "Shut"}, {800, 1900, "Shut"}, {250, 1000, nullptr}});
}

TEST_F(RendererTest, ScreenshotShowsTexturesAndButtonsWhereTheyAre) {
    Screen& screen = Load(R"({"objects": [
        {"name": "Photo", "type": "rawimage", "x": 100, "y": 200, "width": 400, "height": 400},
        {"name": "Go", "type": "button", "text": "Go", "x": 100, "y": 1000, "width": 800, "height": 200}
    ]})");
    // The layout names no picture, so the texture is given by hand before the first drawing.
    screen.Get("Photo").GetComponent<RawImage>()->RawTexture = Solid(50, 50, 200, 30, 40);
    const Image picture = Screenshot(screen, 0.5);
    ASSERT_EQ(picture.Width(), 540);
    ASSERT_EQ(picture.Height(), 1080);
    // At half scale the photo covers 50 to 250 across and 100 to 300 down, so this is its centre,
    // well away from edges where colours could blend. The 50 x 50 texture is stretched to fill the
    // area.
    EXPECT_EQ(PixelAt(picture, 150, 200), (Color{200, 30, 40}));
    EXPECT_EQ(PixelAt(picture, 70, 550), Theme::Current().Colour("primary")); // the button, beside its caption
    EXPECT_EQ(PixelAt(picture, 400, 50), Theme::Current().Colour("background"));

    const EngineTest::TempFolder folder;
    SaveScreenshot(screen, folder / "shot.png", 0.25);
    // PNG keeps colours exactly, so equality still holds after writing and reading back. At a
    // quarter of the size the photo's centre, 300, 400 on the screen, is at 75, 100.
    const Image read = DecodeImage(ReadImageFile(folder / "shot.png"), 3);
    EXPECT_EQ(read.Width(), 270);
    EXPECT_EQ(PixelAt(read, 75, 100), (Color{200, 30, 40}));
}

TEST_F(RendererTest, AScreenshotThatCannotBeWrittenSaysSo) {
    const Screen& screen = Load(R"({"objects": [{"name": "Only", "type": "label", "text": "x"}]})");
    // The parent folder doesn't exist and isn't created; the failure has to reach the caller as an
    // ImageError.
    EXPECT_THROW(SaveScreenshot(screen, "/nonexistent-folder/shot.png", 0.25), ImageError);
}

} // namespace

namespace {

// Counts the taps of each button it is bound to.
class TapCounter : public Component {
public:
    // Static, so the test can read it without finding the component on the screen. It outlives the
    // screen and the test, so it must be cleared before use.
    static inline std::vector<std::string> taps;

protected:
    // Ties the name that a layout's "operation" uses to the method; the layout's "argument"
    // arrives as its parameter.
    void DeclareOperations(OperationTable& table) override { table.Add("Count", &TapCounter::Count); }

private:
    void Count(const std::string& name) { taps.push_back(name); }
};

TEST_F(RendererTest, AClickTapsExactlyTheButtonUnderIt) {
    // The type must be registered before the layout is loaded, since the loader has to create a
    // "TapCounter" from its name.
    ComponentRegistry::Add<TapCounter>("TapCounter");
    TapCounter::taps.clear();
    Load(R"({"objects": [
        {"name": "Counter", "components": [{"type": "TapCounter"}]},
        {"name": "Left", "type": "button", "x": 0, "y": 0, "width": 400, "height": 200,
         "onClick": {"object": "Counter", "component": "TapCounter", "operation": "Count", "argument": "Left"}},
        {"name": "Right", "type": "button", "x": 500, "y": 0, "width": 400, "height": 200,
         "onClick": {"object": "Counter", "component": "TapCounter", "operation": "Count", "argument": "Right"}}
    ]})");
    // Presses and lets go within one frame, at a height that lies inside both buttons, so the x
    // values alone decide what is hit.
    const auto click = [&](double downX, double upX) {
        Input::Push(PointerEvent{PointerAction::Down, downX, 100});
        Input::Push(PointerEvent{PointerAction::Up, upX, 100});
        loop.Step();
    };
    click(600, 620);  // on Right, a little moved
    click(100, 100);  // on Left
    // Left ends at 400 and Right begins at 500, so 450 is on neither.
    click(450, 450);  // between them
    click(100, 600);  // pressed on Left, let go on Right
    // Press and release in different frames must still make one tap, so the press has to be
    // remembered from one Step to the next.
    Input::Push(PointerEvent{PointerAction::Down, 700, 100});
    loop.Step();
    Input::Push(PointerEvent{PointerAction::Up, 700, 100}); // a later frame: held, then let go
    loop.Step();
    // A drag across the button and back to where it began taps nothing.
    Input::Push(PointerEvent{PointerAction::Down, 100, 100});
    // Press and release are only 10 pixels apart, less than the 20 of the first click, which did
    // count. The 200 pixels travelled in between make this a drag, so comparing the two end points
    // would not be enough.
    Input::Push(PointerEvent{PointerAction::Move, 300, 100});
    Input::Push(PointerEvent{PointerAction::Move, 110, 100});
    Input::Push(PointerEvent{PointerAction::Up, 110, 100});
    loop.Step();
    // Three taps from six gestures: the first two clicks and the press held over a frame. The gap,
    // the release on another button and the drag add nothing.
    EXPECT_EQ(TapCounter::taps, (std::vector<std::string>{"Right", "Left", "Right"}));
}

} // namespace

TEST_F(RendererTest, AnchorsPlaceObjectsRelativeToTheirParent) {
    const Screen& screen = Load(R"({"objects": [
        {"name": "Box", "left": 100, "right": 100, "top": 200, "height": 1000, "children": [
            {"name": "Stretch", "type": "panel", "left": 10, "right": 20, "top": 30, "bottom": 40},
            {"name": "FromRight", "type": "button", "right": 50, "width": 200, "bottom": 60, "height": 100},
            {"name": "Centred", "type": "button", "width": "50%", "height": 100, "centerX": true, "centerY": true},
            {"name": "Shifted", "type": "button", "width": 100, "height": 100, "centerX": true, "x": 30, "y": 40},
            {"name": "Capped", "type": "button", "left": 0, "right": 0, "top": 0, "height": 100, "maxWidth": 400},
            {"name": "Square", "type": "rawimage", "left": 0, "right": 0, "top": 0, "bottom": 0, "aspect": 1},
            {"name": "Part", "type": "button", "left": "10%", "top": "5%", "width": "20%", "height": "10%"}
        ]}
    ]})");
    const ScreenGeometry geometry(screen);
    struct Case {
        const char* name;
        Rect area;
    } cases[] = {
        {"Box", {100, 200, 880, 1000}},           {"Stretch", {110, 230, 850, 930}},
        {"FromRight", {730, 1040, 200, 100}},     {"Centred", {320, 650, 440, 100}},
        {"Shifted", {100 + 390 + 30, 240, 100, 100}}, {"Capped", {340, 200, 400, 100}},
        {"Square", {100, 260, 880, 880}},         {"Part", {188, 250, 176, 100}},
    };
    for (const Case& c : cases) {
        const Rect* area = geometry.Find(screen.Get(c.name));
        ASSERT_NE(area, nullptr) << c.name;
        // Compared with a tolerance because shares such as 10% aren't exact in binary.
        EXPECT_NEAR(area->X, c.area.X, 1e-9) << c.name;
        EXPECT_NEAR(area->Y, c.area.Y, 1e-9) << c.name;
        EXPECT_NEAR(area->Width, c.area.Width, 1e-9) << c.name;
        EXPECT_NEAR(area->Height, c.area.Height, 1e-9) << c.name;
        // AreaOf works out a single object without a whole geometry and must give exactly the same
        // area.
        EXPECT_EQ(ScreenGeometry::AreaOf(screen.Get(c.name)), *area) << c.name;
    }
}

TEST_F(RendererTest, ReferencePixelsAreAThousandAndEightiethOfTheShortSide) {
    struct Case {
        int width, height;
        // The factor is the shorter side divided by 1080, whichever way the screen is turned. At
        // 720 x 1280 it is 2/3, so 108 becomes 72 and 540 becomes 360; at 1440 x 1440 it is 4/3,
        // giving 144 and 720. Neither the extra height of 2400 nor landscape changes it.
        Rect area; // of an object x 108, y 216, 540 x 270
    } cases[] = {{720, 1280, {72, 144, 360, 180}}, {1080, 2400, {108, 216, 540, 270}},
                 {1440, 1440, {144, 288, 720, 360}}, {1920, 1080, {108, 216, 540, 270}}};
    install.AddScreen("Drawn", R"({"objects": [
        {"name": "Go", "type": "button", "x": 108, "y": 216, "width": 540, "height": 270}]})");
    for (const Case& c : cases) {
        Settings::SetNumber("ScreenWidth", c.width);
        Settings::SetNumber("ScreenHeight", c.height);
        // Loaded again in each round, after the settings, so that the screen and its geometry both
        // belong to the new size.
        ASSERT_TRUE(loop.LoadScreenNow("Drawn"));
        const ScreenGeometry geometry(*loop.CurrentScreen());
        const Rect* area = geometry.Find(loop.CurrentScreen()->Get("Go"));
        ASSERT_NE(area, nullptr);
        EXPECT_NEAR(area->X, c.area.X, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(area->Width, c.area.Width, 1e-9) << c.width << "x" << c.height;
        EXPECT_NEAR(area->Height, c.area.Height, 1e-9) << c.width << "x" << c.height;
    }
}

TEST_F(RendererTest, EveryTextIsMeasuredAgainstWhatLiesUnderItsGlyphs) {
    Screen& screen = Load(R"({"objects": [
        {"name": "Photo", "type": "rawimage", "x": 0, "y": 0, "width": 1080, "height": 1000},
        {"name": "Bare", "type": "label", "style": "on-photo", "text": "White on white", "x": 40, "y": 100, "width": 1000, "height": 80},
        {"name": "OnScrim", "type": "label", "style": "on-photo", "backdrop": "scrim", "text": "White on a scrim",
         "x": 40, "y": 300, "width": 1000, "height": 80},
        {"name": "Plain", "type": "label", "text": "Dark on the background", "x": 40, "y": 1200, "width": 1000, "height": 80},
        {"name": "Go", "type": "button", "text": "Go on", "x": 40, "y": 1400, "width": 600, "height": 130}
    ]})");
    // A white photo is the hardest ground for the white "on-photo" text: the bare label must
    // measure as nearly invisible, while the scrim behind the other one has to darken the photo
    // enough.
    screen.Get("Photo").GetComponent<RawImage>()->RawTexture = Solid(40, 40, 255, 255, 255);
    std::vector<TextContrast> contrasts;
    // The third argument collects a contrast value for the texts as they are drawn; the picture
    // itself isn't needed here.
    Screenshot(screen, 0.5, &contrasts);
    std::map<std::string, double> ratio;
    for (const TextContrast& text : contrasts) ratio[text.Text] = text.Ratio;
    // Checked before the lookups, because operator[] on a map adds a missing text with the ratio
    // 0, which would pass the "less than 1.5" check below.
    ASSERT_EQ(ratio.size(), 4u);
    EXPECT_LT(ratio["White on white"], 1.5);
    EXPECT_GE(ratio["White on a scrim"], MIN_TEXT_CONTRAST);
    EXPECT_GE(ratio["Dark on the background"], MIN_TEXT_CONTRAST);
    EXPECT_GE(ratio["Go on"], MIN_TEXT_CONTRAST);
}

TEST(ThemeTest, ContrastRatiosAndARefusedTheme) {
    // Black on white gives the largest possible ratio, (1 + 0.05) / (0 + 0.05) = 21, and equal
    // colours give 1. The grey lies just above 4.5, where an error in the gamma step would show.
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({255, 255, 255}, {255, 255, 255}), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({118, 118, 118}, {255, 255, 255}), 4.54, 0.01);
    const Theme theme = Theme::Parse(R"({"colors": {"primary": "#102030"}})", "t.json");
    EXPECT_EQ(theme.Colour("primary"), (Color{0x10, 0x20, 0x30}));
    EXPECT_EQ(theme.Colour("dim").A, 0xA6); // the built-in look under what the file leaves out
    // In order: a colour that isn't in hex form, a type whose ink is no known colour role, an icon
    // path that leaves the installation folder, and a document that isn't an object. The name
    // given to Parse begins each message, so the reader knows which theme file to mend.
    struct Bad {
        const char* json;
        const char* message;
    } bad[] = {
        {R"({"colors": {"primary": "blue"}})", "t.json: colour \"primary\" must be a colour \"#RRGGBB\" or \"#RRGGBBAA\""},
        {R"({"type": {"body": {"size": 40, "ink": "nowhere"}}})", "t.json: type \"body\" names no colour role \"nowhere\""},
        {R"({"icons": {"menu": "../menu.png"}})", "t.json: icon \"menu\" must be a file under the installation folder"},
        {R"([1])", "t.json: not a JSON object"},
    };
    for (const Bad& b : bad) {
        try {
            Theme::Parse(b.json, "t.json");
            ADD_FAILURE() << b.json;
        } catch (const LayoutError& error) {
            // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare
            // addresses.
            EXPECT_STREQ(error.what(), b.message);
        }
    }
}
