/*
 * Pushes pointer and key events into the engine's input queue and checks what takes them in the
 * next frame: a shown dialog, the side menu or the screen's own Back. PointerTap works by
 * coordinates, so what lies over the point matters, while loop->Tap names its object and mostly
 * sets the scene. Pushed events do nothing until the loop steps, and a screen change shows only
 * after a step.
 */
#include "AppTestSupport.h"

#include "engine/Animator.h"
#include "engine/Geometry.h"
#include "engine/Input.h"

using namespace AppTest;

namespace {

// Each test begins on a settled Home with the first-run panel still open, which is why several tap
// CloseInfo first.
struct AppInput : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        Start();
        RunToHome();
    }

    // A press and a release at the point, delivered in the next frame.
    void PointerTap(double x, double y) {
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Down, x, y});
        Engine::Input::Push(Engine::PointerEvent{Engine::PointerAction::Up, x, y});
        loop->Step();
    }
    // The centre of a shown object.
    std::pair<double, double> Centre(const std::string& name) const {
        const Engine::ScreenGeometry geometry(*loop->CurrentScreen());
        const Engine::Rect* area = geometry.Find(Object(name));
        // Throws because a gtest ASSERT cannot be used in a function that returns a value, and a
        // made-up point could hit something else.
        if (!area) throw std::runtime_error(name + " is not shown");
        return {area->X + area->Width / 2, area->Y + area->Height / 2};
    }
    void PointerTap(const std::string& name) {
        const auto [x, y] = Centre(name);
        PointerTap(x, y);
    }
    // The back key down and up again within one frame.
    void QuickBack() {
        // The key is up again by the time the frame runs, so the press must be taken from the
        // queued events and not from the key's state.
        Engine::Input::Push(Engine::KeyEvent{Engine::Key::Back, true});
        Engine::Input::Push(Engine::KeyEvent{Engine::Key::Back, false});
        loop->Step();
    }
    std::string MenuClip() const { return Object("Menu").GetComponent<Engine::Animator>()->CurrentClip(); }
};

TEST_F(AppInput, TapsOutsideAShownDialogReachNothingBehindIt) {
    loop->Tap("CloseInfo");
    loop->Tap("ShowInstructions");
    const auto [menuX, menuY] = Centre("MenuButton");
    const auto [scanX, scanY] = Centre("ScanButton");
    PointerTap(menuX, menuY);
    PointerTap(scanX, scanY);
    // A screen change asked for by a tap would show only now, so the check on Home needs this
    // extra frame.
    loop->Step();
    EXPECT_EQ(MenuClip(), "MoveOut");
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
    EXPECT_TRUE(Object("PanelInstructions").ActiveSelf());
    PointerTap("CloseInstructions");
    EXPECT_FALSE(Object("PanelInstructions").ActiveSelf());
    // The same point that did nothing before now opens the menu, so it was the dialog that held
    // the tap back.
    PointerTap(menuX, menuY);
    EXPECT_EQ(MenuClip(), "MoveIn") << "no dialog any more";
}

TEST_F(AppInput, ATapOutsideTheSideMenuClosesItAndNothingElse) {
    loop->Tap("CloseInfo");
    loop->Tap("MenuButton");
    ASSERT_EQ(MenuClip(), "MoveIn");
    // Over the gallery button, right of the menu.
    const auto [galleryX, galleryY] = Centre("GalleryButton");
    const Engine::Rect menu = Engine::ScreenGeometry::AreaOf(Object("Menu"));
    ASSERT_GT(galleryX + 300, menu.X + menu.Width);
    PointerTap(menu.X + menu.Width + 100, galleryY);
    loop->Step();
    EXPECT_EQ(MenuClip(), "MoveOut");
    // Had the tap gone through to the gallery button, the step above would have left Home.
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

TEST_F(AppInput, TheBackKeyClosesTheDialogThenTheMenuThenAsksToQuit) {
    ASSERT_TRUE(Object("PanelInfo").ActiveSelf()) << "the first-run panel";
    QuickBack();
    EXPECT_FALSE(Object("PanelInfo").ActiveSelf());
    EXPECT_FALSE(Object("QuitPanel").ActiveSelf());

    loop->Tap("MenuButton");
    QuickBack();
    EXPECT_EQ(MenuClip(), "MoveOut");
    EXPECT_FALSE(Object("QuitPanel").ActiveSelf());

    QuickBack();
    EXPECT_TRUE(Object("QuitPanel").ActiveSelf()) << "a press within one frame is not lost";
    // Pressed again, the key takes the question back and does not confirm it.
    QuickBack();
    EXPECT_FALSE(Object("QuitPanel").ActiveSelf()) << "the quit question is a dialog too";
    EXPECT_FALSE(loop->QuitRequested());
}

// The back key on each screen does what a tap on the screen's own Back does.
TEST_F(AppInput, TheBackKeyIsEachScreensOwnBack) {
    struct Case {
        const char* screen;
        const char* back; // the control the key stands for
    };
    const Case cases[] = {
        {"Keepcard", "BackButton"}, {"QRCode", "BackButton"},   {"Gallery", "HomeButton"}, {"ARFoto", "BtnBack"},
        {"Video", "BtnBack"},       {"LoadFoto", "ScreenBack"}, {"LoadVideo", "ScreenBack"},
    };
    for (const Case& c : cases) {
        // Index 0 holds the screen reached by tapping the control, index 1 the one reached by the
        // key.
        std::string reached[2];
        for (int byKey = 0; byKey < 2; ++byKey) {
            ASSERT_TRUE(loop->LoadScreenNow(c.screen)) << c.screen;
            loop->Step(2);
            if (byKey) {
                QuickBack();
            } else {
                loop->Tap(c.back);
                // QuickBack steps one frame itself, so the tap gets one too and both ways run for
                // the same number of frames.
                loop->Step();
            }
            loop->Step(2);
            reached[byKey] = loop->CurrentScreenName();
        }
        // Without this check, two ways that both stayed on the screen would count as equal.
        EXPECT_NE(reached[0], c.screen) << c.screen << ": its Back leaves it";
        EXPECT_EQ(reached[1], reached[0]) << c.screen;
    }
}

} // namespace
