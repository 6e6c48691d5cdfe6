/*
 * Opens the AR photo screen on a painted print and a short frame video and checks how finding and
 * losing the print drives the overlay. The fixture puts the photo and the video in the media
 * folder and names them in Globals, which has to happen before OpenAR loads the screen. From there
 * a test either reports found and lost on the target by hand or passes camera pictures to the
 * tracker. Results are read from the video player, the log and, for the drawing itself, the pixels
 * of a screenshot.
 */
#include "ViewsTestSupport.h"

#include "engine/ClipSupport.h"
#include "support/Errors.h"
#include "engine/ImageTracker.h"
#include "engine/Platform.h"
#include "engine/Renderer.h"
#include "engine/ShareSheet.h"
#include "photoservice/CameraFrame.h"
#include "photoservice/Sample.h"
#include "views/ARFotoController.h"

namespace {

using Engine::LogCapture;
using Engine::LogLevel;
using TavoLark::ARFotoController;
using TavoLark::Globals;
using TestSupport::MessageOf;

// A test that wants another photo or video replaces the file or calls SetLastPhoto before OpenAR.
// Target stays null until the view has made one, so tests check it before using it.
class ARFoto : public ViewsTest::ViewFixture {
protected:
    // The photo of the last photo QR code and its frame video in the media folder.
    void SetUp() override {
        ViewFixture::SetUp();
        WritePhoto("F9A3B7C1.jpg", Print());
        AppTest::WriteFile(Media() / "FrameGold.mp4", EngineTest::ClipBytes(4.0));
        Globals::FrameName = "FrameGold.mp4";
        SetLastPhoto("F9A3B7C1.jpg");
    }

    // Painted once and shared, so the photo on disk and the print placed in the camera pictures
    // have the same source. At 900 by 600 it counts as a wide photo.
    static const Engine::Image& Print() {
        static const Engine::Image print = PhotoService::PaintPhoto(900, 600, 21);
        return print;
    }
    void WritePhoto(const std::string& name, const Engine::Image& image) const {
        const auto jpeg = Engine::EncodeJpeg(image, 92);
        AppTest::WriteFile(Media() / name, std::string(jpeg.begin(), jpeg.end()));
    }
    // Replaces the shared record with a fresh one that has just its path set. The tests call it
    // ahead of OpenAR, so that the view starts with this photo.
    static void SetLastPhoto(const std::string& imagePath) {
        Globals::LastARFoto = std::make_shared<Gallery>(ActiveDB::Db);
        Globals::LastARFoto->ImagePath(imagePath);
    }

    // Opens the view and runs frames until its photo is read: its target made, or its set-up ended.
    void OpenAR() {
        Open("ARFoto");
        // The second condition ends the wait for a photo that cannot be read, where no target ever
        // appears. A failed ASSERT leaves just this helper, not the calling test.
        ASSERT_TRUE(RunInRealTimeUntil([&] { return Target() || View().RunningRoutines() == 0; }));
    }

    ARFotoController& View() const { return Controller<ARFotoController>("ARView"); }
    Engine::ImageTarget* Target() const {
        return View().Target() ? View().Target()->GetComponent<Engine::ImageTarget>() : nullptr;
    }
    Engine::VideoPlayer& FrameVideo() const { return Controller<Engine::VideoPlayer>("FrameVideo"); }
};

TEST(ARFotoLoadImage, EmptyOrMissingPathsFailWithTheirMessages) {
    EXPECT_EQ(MessageOf<std::invalid_argument>([] { ARFotoController::LoadImageAtPath(""); }),
              "Parameter 'imagePath' is null or empty!");
    EXPECT_EQ(MessageOf<TavoLark::FileNotFoundError>([] { ARFotoController::LoadImageAtPath("/nowhere/photo.jpg"); }),
              "File not found at /nowhere/photo.jpg");
}

TEST(ARFotoLoadImage, TheExtensionInAnyCaseChoosesRgbOrRgba) {
    TestSupport::TempFolder folder;
    Engine::Image image(6, 4, 3);
    image.Row(1)[0] = 200;
    const auto jpeg = Engine::EncodeJpeg(image, 90);
    const auto png = Engine::EncodePng(image);
    // The name decides, not the bytes: h.webp is filled with JPEG data and still loads with four
    // channels, and the PNG made from a three-channel image gains a fourth.
    struct Case {
        const char* name;
        bool isPng;
        int channels;
    };
    for (const Case& c : {Case{"a.jpg", false, 3}, Case{"b.JPG", false, 3}, Case{"c.jpeg", false, 3},
                          Case{"d.JPEG", false, 3}, Case{"e.png", true, 4}, Case{"f.PNG", true, 4},
                          Case{"g.Png", true, 4}, Case{"h.webp", false, 4}}) {
        const auto& bytes = c.isPng ? png : jpeg;
        AppTest::WriteFile(folder / c.name, std::string(bytes.begin(), bytes.end()));
        const auto texture = ARFotoController::LoadImageAtPath(folder.File(c.name));
        ASSERT_NE(texture, nullptr) << c.name;
        EXPECT_EQ(texture->Pixels->Channels(), c.channels) << c.name;
        EXPECT_EQ(texture->Width, 6) << c.name;
        EXPECT_EQ(texture->Height, 4) << c.name;
    }
    // Undecodable content is no exception, unlike an empty or missing path: the result is null and
    // one error is logged.
    AppTest::WriteFile(folder / "broken.jpg", "not a photo at all");
    LogCapture log;
    EXPECT_EQ(ARFotoController::LoadImageAtPath(folder.File("broken.jpg")), nullptr);
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
}

TEST(ARFotoOverlay, TallAndSquarePhotosStretchTheSurfaceWidePhotosFlattenIt) {
    struct Case {
        int width;
        int height;
        double y;
    };
    // There are just two heights, 0.75 and 1.33, rather than the photo's true ratio. A single
    // pixel of extra width decides: 2000 by 2000 gives 1.33 and 2001 by 2000 gives 0.75.
    for (const Case& c : {Case{4000, 3000, 0.75}, Case{3000, 4000, 1.33}, Case{2000, 2000, 1.33}, Case{2001, 2000, 0.75}}) {
        EXPECT_EQ(ARFotoController::OverlayScale(c.width, c.height), (Engine::Vector3{1, c.y, 1})) << c.width << "x" << c.height;
    }
}

TEST_F(ARFoto, StartMakesTheTargetFromThePhotoAndPutsTheSurfaceUnderIt) {
    WritePhoto("TALL.jpg", PhotoService::PaintPhoto(300, 450, 5));
    // The screen is opened twice, so the second pass also shows that a new visit takes the new
    // photo. The tall one is 300 by 450, the other 900 by 600.
    for (const auto& [photo, vertical] : {std::pair{"F9A3B7C1.jpg", false}, std::pair{"TALL.jpg", true}}) {
        SetLastPhoto(photo);
        OpenAR();
        ASSERT_NE(Target(), nullptr) << photo;
        EXPECT_EQ(View().Target()->Name(), "ImageTarget-DynamicLoad");
        EXPECT_EQ(Target()->TargetName(), "ImageTarget-DynamicLoad");
        EXPECT_EQ(Target()->Path(), Media() / photo);
        EXPECT_EQ(Target()->Tracker(), Object("ARCamera").GetComponent<Engine::ImageTracker>());
        EXPECT_EQ(Object("QuadVideoSurface").Parent(), View().Target());
        EXPECT_EQ(View().Vertical(), vertical);
        // Small numbers stand in for the photo's shape: 3 by 2 is wide and gives 0.75, while 2 by
        // 2 is square and gives the same 1.33 as a tall photo.
        EXPECT_EQ(Object("QuadVideoSurface").Scale, ARFotoController::OverlayScale(vertical ? 2 : 3, 2));
        loop->Step(); // the frame video is set up in the next frame
        EXPECT_EQ(FrameVideo().Url(), Media() / "FrameGold.mp4");
        EXPECT_EQ(View().VideoPath(), Globals::PersistentDataPath + "FrameGold.mp4");
    }
}

TEST_F(ARFoto, FoundBeforePreparedDoesNotStartTheVideoTheNextFoundDoes) {
    LogCapture log;
    OpenAR();
    ASSERT_NE(Target(), nullptr);
    // Found and lost are reported by hand, so no picture has to be recognised. This first one
    // comes before the video is prepared and is not remembered: the step below makes it ready, yet
    // it stays still.
    Target()->ReportFound(std::nullopt, {});
    loop->Step(); // the frame video reports prepared
    EXPECT_TRUE(View().VideoReady());
    EXPECT_FALSE(FrameVideo().IsPlaying());
    Target()->ReportLost();
    Target()->ReportFound(std::nullopt, {});
    loop->Step();
    EXPECT_TRUE(FrameVideo().IsPlaying());
    // With the step above this makes 30 frames of playing, which the state below shows as 0.50
    // seconds. The 60 frames after the loss add nothing.
    loop->Step(29);
    Target()->ReportLost();
    loop->Step(60);
    EXPECT_EQ(FrameVideo().State(), "paused 0.50 / 4.00 s 64x36") << "paused where the print was lost";
    // The End reached! line comes from the step in which the video gets prepared, between the
    // first found and the first lost. The four-second clip never plays to its end here.
    EXPECT_EQ(log.Messages(LogLevel::Info),
              (std::vector<std::string>{"TargetFound!", "End reached!", "TargetLost!", "TargetFound!", "TargetLost!"}));
}

TEST_F(ARFoto, ACameraFrameHoldingThePrintPlaysTheFrameVideoAFrameWithoutItPausesIt) {
    OpenAR();
    // Gives the video the frame it needs to get prepared. Without it the print would be found too
    // early and nothing would play.
    loop->Step();
    auto& tracker = Controller<Engine::ImageTracker>("ARCamera");
    const Engine::Image scene = PhotoService::PaintPhoto(960, 1280, 3);
    const auto frame = PhotoService::MakeCameraFrame(scene, &Print(), {0.45, 0.5, 0.55, 20, 0.15, 0.6});
    tracker.ProcessFrame(frame.Picture);
    loop->Step();
    EXPECT_TRUE(FrameVideo().IsPlaying());
    EXPECT_TRUE(Target()->IsTracked());
    EXPECT_NE(loop->CurrentScreen()->Describe().find("[ImageTarget: ImageTarget-DynamicLoad tracked at ("), std::string::npos)
        << loop->CurrentScreen()->Describe();
    EXPECT_EQ(Object("QuadVideoSurface").Parent(), &Target()->Object());
    // The same scene without the print. The pause takes effect within this call, as no frame runs
    // before the checks.
    tracker.ProcessFrame(scene);
    EXPECT_FALSE(FrameVideo().IsPlaying());
    EXPECT_FALSE(Target()->IsTracked());
}

// The colour of the screenshot at a point of the camera frame (the frame fills the 1080x1920 screen,
// cut at the sides), as the tracker draws it.
std::array<int, 3> SeenAt(const Engine::Image& screenshot, double scale, const Engine::Image& frame, double x, double y) {
    // The larger ratio fills the screen and the excess is cut. For a 960 by 1280 frame the ratios
    // are 1.125 and 1.5, so it is drawn 1440 wide with left at -180 and top at 0. The point x =
    // 480 lands on 540, or pixel 270 at scale 0.5.
    const double fill = std::max(1080.0 / frame.Width(), 1920.0 / frame.Height());
    const double left = (1080 - frame.Width() * fill) / 2;
    const double top = (1920 - frame.Height() * fill) / 2;
    const int px = static_cast<int>((left + x * fill) * scale);
    const int py = static_cast<int>((top + y * fill) * scale);
    // Three bytes to a pixel and no bounds check: the point has to lie in the part of the frame
    // that the screen shows. In a 960 wide frame an x below 120 is cut off.
    const std::uint8_t* pixel = screenshot.Row(py) + px * 3;
    return {pixel[0], pixel[1], pixel[2]};
}

// Compares channel by channel, and a difference equal to the tolerance still passes. Exact
// equality would be too strict for colours that went through lossy video or JPEG coding.
bool Near(const std::array<int, 3>& seen, const std::array<int, 3>& wanted, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(seen[c] - wanted[c]) > tolerance) return false;
    }
    return true;
}

TEST_F(ARFoto, TheFrameVideoIsDrawnOnTheTrackedPrintThroughItsAlphaAndGoesWhenLost) {
    const std::array<int, 3> MAGENTA{230, 20, 200};
    const std::array<int, 3> RED{220, 30, 30};
    const struct {
        const char* what;
        bool packed;
    } cases[] = {{"packed alpha: a border over a transparent middle", true}, {"no packed half: drawn opaque", false}};
    for (const auto& c : cases) {
        const auto file = Media() / "FrameGold.mp4";
        // The clip is rewritten before OpenAR, so each pass loads the screen with its own video.
        // The colours written here are the ones MAGENTA and RED expect back.
        if (c.packed) {
            PhotoService::WriteFrameVideo(file, 1.0, 240, 160, {230, 20, 200});
        } else {
            EngineTest::WriteColourClip(file, {Engine::Color{220, 30, 30}}, 1.0, 0, 240, 160);
        }
        LogCapture log;
        OpenAR();
        loop->Step();
        auto& tracker = Controller<Engine::ImageTracker>("ARCamera");
        const Engine::Image scene = PhotoService::PaintPhoto(960, 1280, 3);
        const auto frame = PhotoService::MakeCameraFrame(scene, &Print(), {0.5, 0.5, 0.7, 0, 0, 1});
        tracker.ProcessFrame(frame.Picture);
        loop->Step(3);
        ASSERT_TRUE(Target()->IsTracked()) << c.what;
        ASSERT_TRUE(FrameVideo().IsPlaying()) << c.what;
        EXPECT_EQ(Target()->OverlayHasAlpha(), c.packed) << c.what;
        // A video without the packed half is still drawn, but it leaves one warning.
        EXPECT_EQ(log.Messages(LogLevel::Warning).size(), c.packed ? 0u : 1u) << c.what;

        const auto& corners = frame.Corners;
        // Just inside the print's top-left corner: on the border; the print's middle.
        const double borderX = corners[0].X + 0.02 * (corners[1].X - corners[0].X);
        const double borderY = corners[0].Y + 0.03 * (corners[3].Y - corners[0].Y);
        const double middleX = (corners[0].X + corners[2].X) / 2;
        const double middleY = (corners[0].Y + corners[2].Y) / 2;
        // The expected colour is read from the camera picture, not from the print, so it already
        // includes what placing the print in the scene did to it.
        const std::uint8_t* printMiddle = frame.Picture.Row(static_cast<int>(middleY)) + static_cast<int>(middleX) * 3;
        const std::array<int, 3> printColour{printMiddle[0], printMiddle[1], printMiddle[2]};

        constexpr double SCALE = 0.5;
        const Engine::Image tracked = Engine::Screenshot(*loop->CurrentScreen(), SCALE);
        const auto border = SeenAt(tracked, SCALE, frame.Picture, borderX, borderY);
        const auto middle = SeenAt(tracked, SCALE, frame.Picture, middleX, middleY);
        if (c.packed) {
            EXPECT_TRUE(Near(border, MAGENTA, 60)) << c.what << ": " << border[0] << "," << border[1] << "," << border[2];
            EXPECT_TRUE(Near(middle, printColour, 40)) << c.what << ": the print shows through";
        } else {
            EXPECT_TRUE(Near(border, RED, 60)) << c.what;
            EXPECT_TRUE(Near(middle, RED, 60)) << c.what;
        }

        tracker.ProcessFrame(scene);
        loop->Step();
        ASSERT_FALSE(Target()->IsTracked());
        const Engine::Image lost = Engine::Screenshot(*loop->CurrentScreen(), SCALE);
        const std::uint8_t* sceneCorner = scene.Row(static_cast<int>(borderY)) + static_cast<int>(borderX) * 3;
        // Where the border was, the screenshot must now match the bare scene.
        EXPECT_TRUE(Near(SeenAt(lost, SCALE, scene, borderX, borderY), {sceneCorner[0], sceneCorner[1], sceneCorner[2]}, 40))
            << c.what << ": no overlay once lost";
    }
}

TEST_F(ARFoto, APhotoThatCannotBeReadLeavesNoTargetAndTheControlsWork) {
    auto sheet = std::make_unique<Engine::CommandShareSheet>();
    // The reference is taken before the pointer is moved into the services, which own the sheet
    // from then on. It stays usable because the object itself does not move.
    auto& share = *sheet;
    loop->Services().share = std::move(sheet);
    AppTest::WriteFile(Media() / "BROKEN.jpg", "no photo");
    // One file exists but holds no picture, the other does not exist. Both end the set-up with one
    // error, counted before the share button can add its own.
    for (const char* photo : {"BROKEN.jpg", "MISSING.jpg"}) {
        SetLastPhoto(photo);
        LogCapture log;
        OpenAR();
        loop->Step(2);
        EXPECT_EQ(Target(), nullptr) << photo;
        EXPECT_FALSE(FrameVideo().IsPrepared());
        EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u) << photo;
        loop->Tap("BtnShare");
        loop->Step();
    }
    // The broken photo is shared as it is; sharing the missing one fails and is logged.
    ASSERT_EQ(share.Shared().size(), 1u);
    EXPECT_EQ(share.Shared()[0], (Engine::ShareRequest{{Media() / "BROKEN.jpg"}, "My AR Experience!", ""}));
    loop->Tap("BtnBack");
    loop->Step();
    EXPECT_EQ(loop->CurrentScreenName(), "Home");
}

TEST_F(ARFoto, AFrameVideoThatIsNotAnMp4IsLoggedAndFoundOnlyLogs) {
    AppTest::WriteFile(Media() / "FrameGold.mp4", "not a video");
    LogCapture log;
    OpenAR();
    loop->Step(2);
    // The target comes from the photo, so it exists although the video failed. Finding it is
    // logged but starts nothing, since the video never became ready.
    Target()->ReportFound(std::nullopt, {});
    loop->Step();
    EXPECT_FALSE(FrameVideo().IsPlaying());
    EXPECT_FALSE(View().VideoReady());
    EXPECT_EQ(log.Messages(LogLevel::Error).size(), 1u);
    EXPECT_TRUE(log.Contains(LogLevel::Info, "TargetFound!"));
}

} // namespace
