/*
 * Checks that a printed photo is found in camera pictures, first with the bare matcher and then
 * with a tracker and target on a loaded screen. The pictures are painted, and MakeCameraFrame
 * places the print in a scene and also returns its true corners, so the error can be measured in
 * pixels. In the fixture a frame goes through the tracker to the target, which calls its handlers;
 * these write "found" and "lost" into a list. Frames come from direct calls, from the terminal's
 * "camera" command and from a video clip.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/Camera.h"
#include "engine/FrameLoop.h"
#include "engine/VideoWriter.h"
#include "engine/ImageTracker.h"
#include "engine/Settings.h"
#include "engine/Terminal.h"
#include "engine/Log.h"
#include "photoservice/CameraFrame.h"
#include "photoservice/Sample.h"

using namespace Engine;
using PhotoService::MakeCameraFrame;
using PhotoService::PaintPhoto;
using PhotoService::PrintPlacement;

namespace {

// The photo that is printed, and the scenes the camera sees it in (landscape camera pictures).
const Image& Print() {
    // Painted at the first call and shared by all tests after that. The last argument tells the
    // painted pictures apart: 11 here, 12 for the scene, 13 for a print that must not be found.
    static const Image print = PaintPhoto(1200, 800, 11);
    return print;
}
const Image& Scene() {
    static const Image scene = PaintPhoto(1280, 960, 12);
    return scene;
}
const TargetMatcher& Matcher() {
    static const TargetMatcher matcher(Print());
    return matcher;
}

// Corners are compared by index, not as an outline. A print found in the right place but with its
// corners counted from another one fails. A corner 3 px off across and 4 px off down counts as 5.
double WorstCornerError(const TargetCorners& found, const TargetCorners& truth) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) worst = std::max(worst, std::hypot(found[i].X - truth[i].X, found[i].Y - truth[i].Y));
    return worst;
}

struct PlacementCase {
    const char* name;
    PrintPlacement placement;
};

// The cases show what the numbers mean: centre as shares of the frame, width as a share of the
// frame's, turn in degrees, strength of perspective, and brightness. The width of 0.5 is 640 px in
// the 1280 px scene.
const PlacementCase PRINT_IN_FRAME[] = {
    {"straight, half the frame", {0.5, 0.5, 0.5, 0, 0, 1}},
    // Turned, a third of its printed size (1200 px printed, 400 px seen), half as bright.
    {"turned, a third, darkened", {0.4, 0.55, 400.0 / 1280, 30, 0, 0.5}},
    {"in perspective, off centre, dim", {0.62, 0.4, 0.45, -12, 0.25, 0.35}},
    {"upside down", {0.5, 0.5, 0.55, 180, 0.1, 0.8}},
};

TEST(EngineTracker, FindsThePrintWithCornersWithinAFewPixels) {
    // Stops the test here if the print has too little detail, as the searches below would then say
    // nothing about the matcher.
    ASSERT_GE(Matcher().FeatureCount(), 500) << "the sample photo carries detail";
    for (const auto& c : PRINT_IN_FRAME) {
        SCOPED_TRACE(c.name);
        const auto frame = MakeCameraFrame(Scene(), &Print(), c.placement);
        const auto found = Matcher().Find(frame.Picture);
        // Must stop the test when it fails, since the next line reads the optional's value.
        ASSERT_TRUE(found.has_value());
        EXPECT_LT(WorstCornerError(*found, frame.Corners), 4.0);
    }
}

TEST(EngineTracker, FindsNothingInAFrameWithoutThePrint) {
    // Has the same size as the real print, so only the content can tell the two apart.
    const Image other = PaintPhoto(1200, 800, 13);
    EXPECT_FALSE(Matcher().Find(MakeCameraFrame(Scene(), &other, {0.5, 0.5, 0.5, 10, 0.1, 0.8}).Picture))
        << "another photo held up";
    EXPECT_FALSE(Matcher().Find(Scene())) << "the scene alone";
    EXPECT_FALSE(Matcher().Find(Image(640, 480, 3))) << "a black frame";
}

TEST(EngineTracker, APictureWithoutDetailHasTooFewFeaturesToBeFound) {
    Image smooth(600, 400, 3);
    for (int y = 0; y < smooth.Height(); ++y) {
        // A ramp in the first channel, the same in each row: column 300 gets 127 and column 599
        // gets 254, so the value stays within a byte. It has no corners or texture to hold on to.
        for (int x = 0; x < smooth.Width(); ++x) smooth.Row(y)[x * 3] = static_cast<std::uint8_t>(x * 255 / 600);
    }
    const TargetMatcher matcher(smooth);
    EXPECT_LT(matcher.FeatureCount(), TargetMatcher::MIN_INLIERS);
    EXPECT_FALSE(matcher.Find(MakeCameraFrame(Scene(), &smooth, {}).Picture));
}

struct EngineImageTarget : ::testing::Test {
    EngineTest::Installation installation;
    FrameLoop loop;
    // The three pointers belong to objects on the loaded screen and are good only as long as those
    // objects are; the test that destroys the target does not use its pointer afterwards.
    Screen* screen = nullptr;
    ImageTracker* tracker = nullptr;
    ImageTarget* target = nullptr;
    std::vector<std::string> events;

    void SetUp() override {
        Settings::Clear();
        // Set before the screen is loaded. 960x720 has the same shape as the 1280x960 scene, so
        // camera pictures fit at 3/4 with nothing cut off.
        Settings::SetNumber("ScreenWidth", 960);
        Settings::SetNumber("ScreenHeight", 720);
        installation.AddScreen("AR", R"({"objects": [{"name": "Camera", "components": [{"type": "ImageTracker"}]}]})");
        ASSERT_TRUE(loop.LoadScreenNow("AR"));
        screen = loop.CurrentScreen();
        tracker = screen->Get("Camera").GetComponent<ImageTracker>();
        const auto photo = installation.Data() / "photo.jpg";
        const auto jpeg = EncodeJpeg(Print(), 95);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete when Load reads it below.
        std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
        target = &screen->CreateObject("Target").AddComponent<ImageTarget>();
        // Load reads the picture and also puts the target on the tracker; after that, frames given
        // to the tracker reach the handlers.
        target->Load("Target", photo, *tracker);
        target->AddFoundHandler([this] { events.push_back("found"); });
        target->AddLostHandler([this] { events.push_back("lost"); });
    }
    void TearDown() override { Settings::Clear(); }
};

TEST_F(EngineImageTarget, FoundOnceWhileInTheFramesLostWhenAFrameWithoutItComes) {
    const auto frame = MakeCameraFrame(Scene(), &Print(), {0.5, 0.5, 0.5, 90, 0, 1});
    tracker->ProcessFrame(frame.Picture);
    // The same frame again: the print is still there, so there must be no second "found".
    tracker->ProcessFrame(frame.Picture);
    EXPECT_EQ(events, (std::vector<std::string>{"found"}));
    ASSERT_TRUE(target->Corners());
    EXPECT_LT(WorstCornerError(*target->Corners(), frame.Corners), 4.0);
    // The camera picture (1280x960) fills the 960x720 screen at 3/4: the print, 640 px wide in the
    // picture and turned a quarter, is a 480x320 rectangle about the screen's centre.
    const ScreenObject& object = target->Object();
    EXPECT_TRUE(object.ActiveSelf());
    // Position is the top left corner before the turn: the centre (480, 360) less half of 480x320
    // gives (240, 200).
    EXPECT_NEAR(object.Position.X, 240, 3);
    EXPECT_NEAR(object.Position.Y, 200, 3);
    EXPECT_NEAR(object.Width, 480, 3);
    // The print is 1200x800, so 640 px of width mean about 427 px of height, and 3/4 of that is
    // 320.
    EXPECT_NEAR(object.Height, 320, 3);
    EXPECT_NEAR(object.RotationZ, 90, 1);
    EXPECT_EQ(target->State().rfind("Target tracked at (", 0), 0u) << target->State();

    tracker->ProcessFrame(Scene());
    tracker->ProcessFrame(Scene());
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost"}));
    EXPECT_EQ(target->State(), "Target not tracked");
    EXPECT_FALSE(object.ActiveSelf()) << "hidden while the print is not seen";
    // The tracker still counts the target while the print is out of sight, as it goes on looking
    // for it.
    EXPECT_EQ(tracker->State(), "frame 1280x960, 1 target");
}

TEST_F(EngineImageTarget, CameraFramesFromTheTerminalAndTheArCommands) {
    const auto frameFile = installation.Data() / "frame.jpg";
    const auto jpeg = EncodeJpeg(MakeCameraFrame(Scene(), &Print(), {0.5, 0.5, 0.5, -20, 0.1, 0.6}).Picture, 90);
    std::ofstream(frameFile, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    const auto brokenFile = installation.Data() / "broken.jpg";
    std::ofstream(brokenFile) << "no picture";
    Terminal terminal(loop);
    std::ostringstream out;
    // The command runs the frame in which the picture is handled, so the event is there as soon as
    // it returns.
    terminal.Execute("camera " + frameFile.string(), out);
    EXPECT_EQ(events, (std::vector<std::string>{"found"}));
    EXPECT_TRUE(target->Corners());
    // These commands raise the events without a picture, so the state afterwards is "Target
    // tracked" without a place.
    terminal.Execute("ar lost", out);
    terminal.Execute("ar found", out);
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost", "found"}));
    EXPECT_EQ(target->State(), "Target tracked");
    // Capturing starts here, so the one error counted below can only come from the broken picture.
    LogCapture log;
    terminal.Execute("camera " + brokenFile.string(), out);
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(target->IsTracked()) << "an unreadable picture says nothing about the print";
    EXPECT_THROW(terminal.Execute("ar sideways", out), CommandError);
}

TEST_F(EngineImageTarget, AClipPlayedAsTheCameraShowsThePrintThenTakesItAway) {
    // One second of the scene, one with the print held in it, one of the scene again.
    const auto clip = installation.Data() / "camera.mp4";
    const Image withPrint = MakeCameraFrame(Scene(), &Print(), {0.5, 0.5, 0.5, 10, 0.05, 0.9}).Picture;
    ClipOptions options;
    options.Width = Scene().Width();
    options.Height = Scene().Height();
    // 30 pictures at 10 a second make three seconds; indexes 10 to 19, the second one, show the
    // print.
    options.FramesPerSecond = 10;
    options.Frames = 30;
    options.Quality = 18;
    WriteVideoClip(clip, options, [&](int index, Image& picture) {
        const Image& shown = index >= 10 && index < 20 ? withPrint : Scene();
        // Copies the whole buffer, which fits because the clip was given the scene's width and
        // height.
        std::copy(shown.Pixels().begin(), shown.Pixels().end(), picture.Pixels().begin());
    });
    Terminal terminal(loop);
    std::ostringstream out;
    terminal.Execute("camera " + clip.string(), out);
    ASSERT_NE(LiveCamera::Running(), nullptr);
    // The loop runs for 3.5 s of its own time to get past the clip's end. The limit in real time
    // keeps a camera that stalls from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (loop.Time() < 3.5 && std::chrono::steady_clock::now() < deadline) loop.Step();
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost"}));
    const long long sent = LiveCamera::Running()->FramesSent();
    // The clip has 30 pictures, whereas the loop runs far more frames in 3.5 s; one picture a
    // frame would go well past the upper limit below.
    EXPECT_GE(sent, 20) << "the clip's pictures at their times, not one a frame";
    EXPECT_LE(sent, 31);
    terminal.Execute("camera stop", out);
    EXPECT_EQ(LiveCamera::Running(), nullptr);

    EXPECT_THROW(terminal.Execute("camera " + (installation.Data() / "photo.jpg").string() + ".none", out), CommandError);
    const auto notVideo = installation.Data() / "notes.txt";
    std::ofstream(notVideo) << "no video";
    // Caught by hand instead of with EXPECT_THROW because the message is compared as well. The
    // part in brackets is FFmpeg's own text for data it cannot read.
    try {
        terminal.Execute("camera " + notVideo.string(), out);
        ADD_FAILURE() << "a file that is neither picture nor video";
    } catch (const CommandError& error) {
        EXPECT_EQ(std::string(error.what()), "camera: cannot play " + notVideo.string() +
                                                 ": not a video file (Invalid data found when processing input)");
    }
}

TEST_F(EngineImageTarget, ATargetGoneFromTheScreenIsNoLongerLookedFor) {
    screen->Destroy(target->Object());
    // A frame runs after Destroy before the tracker is asked, so the removal has been carried out
    // by then.
    loop.Step();
    EXPECT_TRUE(tracker->Targets().empty());
    tracker->ProcessFrame(MakeCameraFrame(Scene(), &Print(), {}).Picture);
    EXPECT_TRUE(events.empty());
}

TEST_F(EngineImageTarget, AnUnreadablePictureLeavesTheTargetOffTheTracker) {
    const auto broken = installation.Data() / "broken.jpg";
    std::ofstream(broken) << "not a picture";
    // SetUp had already loaded a good picture. The failed Load takes that one away too: the target
    // ends without a picture and off the tracker.
    EXPECT_THROW(target->Load("Target", broken, *tracker), ImageError);
    EXPECT_FALSE(target->HasPicture());
    EXPECT_TRUE(tracker->Targets().empty());
    EXPECT_EQ(target->State(), "no picture");
}

} // namespace
