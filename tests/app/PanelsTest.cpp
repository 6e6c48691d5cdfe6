/*
 * Checks two behaviours that depend on frames: the quit panel while the back key is held down, and
 * the loading circle, whose turning must follow elapsed time and not the number of frames. Time
 * passes only as the loop is stepped or run.
 */
#include "AppTestSupport.h"

#include <cmath>

#include "engine/Input.h"

using namespace AppTest;

namespace {

using AppQuitPanel = AppFixture;

TEST_F(AppQuitPanel, BackKeyHeldShowsThePanelEveryFrameAndCancelHidesIt) {
    Start();
    RunToHome();
    loop->Tap("CloseInfo"); // the first-run panel would take the key first
    Engine::ScreenObject& panel = Object("QuitPanel");
    EXPECT_FALSE(panel.ActiveSelf());

    // SetKey leaves the key down until it is set up again, unlike a single press, so each frame
    // sees it held.
    Engine::Input::SetKey(Engine::Key::Back, true);
    loop->Step(3);
    EXPECT_TRUE(panel.ActiveSelf());
    loop->Tap("CancelQuit"); // while the key is still held
    EXPECT_FALSE(panel.ActiveSelf());
    loop->Step();
    EXPECT_TRUE(panel.ActiveSelf()) << "back in the next frame the key is down";

    Engine::Input::SetKey(Engine::Key::Back, false);
    // With the key up, this frame no longer brings the panel back, so the cancel that follows
    // holds.
    loop->Step();
    loop->Tap("CancelQuit");
    loop->Step(3);
    EXPECT_FALSE(panel.ActiveSelf());
    EXPECT_FALSE(loop->QuitRequested());

    Engine::Input::SetKey(Engine::Key::Back, true);
    loop->Step();
    loop->Tap("ConfirmQuit");
    EXPECT_TRUE(loop->QuitRequested());
}

struct AppLoadingCircle : AppFixture {
    void SetUp() override {
        AppFixture::SetUp();
        // A small screen with one circle at its default speed and one set to 400 degrees a second.
        WriteFile(install / "screens" / "Loading.json", R"({"objects": [
            {"name": "Circle", "type": "image", "components": [{"type": "LoadingCircle"}]},
            {"name": "Fast", "type": "image", "components": [{"type": "LoadingCircle", "settings": {"rotateSpeed": 400}}]}]})");
    }
};

// How far apart two angles are, in degrees, whole turns not counted.
double AngleApart(double a, double b) {
    // Angles of 359.9 and 0 are 359.9 apart by subtraction but only 0.1 the other way round, which
    // is what is returned.
    const double apart = std::fmod(std::abs(a - b), 360.0);
    return std::min(apart, 360.0 - apart);
}

TEST_F(AppLoadingCircle, TurnsOnceIn1Point8SecondsAtAnyFrameRate) {
    for (double frameStep : {1.0 / 30, 1.0 / 60, 1.0 / 120, 0.05, 0.1}) {
        // Ends the old loop before the next is made, so that two never exist at once.
        loop.reset();
        loop = std::make_unique<Engine::FrameLoop>(Engine::FrameLoopOptions{frameStep, false});
        ASSERT_TRUE(loop->LoadScreenNow("Loading"));
        Engine::ScreenObject& circle = Object("Circle");
        loop->RunFor(0.9);
        // One turn in 1.8 seconds is 200 degrees a second, so 0.9 seconds give 180, whether in 9
        // frames of 0.1 or 27 of a thirtieth.
        EXPECT_NEAR(circle.RotationZ, 180.0, 1e-6) << frameStep << ": half a turn";
        EXPECT_NEAR(AngleApart(Object("Fast").RotationZ, 0.0), 0.0, 1e-6) << "a whole turn at 400 degrees a second";
        loop->RunFor(0.9);
        EXPECT_NEAR(AngleApart(circle.RotationZ, 0.0), 0.0, 1e-6) << frameStep << ": one whole turn in 1.8 seconds";
        // The angle must wrap round within 0 to below 360 and not keep growing.
        EXPECT_GE(circle.RotationZ, 0.0);
        EXPECT_LT(circle.RotationZ, 360.0);
    }
}

} // namespace
